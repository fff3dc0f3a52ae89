# Sourced by the scripts that feed Nivrec from the line simulator.
# start_sim_line BUILD_DIR PATH_FILE [SIMULATOR OPTIONS...]
#   starts nivrec-sim on a virtual line in the background; sets sim_pid to its process and
#   sim_port to the line's device once the simulator has written it to PATH_FILE.
start_sim_line() {
  local build="$1" out="$2"
  shift 2
  "$build/tools/nivrec-sim" "$@" >"$out" 2>/dev/null &
  sim_pid=$!
  for _ in $(seq 50); do [ -s "$out" ] && break; sleep 0.1; done
  sim_port="$(head -n 1 "$out")"
}
