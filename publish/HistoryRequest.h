#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A viewer's history request, read from its payload, and the header line that starts the
// answer. The station answers on the request's Response Topic, one message per request:
//   {"from":F,"count":N,"next":X,"newest":L[,"gone":[A,B]]}
// then N lines, each the records-topic payload (RecordPayload.h) of seqs F..F+N-1.

constexpr int DefaultHistoryPage = 1000;             // records when the request names no max
constexpr int MaxHistoryPage = 5000;                 // records a page holds at most
constexpr std::size_t MaxHistoryPageBytes = 1 << 20; // about as many bytes a page holds

struct HistoryRequest {
    enum class Start { From, Recording, Since };
    Start start = Start::From;
    std::int64_t from = 1;          // Start::From: the first seq wanted
    std::int64_t sinceMs = 0;       // Start::Since: UTC milliseconds
    int max = DefaultHistoryPage;   // 0 to MaxHistoryPage
    std::optional<std::int64_t> to; // the last seq wanted, inclusive
};

// One of {"from":S}, {"start":"recording"}, {"since":"2026-12-16T09:30:00.000Z"}, with optional
// "max" (a larger one is cut to MaxHistoryPage) and "to"; other keys are ignored. nullopt with a
// short reason in *error for anything else: not JSON, not an object, none or more than one
// start, a seq that is not a whole number >= 0, a time not in the recordings' form.
std::optional<HistoryRequest> parseHistoryRequest(std::string_view payload, std::string* error);

struct HistoryHeader {
    std::int64_t from = 0;
    std::int64_t count = 0;
    std::int64_t next = 0;
    std::int64_t newest = 0;
    std::optional<std::pair<std::int64_t, std::int64_t>> gone; // seqs no longer there
};

// Appends the header line (no line feed) to out.
void appendHistoryHeader(const HistoryHeader& header, std::string& out);
// {"error":"why"}
std::string historyError(std::string_view why);
