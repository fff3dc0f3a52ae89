#!/usr/bin/env bash
# The decoder on a 100 MB capture against a plain byte pass over the same data.
# Usage: bench/decode_vs_bytepass.sh BUILD_DIR
set -euo pipefail
build="${1:-build/release}"
capture="$(mktemp)"
trap 'rm -f "$capture"' EXIT
python3 - "$capture" <<'PY'
import sys
frames = []
for n in range(1000):
    frames.append(b'\x02%08d%07d%07d%07d0\n' % (6103107 + n, n * 37 % 10**7, n * 7 % 10**7, n * 13 % 10**7))
block = b''.join(frames)
with open(sys.argv[1], 'wb') as f:
    for _ in range(100_000_000 // len(block) + 1):
        f.write(block)
PY
size=$(stat -c %s "$capture")
cat "$capture" > /dev/null # warm the page cache
t0=$(date +%s.%N); tr '\002' '\n' < "$capture" | wc -l > /dev/null; t1=$(date +%s.%N)
"$build/tools/nivrec-decode" "$capture" > /dev/null 2>&1; t2=$(date +%s.%N)
python3 - "$size" "$t0" "$t1" "$t2" <<'PY'
import sys
size, t0, t1, t2 = map(float, sys.argv[1:])
bp, dec = t1 - t0, t2 - t1
print(f"capture {size/1e6:.0f} MB: byte pass {bp:.3f} s ({size/bp/1e6:.0f} MB/s), "
      f"decoder {dec:.3f} s ({size/dec/1e6:.0f} MB/s), ratio {dec/bp:.2f} (goal <= 8)")
PY
