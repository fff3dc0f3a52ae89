#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time from the committed
# seed corpus: the reception code, the settings-file reader, the filter language and each
# decoder of the MQTT protocol. A crash fails the run; its input is kept in build/fuzz/ for a
# regression test.
# Usage: scripts/fuzz.sh [SECONDS_EACH]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
scripts/deps.sh
cmake -S fuzz -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j2 >/dev/null
targets="reception ini filter record status history_request history_answer"
for target in $targets; do
  work="build/fuzz/corpus-$target"
  mkdir -p "$work"
  cp -n fuzz/corpus/$target/* "$work/" 2>/dev/null || true
  echo "fuzzing $target for ${seconds}s"
  if ! (cd build/fuzz && ./${target}_fuzzer -max_total_time="$seconds" -max_len=4096 \
          -print_final_stats=1 "corpus-$target" >"fuzz-$target.log" 2>&1); then
    tail -n 40 "build/fuzz/fuzz-$target.log"
    echo "fuzz: $target found a failure (input saved in build/fuzz/)"
    exit 1
  fi
  grep -E "^(Done|stat::number_of_executed_units)" "build/fuzz/fuzz-$target.log"
done
echo "fuzz: $(echo $targets | wc -w) passed, 0 failed"
