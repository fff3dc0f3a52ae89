# shellcheck shell=bash
# Sourced by the scripts that show Nivrec on a virtual screen.
# start_xvfb WORK_DIR SIZE (e.g. 1024x768x24)
#   starts Xvfb on a display it picks itself; sets xvfb to its process and exports DISPLAY.
#   Fails with a message when no display is named within 10 seconds.
start_xvfb() {
  local work="$1" size="$2"
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp 3>"$work/display" &
  xvfb=$!
  local deadline=$((SECONDS + 10))
  while [ "$(wc -l <"$work/display")" -lt 1 ] && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
  [ -s "$work/display" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n 1 "$work/display")"
}

# nivrec_window: prints the id of Nivrec's main window ("ttyUSB0 - Nivrec", or "Nivrec" as
# earlier builds name it) once it shows (waits up to 5 s);
# fails with a message when it does not.
nivrec_window() {
  local window="" deadline=$((SECONDS + 5))
  while [ -z "$window" ] && [ "$SECONDS" -lt "$deadline" ]; do
    window="$(xdotool search --onlyvisible --name '(^| - )Nivrec$' 2>/dev/null | head -n 1)" || true
    [ -n "$window" ] || sleep 0.2
  done
  [ -n "$window" ] || { echo "Nivrec did not show its window" >&2; return 1; }
  echo "$window"
}
