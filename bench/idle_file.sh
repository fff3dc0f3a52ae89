#!/usr/bin/env bash
# What an opened recording that nobody writes costs while it stays open: CPU (of one core) and
# context switches a second over 10 s, once it is indexed, with its window shown, for a file of
# 100,000 and one of 10 M records; beside an earlier build when one is given.
# Usage: bench/idle_file.sh [BUILD_DIR [PREVIOUS_BUILD_DIR]]   (under X, e.g. xvfb-run -a)
set -euo pipefail
build="${1:-build/release}"
previous="${2:-}"
. "$(dirname "$0")/cpu_measure.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for n in 100000 10000000; do
  "$build/bench/bench_open" --make "$work/run-$n.txt" "$n" >/dev/null
  for b in "$build" $previous; do
    mkdir -p "$work/app" && cp "$b/app/nivrec" "$work/app/"
    (cd "$work/app" && XDG_RUNTIME_DIR="$work" XDG_DATA_HOME="$work/data" \
      XDG_CONFIG_HOME="$work/config" exec ./nivrec "$work/run-$n.txt" 2>/dev/null) &
    app=$!
    sleep 8 # opened and indexed
    figures=$(measure $app)
    kill $app 2>/dev/null; wait $app 2>/dev/null || true
    printf '%s, idle opened file of %d records: %.2f%% of one core, %.1f context switches/s\n' \
      "$b" "$n" "${figures% *}" "${figures#* }"
    rm -rf "$work/app"
  done
done
