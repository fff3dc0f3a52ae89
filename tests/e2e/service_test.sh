#!/usr/bin/env bash
# The recorder's service as installed: systemd rates its sandbox at an exposure of 2.5 or less,
# and the sandbox still lets the recorder do its work. Skipped (77) without systemd-analyze.
# Usage: service_test.sh BUILD_DIR NOTIFY (ON when nivrec-record speaks the notify protocol)
set -euo pipefail
build="$1"
notify="$2"
command -v systemd-analyze >/dev/null || { echo "skipped: no systemd-analyze"; exit 77; }
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
unit="$prefix/lib/systemd/system/nivrec-record@.service"
instance="${unit/@/@ttyUSB0}"
failed=0

# Offline: the unit file alone, not what a running manager has loaded.
report="$(cd / && systemd-analyze security --offline=true "$instance" 2>&1)" || true
score="$(sed -n 's/^→ Overall exposure level for nivrec-record@ttyUSB0\.service: \([0-9.]*\) .*/\1/p' \
  <<<"$report")"
if [ -z "$score" ]; then
  echo "no exposure level in: $report"
  failed=1
elif ! awk -v s="$score" 'BEGIN { exit !(s <= 2.5) }'; then
  echo "exposure $score is over 2.5:"
  grep '✗' <<<"$report"
  failed=1
else
  echo "exposure $score"
fi

if ! verified="$(systemd-analyze verify --man=no "$instance" 2>&1)" || [ -n "$verified" ]; then
  echo "systemd-analyze verify: $verified"
  failed=1
fi

# What the recorder needs inside the sandbox: its serial ports, its folder, the port locks,
# the broker's network and the journal's socket, readiness and the watchdog.
needed=(
  "DevicePolicy=closed"
  "DeviceAllow=char-ttyS rw"
  "DeviceAllow=char-ttyUSB rw"
  "DeviceAllow=char-ttyACM rw"
  "SupplementaryGroups=dialout"
  "StateDirectory=nivrec-record/%i"
  "ReadWritePaths=-/run/lock"
  "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6"
  "Restart=on-failure"
)
if [ "$notify" = ON ]; then
  needed+=("Type=notify" "WatchdogSec=30s")
else
  needed+=("Type=simple")
fi
for line in "${needed[@]}"; do
  grep -qxF "$line" "$unit" || { echo "the unit lacks $line"; failed=1; }
done
grep -q '^ExecStart=.* --recordings /var/lib/nivrec-record/%i ' "$unit" ||
  { echo "the unit records elsewhere than its state folder"; failed=1; }

if [ $failed -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; exit 1; fi
