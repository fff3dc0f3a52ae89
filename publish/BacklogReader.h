#pragma once

#include "publish/PublishPosition.h"

#include <QString>

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

// Reads records back from the recording files of one folder, in the order they were recorded,
// from a position on: what publishing has not had acknowledged yet, however much that is, in a
// fixed buffer. It follows the files while the recorder writes them, as `tail -f` would, and
// numbers the records: seq goes on from the position's, without a gap, across files.
//
// The files are ordered by the arrival time of their first record (UTC, so a clock change for
// summer time does not reorder them), then by name, old names and new alike (RecordingNames.h);
// files of a rotation follow one another like any others. A file is left for the next one only when
// a later file exists, and then only after it was read to its end once more: the recorder
// writes a file's last record before it makes the next file. Only whole lines are read: a line
// the recorder is still writing waits for its line feed. Lines that are not records
// (RecordingLine.h) are skipped without a seq, as recovery skips them.
//
// Only the recordings of one port are read (isRecordingOf(), RecordingNames.h), so a folder that
// other ports record into too publishes none of theirs. Not thread-safe.
class BacklogReader {
  public:
    struct Record {
        std::uint64_t seq = 0;
        std::int64_t utcMs = 0;
        std::string_view fullLine; // valid until the next call to next() or seek()
    };

    static constexpr std::int64_t ScanIntervalMs = 250;

    // Reads port's recordings in folder, after start (its file need not exist any more:
    // reading goes on with the first recording ordered after it). A file now shorter than
    // start's offset (its end was lost with the power) is read on from its end as it is now.
    BacklogReader(const QString& folder, const QString& port, const PublishPosition& start);
    ~BacklogReader();
    BacklogReader(const BacklogReader&) = delete;
    BacklogReader& operator=(const BacklogReader&) = delete;

    // The next record, or false when none is there yet. nowMs (a steady clock) paces the
    // looks into the folder for a newer file: at most one each ScanIntervalMs.
    bool next(Record& out, std::int64_t nowMs);
    // The next next() at the end of a file looks for a newer one whatever the time.
    void lookNow() { m_nextScanAt = 0; }
    // After the last record next() returned.
    const PublishPosition& position() const { return m_pos; }
    // Reading goes on after position (one that position() returned before).
    void seek(const PublishPosition& position);

    // Lines skipped so far because they were not records.
    std::int64_t skipped() const { return m_skipped; }
    // The last read failure ("Permission denied"), empty when none; reading tries again, with
    // the file opened anew (one replaced under its name is read as it is now). Cleared when
    // opening works again.
    QString error() const { return m_error; }
    // The recording's file name (no folder) that error() is about.
    QString errorFile() const { return m_errorFile; }

    // Where to start when nothing was published before: after the last whole line of port's
    // newest recording in folder (seq 0), or before any recording when there is none.
    static PublishPosition endOfNewest(const QString& folder, const QString& port);
    // For a spool whose records the broker has acknowledged up to position: removes port's
    // recordings of folder that position has passed whole (those before its file in reading
    // order, and its file when position is at its end) and that are closed (no lock: no
    // recorder writes them any more). Returns how many went; held, when given, says how many
    // were passed but still open.
    static int removeAcknowledged(const QString& folder, const QString& port,
                                  const PublishPosition& position, int* held = nullptr);

  private:
    struct Entry {
        QString name;
        std::int64_t key = 0;
    };
    // Every recording of the folder that has a whole line, with its order key.
    std::vector<Entry> entries();
    // The recording ordered first after (key, name); false when there is none yet.
    bool findAfter(std::int64_t key, const QString& name, Entry& found);
    bool openAt(const Entry& entry, std::int64_t offset);
    void closeFile();

    QString m_folder;
    QString m_port;
    PublishPosition m_pos;
    int m_fd = -1;
    std::uint64_t m_inode = 0;
    std::vector<char> m_buffer;
    std::size_t m_begin = 0;   // the next unread byte in m_buffer, at m_pos.offset
    std::size_t m_end = 0;     // the bytes read into m_buffer
    bool m_discarding = false; // inside a line longer than any record: dropped to its end
    bool m_nextKnown = false;  // a later file exists: read this one to its end, then go on
    Entry m_next;
    std::int64_t m_nextScanAt = 0;
    std::int64_t m_skipped = 0;
    QString m_error;
    QString m_errorFile;
    std::map<QString, std::pair<std::uint64_t, std::int64_t>> m_keys; // name: inode, key
};
