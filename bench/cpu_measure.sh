# shellcheck shell=bash
# Sourced by the CPU benchmarks. measure PID prints "PERCENT SWITCHES_PER_S": the process's
# CPU (of one core) and context switches a second over the next 10 s, summed over its
# threads (Qt's pool threads come and go). Uses $work for its two snapshots.
hz=$(getconf CLK_TCK)

snap() { # per thread: id, CPU ticks, context switches
  for t in /proc/$1/task/*; do
    echo "${t##*/} $(awk '{print $14 + $15}' "$t/stat" 2>/dev/null)" \
      "$(awk '/ctxt_switches/ {c += $2} END {print c}' "$t/status" 2>/dev/null)"
  done
}

measure() {
  snap "$1" >"$work/before"; local s0 s1; s0=$(date +%s.%N)
  sleep 10
  snap "$1" >"$work/after"; s1=$(date +%s.%N)
  awk -v s0="$s0" -v s1="$s1" -v hz="$hz" '
    NR == FNR { t[$1] = $2; c[$1] = $3; next }
    { dt += $2 - t[$1]; dc += $3 - c[$1] }
    END { s = s1 - s0; printf "%.2f %.0f\n", 100 * dt / hz / s, dc / s }' \
    "$work/before" "$work/after"
}
