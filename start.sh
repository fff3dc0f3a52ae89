#!/usr/bin/env bash
# Installs what is missing, builds Nivrec and starts it.
#   ./start.sh                 records from the line simulator (a virtual serial line)
#   ./start.sh --port DEVICE   records from a real port, e.g. /dev/ttyUSB0
set -euo pipefail
cd "$(dirname "$0")"
. scripts/sim_line.sh
usage() {
  echo "usage: ./start.sh [--port DEVICE]"
  echo "  records from the line simulator, or with --port from DEVICE, e.g. /dev/ttyUSB0"
}
port=""
while [ $# -gt 0 ]; do
  case "$1" in
    --port)
      if [ $# -lt 2 ] || [ -z "$2" ]; then usage >&2; exit 2; fi
      port="$2"
      shift 2
      ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done

# On a terminal the build's "[ 42%] ..." lines overwrite one another on one line, so the
# build shows that it moves without filling the screen; anything else it says (a warning,
# an error) is shown whole, on stderr. Elsewhere (a log) every line is kept.
show_build() {
  local line width=80 progress="" size
  if [ -t 1 ] && size="$(stty size </dev/tty 2>/dev/null)" && [ "${size#* }" -gt 20 ]; then
    width="${size#* }"
  fi
  while IFS= read -r line; do
    case "$line" in
      "["*"%]"* | "["[0-9]*"/"[0-9]*"]"* | "Consolidate compiler generated dependencies"*)
        if [ -t 1 ]; then
          printf '\r%s\033[K' "${line:0:width-1}"
          progress=yes
        else
          printf '%s\n' "$line"
        fi
        ;;
      *)
        if [ -n "$progress" ]; then printf '\r\033[K'; fi
        progress=""
        printf '%s\n' "$line" >&2
        ;;
    esac
  done
  if [ -n "$progress" ]; then printf '\n'; fi
}

scripts/deps.sh
# Only the programs it starts: the window and the line simulator, never the tests or the
# benchmarks. After ./test.sh, the programs it built in build/debug are used (built again only
# where the sources changed) rather than built once more from nothing.
build=release
[ -f build/debug/CMakeCache.txt ] && build=debug
echo "Building Nivrec in build/$build (first time: a few minutes)..."
cmake --preset "$build" >/dev/null
cmake --build --preset "$build" --target nivrec nivrec-sim 2>&1 | show_build

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display to show Nivrec on: run it on a desktop, or headless as: xvfb-run -a ./start.sh" >&2
  exit 1
fi

program_dir=build/$build/app
sim_pid=""
trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; true' EXIT
if [ -z "$port" ]; then
  sim_out="$(mktemp)"
  start_sim_line "build/$build" "$sim_out" --noise 0.02
  port="$sim_port"
  rm -f "$sim_out"
  echo "Line simulator on $port"
fi
# The port Nivrec opens at start; change it later in Communication > Communication Setup.
printf '[ComPort1]\r\nPort=%s\r\nBaudRate=9600\r\n' "$port" >"$program_dir/CommCfg"
(cd "$program_dir" && ./nivrec)
