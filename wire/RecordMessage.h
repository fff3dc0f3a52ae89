#pragma once

// The message a station publishes for one record on nivrec/<station>/records, QoS 1: one JSON
// object on one line,
//   {"seq":1234,"time":"2026-12-16T09:30:00.123Z","line":"06/10/31/07, 1234.567, 12.3456,
//   45.3015","values":[1234.567,12.3456,45.3015]}
// seq: 1, 2, ... without a gap (a repeat is a QoS 1 duplicate). time: the arrival time
// (RecordTime.h). line: the full line, each byte read as Latin-1 and written as UTF-8, as the
// view shows it. values: the line's three values (reception/RecordFields.h), each the number it
// reads as, or null where it is not one.

#include "wire/WireLimits.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A full line holds at most this many bytes (as the recorder takes them).
constexpr std::size_t MaxRecordLineBytes = 0xFFFF;
// The largest record payload a decoder takes: a line of MaxRecordLineBytes bytes that each needed
// "\u00XX", and a null value for each of them (a station may write one per comma).
constexpr std::size_t MaxRecordPayloadBytes = MaxRecordLineBytes * 11 + 256;

// Appends the payload to out (which is not cleared, so a buffer is used again).
void appendRecordPayload(std::uint64_t seq, std::int64_t utcMs, std::string_view fullLine,
                         std::string& out);
std::string recordPayload(std::uint64_t seq, std::int64_t utcMs, std::string_view fullLine);

struct StationRecord {
    std::uint64_t seq = 0;
    std::int64_t utcMs = 0; // the station's arrival time
    std::string line;       // the full line: the bytes the station recorded
};

// One record payload read back: seq (1 to MaxSeq), time (the recordings' form, in
// [MinWireTimeMs, MaxWireTimeMs)) and line (each character back to the Latin-1 byte the station
// recorded, '?' for one beyond Latin-1; at most MaxRecordLineBytes bytes). Other keys ("values")
// are skipped, not read. nullopt with a short reason in *why (when given) for a payload longer
// than MaxRecordPayloadBytes, not one JSON object, without any of the three, or with one out of
// its bounds or given twice.
std::optional<StationRecord> decodeRecord(std::string_view payload, std::string* why = nullptr);

// The "time" of a record payload by a scan, nothing else read: for counting many stations.
// nullopt when it has none in the recordings' form within [MinWireTimeMs, MaxWireTimeMs).
std::optional<std::int64_t> scanRecordTime(std::string_view payload);
