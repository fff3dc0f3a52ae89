#!/usr/bin/env bash
# --help and --version of the three programs, and nivrec's answer to arguments it does not
# know, all with no display at all.
# Usage: cli_test.sh NIVREC NIVREC_DECODE NIVREC_SIM VERSION
set -uo pipefail
nivrec="$1" decode="$2" sim="$3" version="$4"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
out="$(mktemp)" err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
passed=0 failed=0

# check NAME STATUS STDOUT_PATTERN STDERR_PATTERN -- COMMAND...: an empty pattern wants an
# empty stream.
check() {
  local name="$1" want="$2" want_out="$3" want_err="$4"
  shift 5
  timeout 10 "$@" >"$out" 2>"$err"
  local status=$? why=""
  [ "$status" -eq "$want" ] || why="exit status $status, wanted $want"
  if [ -z "$want_out" ]; then [ ! -s "$out" ] || why="$why; stdout not empty"
  else grep -qE -- "$want_out" "$out" || why="$why; stdout lacks '$want_out'"; fi
  if [ -z "$want_err" ]; then [ ! -s "$err" ] || why="$why; stderr not empty"
  else grep -qE -- "$want_err" "$err" || why="$why; stderr lacks '$want_err'"; fi
  if [ -z "$why" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $name: ${why#; }"
    sed 's/^/  stdout: /' "$out"
    sed 's/^/  stderr: /' "$err"
  fi
}

check NivrecVersion 0 "^nivrec $version\$" "" -- "$nivrec" --version
check NivrecHelp 0 "^usage: nivrec " "" -- "$nivrec" --help
check NivrecShortHelp 0 "^usage: nivrec " "" -- "$nivrec" -h
check NivrecVersionAfterQtOptions 0 "^nivrec $version\$" "" -- \
  "$nivrec" -style Fusion --platform=offscreen -reverse --version
check NivrecUnknownOption 2 "" "^nivrec: unknown option '--bogus'" -- "$nivrec" --bogus
check NivrecUnknownOptionShowsUsage 2 "" "^usage: nivrec " -- "$nivrec" --bogus
check NivrecFileThatIsNotThere 1 "" "^nivrec: cannot open missing.txt: No such file or directory" -- \
  "$nivrec" missing.txt
check NivrecPortWithFiles 2 "" "^nivrec: --port and files to open do not go together" -- \
  "$nivrec" --port /dev/ttyS0 run.txt
check NivrecFolderGivenAsFile 1 "" "^nivrec: cannot open /: Is a directory" -- "$nivrec" /
check DecodeVersion 0 "^nivrec-decode $version\$" "" -- "$decode" --version
check DecodeHelp 0 "^usage: nivrec-decode " "" -- "$decode" --help
check SimVersion 0 "^nivrec-sim $version\$" "" -- "$sim" --version
check SimHelp 0 "^usage: nivrec-sim " "" -- "$sim" --help

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
