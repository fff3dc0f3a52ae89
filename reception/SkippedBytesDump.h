#pragma once

#include "reception/SkippedBytes.h"

#include <cstdint>
#include <string>
#include <vector>

// The skipped bytes as text a user reads and copies, laid out like a hex dump:
//
//   Bytes dropped: 5000, the last 4096 below
//
//   Resync (no STX), 3 bytes, 2026-12-16 09:30:00.120 to 2026-12-16 09:30:00.140
//   00000023  78 79 7a                                          |xyz|
//
// First how many bytes were dropped in all (noted: SkippedBytes::noted()) and how many of them
// runs holds when that is fewer; then each run, oldest first, under a heading of why, how many
// bytes and when its first and last came (local time; "time unknown" for 0), its bytes 16 to a
// row: the line's stream offset of the row's first byte in hex, the bytes in hex, the same as
// text ('.' for anything but printable ASCII). Every line ends in '\n'.
// Not thread-safe, as appendLocalTime (ArrivalTime.h).
std::string skippedBytesDump(const std::vector<SkippedBytes::Run>& runs, std::uint64_t noted);
