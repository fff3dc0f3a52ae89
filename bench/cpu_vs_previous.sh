#!/usr/bin/env bash
# CPU and context switches of nivrec reading a line at 115200 and 9600 baud, with its window
# shown and minimized, side by side with an earlier build of nivrec (e.g. the commit before a
# change) and with picocom, the reference terminal program, reading the same kind of line:
# once with its output thrown away, and once inside xterm (when installed), which draws what
# picocom prints, the part of a terminal's work that picocom leaves to another process; and
# nivrec-record, which records without a window. Then both nivrec builds with the port open on
# a silent line, where a reader that waits properly wakes not at all; then a flood of
# 2,000,000 records as fast as the line takes them, into both nivrec builds and into picocom,
# a record per write and 16 per write.
# Usage: bench/cpu_vs_previous.sh BUILD_DIR PREVIOUS_BUILD_DIR   (under X, e.g. xvfb-run -a)
# Each figure is over 10 s after 2 s of warming up, which begins with a burst of 20,000
# records. BAUDS="9600" picks the rates, ROUNDS the number of rounds.
# There is no window manager under xvfb-run: minimizing is done as one does it, by unmapping
# the window.
set -euo pipefail
. "$(dirname "$0")/../scripts/sim_line.sh"
. "$(dirname "$0")/../scripts/xvfb.sh"
build="$1"
previous="$2"
command -v picocom >/dev/null || { echo "picocom is missing (scripts/deps.sh)" >&2; exit 1; }

. "$(dirname "$0")/cpu_measure.sh"

start_nivrec() { # BUILD PORT BAUD: sets app
  printf '[ComPort1]\r\nPort=%s\r\nBaudRate=%s\r\n' "$2" "$3" >"$work/CommCfg"
  cp "$1/app/nivrec" "$work/"
  (cd "$work" && XDG_RUNTIME_DIR="$work" XDG_DATA_HOME="$work/data" exec ./nivrec 2>/dev/null) &
  app=$!
}

start_picocom() { # PORT BAUD: sets app
  # stdin a pipe that stays open (this shell holds it): picocom quits at its end
  mkfifo "$work/in"
  exec 3<>"$work/in"
  setsid picocom -q -b "$2" --imap lfcrlf "$1" >/dev/null 2>&1 <"$work/in" &
  app=$!
}

row() { # what "PERCENT SWITCHES"
  printf '  %-38s %7.2f%% of one core %7.0f context switches/s\n' "$1" "${2% *}" "${2#* }"
}

# What a machine shared with others charges for the same work varies from one minute to the
# next (picocom's figure has ranged from 0.8 % to 20 % here), so the runs take turns, ROUNDS
# times over (default 3), and each row gives the median of its rounds with their range.
median_range() { # numbers on standard input, one a line: "MEDIAN LOW HIGH"
  sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)], v[1], v[NR] }'
}

summary() { # what "PERCENT SWITCHES"...: median and range of each
  local pm pl ph cm cl ch
  read -r pm pl ph < <(printf '%s\n' "${@:2}" | cut -d ' ' -f 1 | median_range)
  read -r cm cl ch < <(printf '%s\n' "${@:2}" | cut -d ' ' -f 2 | median_range)
  printf '  %-34s %6.2f%% of one core (%.2f to %.2f) %5.0f context switches/s (%.0f to %.0f)\n' \
    "$1" "$pm" "$pl" "$ph" "$cm" "$cl" "$ch"
}

runs=("nivrec, window shown" "nivrec, window minimized" "previous build, window shown"
  "previous build, window minimized" "nivrec-record (no window)" "picocom, output discarded")
command -v xterm >/dev/null && runs+=("picocom in xterm (both)") # scripts/deps.sh installs it

