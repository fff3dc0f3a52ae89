# shellcheck shell=bash
# Sourced by the scripts that feed Nivrec from the line simulator.
# start_sim_line BUILD_DIR PATH_FILE [SIMULATOR OPTIONS...]
#   starts nivrec-sim on a virtual line in the background; sets sim_pid to its process and
#   sim_port to the line's device once the simulator has written it to PATH_FILE. When no
#   path comes within 10 seconds it stops the simulator, says so and returns 1.
start_sim_line() {
  local build="$1" out="$2"
  shift 2
  : >"$out"
  "$build/tools/nivrec-sim" "$@" >"$out" 2>/dev/null &
  sim_pid=$!
  # A whole line, not the start of a write; a simulator that died will not write one.
  local deadline=$((SECONDS + 10))
  while [ "$(wc -l <"$out")" -lt 1 ] && [ "$SECONDS" -lt "$deadline" ] &&
    kill -0 "$sim_pid" 2>/dev/null; do
    sleep 0.1
  done
  sim_port="$(head -n 1 "$out")"
  if [ -z "$sim_port" ]; then
    kill "$sim_pid" 2>/dev/null || true
    echo "The line simulator ($build/tools/nivrec-sim) named no line (waited up to 10 s);" \
      "run it by hand to see why." >&2
    return 1
  fi
}
