#pragma once

// The bounds every decoder of the protocol holds a message to. A message outside them is
// refused with a reason, never trusted and never a reason to allocate.

#include <cstddef>
#include <cstdint>

// Seqs are whole numbers from 1 to MaxSeq: doubles hold them exactly (JSON numbers are
// doubles to most readers), and seq + 1 never wraps.
constexpr std::uint64_t MaxSeq = (std::uint64_t{1} << 53) - 1;

// A record's arrival time, in the recordings' form (RecordTime.h), lies in
// [MinWireTimeMs, MaxWireTimeMs): 1970-01-01 to 2100-01-01.
constexpr std::int64_t MinWireTimeMs = 0;
constexpr std::int64_t MaxWireTimeMs = 4102444800000;
