#pragma once

#include "publish/PublishPosition.h"
#include "wire/HistoryAnswer.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The seq of every record in a recordings folder, as its publisher numbers them
// (BacklogReader.h: files in reading order, records only, seq going on across files), without
// reading the folder again for each question.
//
// Numbering is anchored on the publisher's position file (the last acknowledged file, offset
// and seq), read anew at each refresh(): the records of the position's file before its offset
// end at its seq, later files go on from there, earlier ones end where the next begins. A file
// the position names that is no longer there numbers nothing before it. Each file is counted
// once and kept (name, inode, size: record count and a mark every MarkEvery records with its
// offset and time); a file that grew is counted on from where counting stopped, one made anew
// or shorter is counted again. Finding a seq then costs a look at the folder and a scan from
// the nearest mark.
//
// Seqs below 1 (recorded before publishing began) and seqs of files no longer there are not
// served: they are gone. Only whole lines count, as for the publisher. Reads the files only;
// not thread-safe.
class HistoryIndex {
  public:
    static constexpr std::int64_t MarkEvery = 1024;

    // port: whose recordings in folder (isRecordingOf(), RecordingNames.h), as its publisher
    // reads them.
    HistoryIndex(const QString& folder, const QString& port, const QString& positionFile);
    ~HistoryIndex();
    HistoryIndex(const HistoryIndex&) = delete;
    HistoryIndex& operator=(const HistoryIndex&) = delete;

    // Counting stops early, leaving the numbering as it was, once *flag holds (a stop).
    void cancelWhen(const std::atomic<bool>* flag) { m_cancel = flag; }

    // Looks at the folder and the position file again. False with *error when there is no
    // position to number from (publishing never started here) or it cannot be read, or when
    // cancelled; the numbering of the last refresh stays then.
    bool refresh(QString* error);

    // The seq of the oldest record still there (maybe below 1); newest() + 1 when none is.
    std::int64_t lowest() const { return m_lowest; }
    // The seq of the newest whole record; the position's seq when there is none after it.
    std::int64_t newest() const { return m_newest; }
    // The seq of the first record of the newest file; newest() + 1 when it has none.
    std::int64_t firstOfNewestFile() const;
    // The seq of the first record that arrived at or after utcMs; newest() + 1 when none did.
    // Files are ordered by their first record's time: the one that can hold it is scanned.
    std::int64_t firstAtOrAfter(std::int64_t utcMs);

    using RecordFn =
        std::function<bool(std::int64_t seq, std::int64_t utcMs, std::string_view fullLine)>;
    // Calls fn for each record from seq from on (from >= lowest()), in order, up to newest(),
    // while it returns true.
    void read(std::int64_t from, const RecordFn& fn);

    // The answer to request, at most limit records (also MaxHistoryPage and about
    // MaxHistoryPageBytes), after a refresh(): the header line, then a line per record.
    // Returns the records it holds.
    std::int64_t answer(const HistoryRequest& request, std::int64_t limit, std::string& out);

  private:
    struct Mark {
        std::int64_t offset; // where record k * MarkEvery's line starts
        std::int64_t utcMs;
    };
    struct File {
        QString name;
        std::int64_t key = 0;
        std::uint64_t inode = 0;
        std::int64_t counted = 0; // bytes counted: up to the end of the last whole line
        std::int64_t count = 0;   // records in them
        bool discarding = false;  // counting stopped inside a line too long for any record
        std::vector<Mark> marks;
    };
    struct Numbered {
        File* file;
        std::int64_t first; // the seq of its first record
    };
    // Where the last read() stopped, so the next page starts without a scan.
    struct Resume {
        QString name;
        std::uint64_t inode = 0;
        std::int64_t ordinal = -1; // of the record starting at offset
        std::int64_t offset = 0;
    };

    int openFile(const File& file) const;
    void count(File& file, int fd, std::int64_t size);
    // Records of file whose line ends at or before offset.
    std::int64_t recordsBefore(File& file, std::int64_t offset);
    // Where record ordinal (0-based) of file starts.
    std::int64_t offsetOf(File& file, int fd, std::int64_t ordinal);

    QString m_folder;
    QString m_port;
    QString m_positionFile;
    std::map<QString, File> m_files;
    std::vector<Numbered> m_numbered; // the files in reading order that have seqs
    std::int64_t m_lowest = 1;
    std::int64_t m_newest = 0;
    std::vector<char> m_buffer;
    Resume m_resume;
    const std::atomic<bool>* m_cancel = nullptr;
};
