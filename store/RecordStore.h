#pragma once

#include "reception/RecordFormat.h"
#include "recording/RecordFileLine.h"
#include "store/MappedFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct stat;

// Every record a window holds, stored once as its full line; its short line is a suffix of it.
// Each record also keeps its arrival time (ArrivalTime.h). How the list shows them is
// RecordList.h; whether they were saved, SavedState.h.
//
// The lines live in a file, not in memory: a live store appends each record as a recording
// line to an unnamed file of its own (gone when the store is, even after a crash); an opened
// store reads a file of records in place (a recording, or a list saved with or without times,
// RecordFileLine.h), read-only, and may follow it while another program writes it. The file is
// mapped, so its pages are the kernel's cache; memory holds an index of one offset per Stride
// records (well under a byte a record) and the live records not yet handed to the file.
//
// Live records go to the file by themselves: when much is waiting, and when a record that waits
// is first read after an append (one write for all that wait), so a reader never needs to ask.
// Reading changes where a record is kept, never what it is.
//
// An opened store may read a run of files as one list (openFiles): the files in the order given,
// each record once, numbered on from one file to the next. Only the last file is followed; a
// file added to the run (addFile, a recorder's rotation) becomes the last once the one before
// it is read. A file before the last is finished: its last line counts even without its line
// feed, when it is a record. Memory holds the same index, plus a line of table per file; at
// most MaxMappedFiles of the earlier files stay open, the others are opened again when read
// (one that went away since reads as empty records).
//
// A view returned by fullLine() and the others stays valid until the store next changes
// (append, indexMore, checkFile, addFile, clear), and, in a run, while records of fewer than
// MaxMappedFiles other earlier files are read.
class RecordStore {
  public:
    static constexpr std::size_t MaxLineLength = MaxRecordLineLength;
    static constexpr std::size_t Stride = 16;
    // The most files a run may hold, and the most of its earlier files kept open at once.
    static constexpr std::size_t MaxFiles = 10000;
    static constexpr std::size_t MaxMappedFiles = 8;

    // A live store; its file is made in backingFolder (empty: $XDG_CACHE_HOME/nivrec, then the
    // temporary folder) when the first records go to it.
    explicit RecordStore(std::string backingFolder = {});
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // Live: appends one record given as its full line and its arrival time (0: not known);
    // control bytes become ControlSubstitute so the record stays one line. Throws
    // std::length_error for a line over MaxLineLength and std::bad_alloc when memory runs out;
    // the store is then unchanged. An empty line is a record too. When the file cannot take the
    // records (a full disk), they stay in memory, and the next write tries again; nothing is
    // lost and every record reads as it came.
    void append(std::string_view fullLine, std::int64_t arrivalMs = 0);

    // Opened: the store reads path in place of what it held. Nothing is indexed yet: see
    // indexMore(). False with the system's reason when the file cannot be opened or mapped.
    bool openFile(const std::string& path, std::string* error);
    // Opened: the store reads paths as one run, in the order given, in place of what it held;
    // nothing is indexed yet. A file that cannot be read is left out (unreadableFiles()). False,
    // the store unchanged, when paths is empty or holds more than MaxFiles, or when none can be
    // read (the reason the first gave).
    bool openFiles(const std::vector<std::string>& paths, std::string* error);
    // Opened: path joins the run after its last file. False, nothing changed, when the store
    // holds no file or MaxFiles already.
    bool addFile(const std::string& path);
    // Files of the run that could not be read: "path: reason" each.
    const std::vector<std::string>& unreadableFiles() const { return m_unreadable; }
    // Files of the run, read or waiting to be.
    std::size_t fileCount() const;
    bool isOpenedFile() const { return m_opened; }
    // The file being read or followed: in a run, the last one taken in so far.
    const std::string& openedPath() const { return m_path; }
    RecordFileForm form() const { return m_form; }

    // Opened: what happened to the file since the last look.
    enum class FileChange {
        None,     // nothing new
        Grew,     // more bytes to index
        Cut,      // cut short by another program: the records past the cut are gone
        Replaced, // the name now names another file: this one is kept as it was
        Removed,  // the name is gone: this one is kept as it was
    };
    // Looks at the file and its name (in a run: the last one); for Cut, drops the records past
    // the new end.
    FileChange checkFile();
    // Indexes up to maxBytes more of the file's whole lines. Returns the records added.
    // A last line without its line feed waits for it (a writer not finished with it).
    std::size_t indexMore(std::uint64_t maxBytes);
    // Whether indexMore() has read every whole line the file had at the last checkFile().
    bool indexedAll() const;
    // Bytes of the file (a run: its files) indexed so far, and its size at the last look.
    std::uint64_t indexedBytes() const { return m_earlierBytes + m_indexedEnd; }
    std::uint64_t fileBytes() const { return m_earlierBytes + m_fileSize + m_queuedBytes; }
    // Lines of the file that were not records, skipped.
    std::uint64_t skippedLines() const { return m_skipped; }

