#!/usr/bin/env bash
# CPU that nivrec uses while records arrive at a real pace (offscreen, records followed at
# the bottom of the view). Usage: bench/cpu_at_pace.sh [BUILD_DIR]
set -euo pipefail
build="${1:-build/release}"
hz=$(getconf CLK_TCK)
for baud in 9600 115200; do
  work="$(mktemp -d)"
  "$build/tools/nivrec-sim" --baud "$baud" >"$work/line" 2>/dev/null & sim=$!
  for _ in $(seq 50); do [ -s "$work/line" ] && break; sleep 0.1; done
  printf '[ComPort1]\r\nPort=%s\r\nBaudRate=%s\r\n' "$(head -n 1 "$work/line")" "$baud" >"$work/CommCfg"
  cp "$build/app/nivrec" "$work/"
  (cd "$work" && XDG_RUNTIME_DIR="$work" exec ./nivrec 2>/dev/null) & app=$!
  sleep 2
  ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
  t0=$(ticks); s0=$(date +%s.%N)
  sleep 10
  t1=$(ticks); s1=$(date +%s.%N)
  kill $app $sim 2>/dev/null; wait $app $sim 2>/dev/null || true
  rm -rf "$work"
  python3 -c "import sys; t0,t1,s0,s1,hz,b=map(float,sys.argv[1:]); \
print(f'CPU at {b:.0f} baud ({b/320:.0f} records/s): {100*(t1-t0)/hz/(s1-s0):.2f}% of one core')" \
    "$t0" "$t1" "$s0" "$s1" "$hz" "$baud"
done
