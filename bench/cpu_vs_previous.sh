#!/usr/bin/env bash
# CPU and context switches of nivrec reading a line at 115200 and 9600 baud, side by side with
# an earlier build of nivrec (e.g. the commit before a change) and with picocom reading the
# same kind of line as the reference terminal program; then both nivrec builds with the port
# open on a silent line, where a reader that waits properly wakes not at all.
# Usage: bench/cpu_vs_previous.sh BUILD_DIR PREVIOUS_BUILD_DIR   (under X, e.g. xvfb-run -a)
# Each figure is over 10 s after 2 s of warming up. BAUDS="9600" picks the rates.
set -euo pipefail
. "$(dirname "$0")/../scripts/sim_line.sh"
build="$1"
previous="$2"
command -v picocom >/dev/null || { echo "picocom is missing (scripts/deps.sh)" >&2; exit 1; }

. "$(dirname "$0")/cpu_measure.sh"

start_nivrec() { # BUILD PORT BAUD: sets app
  printf '[ComPort1]\r\nPort=%s\r\nBaudRate=%s\r\n' "$2" "$3" >"$work/CommCfg"
  cp "$1/app/nivrec" "$work/"
  (cd "$work" && XDG_RUNTIME_DIR="$work" exec ./nivrec 2>/dev/null) &
  app=$!
}

row() { # what "PERCENT SWITCHES"
  printf '  %-34s %7.2f%% of one core %7.0f context switches/s\n' "$1" "${2% *}" "${2#* }"
}

for baud in ${BAUDS:-115200 9600}; do
  echo "At $baud baud ($((baud / 320)) records/s):"
  for who in "nivrec" "nivrec, previous build" "picocom"; do
    work="$(mktemp -d)"
    start_sim_line "$build" "$work/line" --baud "$baud"
    case "$who" in
      "nivrec") start_nivrec "$build" "$sim_port" "$baud" ;;
      "nivrec, previous build") start_nivrec "$previous" "$sim_port" "$baud" ;;
      picocom)
        # stdin a pipe that stays open (this shell holds it): picocom quits at its end
        mkfifo "$work/in"; exec 3<>"$work/in"
        setsid picocom -q -b "$baud" --imap lfcrlf "$sim_port" >/dev/null 2>&1 <"$work/in" &
        app=$!
        ;;
    esac
    sleep 2
    row "$who" "$(measure $app)"
    kill $app $sim_pid 2>/dev/null || true
    exec 3>&- 2>/dev/null || true
    wait $app $sim_pid 2>/dev/null || true
    rm -rf "$work"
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