declare -A figures
for baud in ${BAUDS:-115200 9600}; do
  for ((round = 1; round <= ${ROUNDS:-3}; round++)); do
    for who in "${runs[@]}"; do
      work="$(mktemp -d)"
      # A list already long, as after hours of logging: while a short one grows, the scroll
      # bar's thumb shrinks and moves, and repaints every second.
      start_sim_line "$build" "$work/line" --baud "$baud" --burst 20000
      case "$who" in
        nivrec-record*)
          "$build/tools/record/nivrec-record" --baud "$baud" --recordings "$work/rec" \
            "$sim_port" 2>/dev/null &
          app=$!
          ;;
        nivrec*) start_nivrec "$build" "$sim_port" "$baud" ;;
        previous*) start_nivrec "$previous" "$sim_port" "$baud" ;;
        "picocom, output discarded") start_picocom "$sim_port" "$baud" ;;
        "picocom in xterm (both)")
          xterm -e picocom -q -b "$baud" --imap lfcrlf "$sim_port" 2>/dev/null &
          app=$!
          sleep 1
          app="$app $(pgrep -P "$app" picocom)"
          ;;
      esac
      if [[ "$who" == *minimized ]]; then
        xdotool windowunmap "$(nivrec_window)"
      fi
      sleep 2
      # shellcheck disable=SC2086 # xterm and picocom are measured together
      figures["$baud|$who"]+="$(measure $app)"$'\n'
      # shellcheck disable=SC2086
      kill $app $sim_pid 2>/dev/null || true
      exec 3>&- 2>/dev/null || true
      # shellcheck disable=SC2086
      wait $app $sim_pid 2>/dev/null || true
      rm -rf "$work"
    done
  done
  echo "At $baud baud ($((baud / 320)) records/s), median of ${ROUNDS:-3} rounds:"
  for who in "${runs[@]}"; do
    mapfile -t values < <(printf '%s' "${figures["$baud|$who"]}")
    summary "$who" "${values[@]}"
  done
done

echo "Port open, line silent:"
for who in "nivrec" "nivrec, previous build"; do
  work="$(mktemp -d)"
  python3 -c 'import os, pty, tty, time
m, s = pty.openpty(); tty.setraw(s); print(os.ttyname(s), flush=True); time.sleep(3600)' \
    >"$work/line" & line_pid=$!
  while [ ! -s "$work/line" ]; do sleep 0.1; done
  if [ "$who" = nivrec ]; then dir="$build"; else dir="$previous"; fi
  start_nivrec "$dir" "$(head -n 1 "$work/line")" 9600
  sleep 2
  row "$who" "$(measure $app)"
  kill $app $line_pid 2>/dev/null || true
  wait $app $line_pid 2>/dev/null || true
  rm -rf "$work"
done

# The flood's clock runs from the reader's start to the last record taken: for picocom the
# simulator's end (it writes only what was read), for nivrec the recording's last growth.
# Once with a record per write, the hardest case for the kernel's side of a virtual line,
# once with 16 records (512 bytes) per write, as a USB adapter passes on a packet of them.
flood() { # WHO PACKET: prints MB/s
  work="$(mktemp -d)"
  start_sim_line "$build" "$work/line" --fast --frames "$frames" --packet "$2" || return 1
  t0=$(date +%s.%N)
  case "$1" in
    nivrec) start_nivrec "$build" "$sim_port" 3000000 ;;
    "nivrec, previous build") start_nivrec "$previous" "$sim_port" 3000000 ;;
    picocom) start_picocom "$sim_port" 3000000 ;;
  esac
  wait "$sim_pid" || true
  t1=$(date +%s.%N)
  if [ "$1" != picocom ]; then
    size=-1 still=0
    while [ "$still" -lt 10 ]; do # unchanged for a second
      now=$(du -b "$work"/data/nivrec/recordings 2>/dev/null | tail -n 1 | cut -f 1)
      if [ "$now" = "$size" ]; then still=$((still + 1)); else still=0 size=$now t1=$(date +%s.%N); fi
      sleep 0.1
    done
  fi
  awk -v a="$t0" -v b="$t1" -v mb="$mb" 'BEGIN { printf "%.2f\n", mb / (b - a) }'
  kill "$app" 2>/dev/null || true
  exec 3>&- 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  rm -rf "$work"
}

frames=2000000
mb=$((frames * 32 / 1000000))
floods=(nivrec "nivrec, previous build" picocom)
declare -A rates
for packet in 1 16; do
  for ((round = 1; round <= ${ROUNDS:-3}; round++)); do
    for who in "${floods[@]}"; do rates["$packet|$who"]+="$(flood "$who" "$packet")"$'\n'; done
  done
  echo "A flood of $frames records ($mb MB), $packet per write, window shown, median of ${ROUNDS:-3} rounds:"
  for who in "${floods[@]}"; do
    read -r median low high < <(printf '%s' "${rates["$packet|$who"]}" | median_range)
    printf '  %-34s %6.1f MB/s (%.1f to %.1f)\n' "$who" "$median" "$low" "$high"
  done
done
