#pragma once

// A viewer's request for a station's history, published on nivrec/<station>/history (MQTT 5,
// QoS 1) with a Response Topic and Correlation Data; the answer (HistoryAnswer.h) goes there.
// The payload is one JSON object naming one start and optional bounds:
//   {"from":S} | {"start":"recording"} | {"since":"2026-12-16T09:30:00.000Z"}
//   [,"to":T] [,"max":M]

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

constexpr int DefaultHistoryPage = 1000;             // records when the request names no max
constexpr int MaxHistoryPage = 5000;                 // records a page holds at most
constexpr std::size_t MaxHistoryPageBytes = 1 << 20; // about as many bytes a page holds
// A request's payload holds at most this many bytes; a longer one is refused unread.
constexpr std::size_t MaxHistoryRequestBytes = 4096;

struct HistoryRequest {
    enum class Start { From, Recording, Since };
    Start start = Start::From;
    std::int64_t from = 1;          // Start::From: the first seq wanted, 0 to MaxSeq
    std::int64_t sinceMs = 0;       // Start::Since: UTC milliseconds, as a record's time
    int max = DefaultHistoryPage;   // 0 to MaxHistoryPage
    std::optional<std::int64_t> to; // the last seq wanted, inclusive, 0 to MaxSeq

    bool operator==(const HistoryRequest& o) const {
        return start == o.start && from == o.from && sinceMs == o.sinceMs && max == o.max &&
               to == o.to;
    }
};

// The payload of a request: its start, then "to" when set, then "max" unless it is
// DefaultHistoryPage.
std::string encodeHistoryRequest(const HistoryRequest& request);

// The request a payload makes. A larger "max" is cut to MaxHistoryPage; other keys are skipped.
// nullopt with a short reason in *error for anything else: longer than MaxHistoryRequestBytes,
// not one JSON object, none or more than one start, a seq that is not a whole number from 0 to
// MaxSeq, a time not in the recordings' form or outside [MinWireTimeMs, MaxWireTimeMs).
std::optional<HistoryRequest> parseHistoryRequest(std::string_view payload, std::string* error);
