#pragma once

// A station's answer to a history request (HistoryRequest.h), one message on the request's
// Response Topic with its Correlation Data: a header line, then one line per record, each the
// records-topic payload (RecordMessage.h) of seqs from..from+count-1:
//   {"from":F,"count":N,"next":X,"newest":L[,"gone":[A,B]]}
// next is F+N; newest the station's newest seq (0 before any); gone the seqs before F it no
// longer has. A request it cannot answer gets {"error":"why"} alone.

#include "wire/HistoryRequest.h"
#include "wire/RecordMessage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// An answer holds at most a page's bytes, the record that crossed them and its header.
constexpr std::size_t MaxHistoryAnswerBytes = MaxHistoryPageBytes + MaxRecordPayloadBytes + 1024;
// The header line, and the station's error text, hold at most these many bytes.
constexpr std::size_t MaxHistoryHeaderBytes = 1024;
constexpr std::size_t MaxHistoryErrorBytes = 512;

// The station's side: what the header says.
struct HistoryHeader {
    std::int64_t from = 0;
    std::int64_t count = 0;
    std::int64_t next = 0;
    std::int64_t newest = 0;
    std::optional<std::pair<std::int64_t, std::int64_t>> gone; // seqs no longer there
};

// Appends the header line (no line feed) to out.
void appendHistoryHeader(const HistoryHeader& header, std::string& out);
// {"error":"why"}, why cut to MaxHistoryErrorBytes at a character's start.
std::string historyError(std::string_view why);

// The viewer's side: an answer read back.
struct HistoryPage {
    std::string error; // the station's "error": nothing else holds then
    std::uint64_t from = 0, count = 0, next = 0, newest = 0;
    bool hasGone = false;
    std::uint64_t goneFirst = 0, goneLast = 0; // seqs the station no longer has
    std::vector<StationRecord> records;
    // Nothing more is there yet.
    bool caughtUp() const { return count == 0 && next > newest; }
};

// nullopt with *why (when given) for an answer that cannot be trusted: longer than
// MaxHistoryAnswerBytes, a header that is not one (longer than MaxHistoryHeaderBytes; from not
// in 1..MaxSeq+1; count above MaxHistoryPage; next not from+count; newest above MaxSeq; gone
// not 1 <= A <= B <= MaxSeq; an error text longer than MaxHistoryErrorBytes), a record line that
// decodeRecord() refuses, or records not numbered from..from+count-1. Nothing is allocated from
// a number in the answer: records are kept as their lines are read.
std::optional<HistoryPage> parseHistoryPage(std::string_view payload, std::string* why);
