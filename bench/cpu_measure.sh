# shellcheck shell=bash
# Sourced by the CPU benchmarks. measure PID... prints "PERCENT SWITCHES_PER_S": the
# processes' CPU (of one core) and context switches a second over the next 10 s, summed over
# their threads (Qt's pool threads come and go). Uses $work for its two snapshots.
# CPU time comes from schedstat, which the scheduler keeps to the nanosecond, rather than from
# the clock-tick samples in stat (a 10 ms grain, coarse for a 1 % figure over 10 s).

snap() { # PID...: per thread, id, CPU nanoseconds, context switches
  local p t
  for p in "$@"; do for t in /proc/$p/task/*; do
    echo "${t##*/} $(awk '{print $1}' "$t/schedstat" 2>/dev/null)" \
      "$(awk '/ctxt_switches/ {c += $2} END {print c}' "$t/status" 2>/dev/null)"
  done; done
}

measure() {
  snap "$@" >"$work/before"; local s0 s1; s0=$(date +%s.%N)
  sleep 10
  snap "$@" >"$work/after"; s1=$(date +%s.%N)
  awk -v s0="$s0" -v s1="$s1" '
    NR == FNR { t[$1] = $2; c[$1] = $3; next }
    { dt += $2 - t[$1]; dc += $3 - c[$1] }
    END { s = s1 - s0; printf "%.2f %.1f\n", 100 * dt / 1e9 / s, dc / s }' \
    "$work/before" "$work/after"
}