    std::size_t count() const { return m_count; }
    std::string_view fullLine(std::size_t i) const { return line(i).fullLine; }
    std::string_view shortLine(std::size_t i) const { return line(i).shortLine; }
    std::int64_t arrivalTime(std::size_t i) const;

    // Empties the store and lets its file go. An opened store becomes an empty live one.
    void clear();

    // Bytes of memory the records cost: the index and the records not yet in the file.
    std::size_t memoryBytes() const;

  private:
    static constexpr std::size_t PageShift = 13;
    static constexpr std::size_t PageSize = std::size_t{1} << PageShift;
    static constexpr std::size_t FlushBytes = 256 * 1024;

    // A place in a run: which file (the current one is m_earlier.size()), and where in it.
    struct Place {
        std::size_t file = 0;
        std::uint64_t offset = 0;
    };
    static constexpr unsigned FileShift = 50; // an index entry: file number, then offset
    // The indexed part of one file of the run.
    struct Span {
        const char* data = nullptr; // null for a file that went away: its records read empty
        std::uint64_t end = 0;
        RecordFileForm form = RecordFileForm::Recording;
        bool clean = true;
    };
    // A finished file of a run, before the current one.
    struct EarlierFile {
        std::string path;
        std::uint64_t identity[2] = {0, 0};
        std::uint64_t size = 0;
        RecordFileForm form = RecordFileForm::Recording;
        bool clean = true;
        bool gone = false;
        std::unique_ptr<MappedFile> map; // while among the recently read
    };

    // A record read back; its time, when timeText is set, is read only when asked for.
    struct Line : FileRecord {
        const char* timeText = nullptr;
    };
    Line& line(std::size_t i) const {
        if (i >= m_fileRecords && m_flushDue) flush();
        return i >= m_fileRecords ? pendingLine(i - m_fileRecords) : fileLine(i);
    }
    Line& fileLine(std::size_t i) const;
    Line& pendingLine(std::size_t j) const;
    // Hands the records waiting in memory to the file (one write). What the file or memory
    // cannot take now stays in memory until after the next append.
    void flush() const;
    static Line sliceRecordingLine(std::string_view line);
    // The record line of the run at `at` (or the first after it), and where the next record's
    // line starts.
    Line parseAt(Place at, Place* next) const;
    Span span(std::size_t file) const;
    // Keeps an earlier file mapped while it is read, letting the least recently read go.
    void mapEarlier(std::size_t file) const;
    void noteMapped(std::size_t file) const;
    Place checkpoint(std::size_t k) const;
    void addCheckpoint(std::uint64_t offset) const;
    // Makes fd (path, st) the file read and followed. False with the reason; fd is closed then.
    bool takeFile(int fd, const struct stat& st, const std::string& path, std::string* error);
    // Indexes up to maxBytes of the current file's whole lines; returns the bytes read.
    std::uint64_t indexCurrent(std::uint64_t maxBytes);
    bool currentIndexedAll() const;
    // Finishes the current file (its last line counts without a line feed) and goes on to the
    // next queued file that can be read.
    void takeNextFile();
    void addFileRecord(std::uint64_t offset) const;
    bool makeBackingFile() const;
    void dropPast(std::uint64_t size);

    std::string m_backingFolder;
    // What a flush changes: where the live records are kept, never what they are.
    mutable MappedFile m_file;
    bool m_opened = false;
    std::string m_path;
    RecordFileForm m_form = RecordFileForm::Recording;
    bool m_formKnown = true; // false while an opened file has no whole line to tell it by
    bool m_nameLeft = false; // the name was removed or now names another file
    mutable std::uint64_t m_fileSize = 0;   // at the last look
    mutable std::uint64_t m_indexedEnd = 0; // after the last line indexed
    std::uint64_t m_skipped = 0;
    bool m_clean = true; // every line of the file up to m_indexedEnd is a record
    mutable std::size_t m_fileRecords = 0;
    mutable std::vector<std::unique_ptr<std::uint64_t[]>>
        m_checkpoints;                    // pages of PageSize offsets
    std::uint64_t m_identity[2] = {0, 0}; // device, inode of path

    // A run: the files before the current one, those waiting after it, and what could not be read.
    mutable std::vector<EarlierFile> m_earlier;
    mutable std::vector<std::size_t> m_mappedEarlier;            // most recently read last
    std::vector<std::pair<std::string, std::uint64_t>> m_queued; // path, size when added
    std::vector<std::string> m_unreadable;
    std::uint64_t m_earlierBytes = 0;
    std::uint64_t m_queuedBytes = 0;
    std::size_t m_currentFirst = 0; // records before the current file

    // Live records not yet in the file: their recording lines, and where each starts.
    mutable std::vector<char> m_pending;
    mutable std::vector<std::uint32_t> m_pendingStarts;
    mutable bool m_flushDue = false; // records were appended since the last flush

    std::size_t m_count = 0;

    // The last line read, so that reading on from it costs one line.
    mutable std::size_t m_cursorIndex = static_cast<std::size_t>(-1);
    mutable Place m_cursorNext;
    mutable Line m_cursorRecord;
};
