#pragma once

// What stations publish and answer, read back (the payload of RecordPayload.h, the history
// answers of the station's history server).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct StationRecord {
    std::uint64_t seq = 0;
    std::int64_t utcMs = 0; // the station's arrival time
    std::string line;       // the full line: the bytes the station recorded
};

// The "time" of a record payload by a scan, nothing else read: for counting many stations.
// nullopt when it has none in the recording's form.
std::optional<std::int64_t> scanRecordTime(std::string_view payload);
// The "seq" of a record payload by a scan of its first bytes, nothing else read: for a payload
// too long to read whole. nullopt when they hold none.
std::optional<std::uint64_t> scanRecordSeq(std::string_view payload);

// One record payload: its seq, time and line ("line" is UTF-8 JSON; each character back to
// the Latin-1 byte the station recorded, '?' for one beyond Latin-1). nullopt for anything
// without all three.
std::optional<StationRecord> parseStationRecord(std::string_view payload);

// One answer to a history request.
struct HistoryPage {
    std::string error; // the station's "error": nothing else holds then
    std::uint64_t from = 0, count = 0, next = 0, newest = 0;
    bool hasGone = false;
    std::uint64_t goneFirst = 0, goneLast = 0; // seqs the station no longer has
    std::vector<StationRecord> records;
    // Nothing more is there yet.
    bool caughtUp() const { return count == 0 && next > newest; }
};
// nullopt with *why for an answer that cannot be read: no header, a record line that is not
// one, or records not numbered from..from+count-1.
std::optional<HistoryPage> parseHistoryPage(std::string_view payload, std::string* why);

// A request's payload. Exactly one of: from a seq; the station's current recording; since a
// UTC time. to: the last seq wanted (0: no end). max: records wanted (0: the station's default).
struct HistoryStart {
    enum class Kind { Seq, Recording, Since };
    Kind kind = Kind::Recording;
    std::uint64_t seq = 0;
    std::int64_t sinceUtcMs = 0;
};
std::string historyRequest(const HistoryStart& start, std::uint64_t to = 0, int max = 0);
