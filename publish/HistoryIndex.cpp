/*
 * Works out sequence numbers for the records in a port's recording files, starting from the saved
 * publish position, and answers history requests from those files. refresh() has to run first: it
 * brings the counts and marks of the files up to date, sorts the files and lays the numbers out
 * from the position. answer() then turns a request into a first number and gathers records through
 * read(). The scans share m_buffer, so one scan must be over before another begins. Records
 * written after a refresh wait for the next one.
 */
#include "publish/HistoryIndex.h"

#include "recording/RecordingLine.h"
#include "recording/RecordingNames.h"
#include "wire/RecordMessage.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As the publisher's reader: a line longer than this is no record and is dropped to its end.
constexpr std::size_t BufferSize = 256 * 1024;

// The whole lines of a file between two offsets, read in blocks.
class LineScanner {
  public:
    // from must be the start of a line, unless discarding says that it lies inside an overlong
    // one. The buffer is borrowed, and its size sets the longest line that can be returned.
    LineScanner(int fd, std::int64_t from, std::int64_t end, bool discarding,
                std::vector<char>& buffer)
        : m_fd(fd), m_end(end), m_buffer(buffer), m_at(from), m_discarding(discarding) {}

    // The next whole line (without its line feed) and where it starts; false when no whole
    // line is left before the end.
    bool next(std::int64_t& start, std::string_view& line) {
        for (;;) {
            const char* data = m_buffer.data();
            if (const void* lf = std::memchr(data + m_begin, '\n', m_filled - m_begin)) {
                const std::size_t length =
                    static_cast<std::size_t>(static_cast<const char*>(lf) - data) - m_begin;
                start = m_at + static_cast<std::int64_t>(m_begin);
                // A view into the shared buffer: the next call may move or overwrite the bytes, so
                // the caller uses the line before asking for another.
                line = std::string_view(data + m_begin, length);
                m_begin += length + 1;
                if (m_discarding) {
                    m_discarding = false;
                    continue;
                }
                return true;
            }
            // The part line moves to the front before the check for a full buffer. Full then means
            // that one line fills all of it, not that lines already returned take up the room.
            if (m_begin > 0) {
                std::memmove(m_buffer.data(), data + m_begin, m_filled - m_begin);
                m_at += static_cast<std::int64_t>(m_begin);
                m_filled -= m_begin;
                m_begin = 0;
            }
            // A line of 300 KiB fills the 262144 bytes without a line feed: they are dropped, m_at
            // moves past them, and the remaining 45056 bytes go when the line feed turns up.
            if (m_filled == m_buffer.size()) {
                m_at += static_cast<std::int64_t>(m_filled);
                m_filled = 0;
                m_discarding = true;
            }
            const std::int64_t at = m_at + static_cast<std::int64_t>(m_filled);
            if (at >= m_end) return false;
            const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(
                static_cast<std::int64_t>(m_buffer.size() - m_filled), m_end - at));
            const ssize_t n = ::pread(m_fd, m_buffer.data() + m_filled, want, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false; // unreadable now: what was read so far counts
            m_filled += static_cast<std::size_t>(n);
        }
    }
    // Just after the last whole line returned or dropped.
    std::int64_t offset() const { return m_at + static_cast<std::int64_t>(m_begin); }
    bool discarding() const { return m_discarding; }

  private:
    int m_fd;
    std::int64_t m_end;
    std::vector<char>& m_buffer;
    std::int64_t m_at; // the file offset of m_buffer[0]
    std::size_t m_begin = 0;
    std::size_t m_filled = 0;
    bool m_discarding;
};

// Owns one descriptor and closes it on every way out of a scope. Copying is ruled out because two
// owners would close the same number twice.
class Fd {
  public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

  private:
    int m_fd;
};

} // namespace

// Reads nothing yet: until the first refresh() no file is numbered, newest() is 0 and lowest() is
// 1.
HistoryIndex::HistoryIndex(const QString& folder, const QString& port, const QString& positionFile)
    : m_folder(folder), m_port(port), m_positionFile(positionFile), m_buffer(BufferSize) {}

HistoryIndex::~HistoryIndex() = default;

// The caller owns the descriptor, which is negative when opening failed.
int HistoryIndex::openFile(const File& file) const {
    return ::open(QFile::encodeName(QDir(m_folder).filePath(file.name)).constData(),
                  O_RDONLY | O_CLOEXEC);
}

void HistoryIndex::count(File& file, int fd, std::int64_t size) {
    LineScanner lines(fd, file.counted, size, file.discarding, m_buffer);
    std::int64_t start = 0;
    std::string_view line;
    while (lines.next(start, line)) {
        const std::optional<RecordingLine> record = parseRecordingLine(line);
        if (!record) continue;
        // A stop is looked for only where a mark is due. The count is then a multiple of MarkEvery
        // and the mark is not yet stored, so counting on from this record adds that mark exactly
        // once.
        if (file.count % MarkEvery == 0) {
            if (m_cancel && m_cancel->load(std::memory_order_relaxed)) {
                file.counted = start; // counted up to this record
                file.discarding = false;
                return;
            }
            file.marks.push_back({start, record->utcMs});
        }
        ++file.count;
    }
    // Both are kept together: after part of an overlong line was dropped, counted lies inside that
    // line, and without the flag its tail would be parsed as a line of its own.
    file.counted = lines.offset();
    file.discarding = lines.discarding();
}

std::int64_t HistoryIndex::recordsBefore(File& file, std::int64_t offset) {
    if (offset >= file.counted) return file.count;
    const auto after =
        std::lower_bound(file.marks.begin(), file.marks.end(), offset,
                         [](const Mark& m, std::int64_t at) { return m.offset < at; });
    // Later marks start at or after offset, so the scan begins at the last one before it. With
    // marks at 0, 50000 and 100000, offset 60000 gives k = 1 and counting goes on from 1024.
    if (after == file.marks.begin()) return 0;
    const std::size_t k = static_cast<std::size_t>(after - file.marks.begin()) - 1;
    const Fd fd(openFile(file));
    if (fd.get() < 0) return static_cast<std::int64_t>(k) * MarkEvery;
    LineScanner lines(fd.get(), file.marks[k].offset, file.counted, false, m_buffer);
    std::int64_t n = static_cast<std::int64_t>(k) * MarkEvery;
    std::int64_t start = 0;
    std::string_view line;
    while (lines.next(start, line)) {
        // The line feed belongs to the line: one of 20 bytes starting at 100 ends at 121, so it
        // counts for offset 121 but not for 120.
        if (start + static_cast<std::int64_t>(line.size()) + 1 > offset) break;
        if (parseRecordingLine(line)) ++n;
    }
    return n;
}

std::int64_t HistoryIndex::offsetOf(File& file, int fd, std::int64_t ordinal) {
    // Also guards the mark lookup: a file of 1024 records has only mark 0, and ordinal 1024 would
    // ask for mark 1. Ordinal 2500 of a longer file starts from mark 2 and passes 452 records.
    if (ordinal >= file.count) return file.counted;
    const std::size_t k = static_cast<std::size_t>(ordinal / MarkEvery);
    LineScanner lines(fd, file.marks[k].offset, file.counted, false, m_buffer);
    std::int64_t n = static_cast<std::int64_t>(k) * MarkEvery;
    std::int64_t start = 0;
    std::string_view line;
    while (lines.next(start, line)) {
        if (!parseRecordingLine(line)) continue;
        if (n == ordinal) return start;
        ++n;
    }
    return file.counted;
}

bool HistoryIndex::refresh(QString* error) {
    QString why;
    const std::optional<PublishPosition> position = loadPublishPosition(m_positionFile, &why);
    if (!position) {
        if (error)
            *error = why.isEmpty() ? QStringLiteral("no publish position yet")
                                   : QStringLiteral("the publish position: ") + why;
        return false;
    }

    const QDir dir(m_folder);
    const QStringList names =
        dir.entryList({QStringLiteral("nivrec-*.txt")}, QDir::Files | QDir::Hidden, QDir::Name);
    std::map<QString, File> files;
    for (const QString& name : names) {
        if (!isRecordingOf(name, m_port)) continue;
        const QString path = dir.filePath(name);
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        auto cached = m_files.find(name);
        File file;
        // A size equal to counted still fits, as nothing was added. The entry is moved out of the
        // old map, so the marks are not copied.
        if (cached != m_files.end() && cached->second.inode == st.st_ino &&
            st.st_size >= cached->second.counted) {
            file = std::move(cached->second);
        } else { // new, made anew, or shorter: counted from its start
            std::uint64_t inode = 0;
            if (!recordingOrderKey(path, &file.key, &inode)) continue; // no whole line yet
            file.name = name;
            file.inode = inode;
        }
        if (st.st_size > file.counted) {
            const Fd fd(openFile(file));
            if (fd.get() >= 0) count(file, fd.get(), st.st_size);
        }
        files.emplace(name, std::move(file));
    }
    // Names not met in this pass drop out with the old map. The pointers in m_numbered still lead
    // into that map, so they have to be replaced or cleared before this function returns.
    m_files.swap(files);
    // Checked after the swap, so that what was counted before the stop is kept and the next
    // refresh goes on from there.
    if (m_cancel && m_cancel->load()) {
        if (error) *error = QStringLiteral("stopped");
        m_numbered.clear(); // its files may have gone with the old map: numbered anew next time
        m_resume = {};
        return false;
    }

    std::vector<File*> ordered;
    for (auto& [name, file] : m_files)
        ordered.push_back(&file);
    std::sort(ordered.begin(), ordered.end(), [](const File* a, const File* b) {
        return recordedBefore(a->key, a->name, b->key, b->name);
    });

    m_numbered.clear();
    const auto anchor = std::find_if(ordered.begin(), ordered.end(), [&](const File* f) {
        return !position->file.isEmpty() && f->name == position->file;
    });
    const std::int64_t seq = static_cast<std::int64_t>(position->seq);
    if (anchor != ordered.end()) {
        // With seq 500 and 200 records before the offset, the file's first record is 301. Records
        // past the offset get 501 and up.
        const std::int64_t anchorFirst = seq - recordsBefore(**anchor, position->offset) + 1;
        std::int64_t first = anchorFirst;
        // Backwards from the anchor, then forwards.
        std::vector<Numbered> before;
        // Each earlier file ends just before the one after it: 400 records before 301 start at
        // -99. Numbers below 1 are allowed here, and answer() holds them back.
        for (auto it = anchor; it != ordered.begin();) {
            --it;
            before.push_back({*it, first - (*it)->count});
            first -= (*it)->count;
        }
        m_numbered.assign(before.rbegin(), before.rend());
        first = anchorFirst;
        for (auto it = anchor; it != ordered.end(); ++it) {
            m_numbered.push_back({*it, first});
            first += (*it)->count;
        }
    } else {
        // Its file went: reading went on with the first file after it.
        std::int64_t first = seq + 1;
        for (File* f : ordered) {
            if (!recordedBefore(position->fileKey, position->file, f->key, f->name)) continue;
            m_numbered.push_back({f, first});
            first += f->count;
        }
    }
    // An empty last file does no harm: if it would start at 551, newest is 550.
    m_newest =
        m_numbered.empty() ? seq : m_numbered.back().first + m_numbered.back().file->count - 1;
    m_lowest = m_numbered.empty() ? m_newest + 1 : m_numbered.front().first;
    return true;
}

std::int64_t HistoryIndex::firstOfNewestFile() const {
    return m_numbered.empty() ? m_newest + 1 : m_numbered.back().first;
}

std::int64_t HistoryIndex::firstAtOrAfter(std::int64_t utcMs) {
    if (m_numbered.empty()) return m_newest + 1;
    // The last file that began at or before utcMs; the first when none did.
    std::size_t i = 0;
    // Files after this one began later than utcMs. This one may still end before utcMs, and then
    // the loop below goes on to the next file.
    for (std::size_t j = 0; j < m_numbered.size(); ++j)
        if (m_numbered[j].file->key <= utcMs) i = j;
    for (; i < m_numbered.size(); ++i) {
        File& file = *m_numbered[i].file;
        if (file.marks.empty()) continue;
        const auto at = std::lower_bound(
            file.marks.begin(), file.marks.end(), utcMs,
            [](const Mark& m, std::int64_t t) { return m.utcMs < t; }); // first mark at or after
        if (at == file.marks.begin()) return m_numbered[i].first;
        // The record lies after mark k and no later than the next mark, if there is one, because
        // the search takes times in a file as rising. Marks at 1000, 5000 and 9000 with utcMs 6000
        // give k = 1.
        const std::size_t k = static_cast<std::size_t>(at - file.marks.begin()) - 1;
        const Fd fd(openFile(file));
        if (fd.get() < 0) continue;
        LineScanner lines(fd.get(), file.marks[k].offset, file.counted, false, m_buffer);
        std::int64_t n = static_cast<std::int64_t>(k) * MarkEvery;
        std::int64_t start = 0;
        std::string_view line;
        while (lines.next(start, line)) {
            const std::optional<RecordingLine> record = parseRecordingLine(line);
            if (!record) continue;
            if (record->utcMs >= utcMs) return m_numbered[i].first + n;
            ++n;
        }
    }
    return m_newest + 1;
}

void HistoryIndex::read(std::int64_t from, const RecordFn& fn) {
    for (const Numbered& numbered : m_numbered) {
        File& file = *numbered.file;
        // Skips empty files too, and makes sure that the ordinal below is less than the file's
        // count, as offsetOf() needs for a scan.
        if (from >= numbered.first + file.count) continue;
        std::int64_t ordinal = std::max<std::int64_t>(0, from - numbered.first);
        const Fd fd(openFile(file));
        if (fd.get() < 0) return; // not there any more: the next refresh says so
        // The saved place is an ordinal in the file, not a seq, so it still fits when a refresh
        // has shifted the numbers. Name and inode tie it to the same file.
        const bool resume = m_resume.name == file.name && m_resume.inode == file.inode &&
                            m_resume.ordinal == ordinal;
        const std::int64_t offset = resume ? m_resume.offset : offsetOf(file, fd.get(), ordinal);
        LineScanner lines(fd.get(), offset, file.counted, false, m_buffer);
        std::int64_t start = 0;
        std::string_view line;
        while (lines.next(start, line)) {
            const std::optional<RecordingLine> record = parseRecordingLine(line);
            if (!record) continue;
            if (!fn(numbered.first + ordinal, record->utcMs, record->fullLine)) {
                // The refused record itself is remembered, as it is the one the next page asks for
                // first.
                m_resume = {file.name, file.inode, ordinal, start};
                return;
            }
            ++ordinal;
        }
        // Set from the count, not from the lines just read, so the next file starts at its own
        // first number even if this one gave fewer records.
        from = numbered.first + file.count;
    }
}

std::int64_t HistoryIndex::answer(const HistoryRequest& request, std::int64_t limit,
                                  std::string& out) {
    limit = std::min<std::int64_t>({limit, request.max, MaxHistoryPage});
    std::int64_t from = 0;
    switch (request.start) {
    case HistoryRequest::Start::From:
        from = std::max<std::int64_t>(request.from, 1);
        break;
    case HistoryRequest::Start::Recording:
        from = firstOfNewestFile();
        break;
    case HistoryRequest::Start::Since:
        from = firstAtOrAfter(request.sinceMs);
        break;
    }
    HistoryHeader header;
    // With lowest 301, a request from 10 reports 10 to 300 as gone and starts at 301. With no
    // files numbered, everything asked for up to newest is gone.
    const std::int64_t firstThere = std::max<std::int64_t>(1, m_lowest);
    if (from < firstThere) {
        header.gone = std::make_pair(from, firstThere - 1);
        from = firstThere;
    }
    const std::int64_t last = request.to ? std::min(m_newest, *request.to) : m_newest;

    std::string records;
    std::int64_t taken = 0;
    if (limit > 0 && from <= last) {
        read(from, [&](std::int64_t seq, std::int64_t utcMs, std::string_view fullLine) {
            // Refuses the record after the last one wanted instead of stopping at that last one,
            // which lets read() save where the next page starts.
            if (taken >= limit || seq > last) return false;
            if (taken == 0 && seq > from) { // a hole: a file came back shorter than published
                // Joins a gap found earlier: 10 to 300 gone and a first record at 350 give 10 to
                // 349. read() has its own copy of from, so changing it here does not disturb the
                // loop.
                header.gone = std::make_pair(header.gone ? header.gone->first : from, seq - 1);
                from = seq;
            }
            const std::size_t before = records.size();
            records += '\n';
            appendRecordPayload(static_cast<std::uint64_t>(seq), utcMs, fullLine, records);
            // The first record stays whatever its size: an empty page would have next equal to
            // from, and the client would ask for the same page again.
            if (taken > 0 && records.size() > MaxHistoryPageBytes) {
                records.resize(before);
                return false;
            }
            ++taken;
            return true;
        });
    }
    // Filled in after reading, since a hole can still move from and the count is known only now.
    // That is why the records are gathered apart and added behind the header.
    header.from = from;
    header.count = taken;
    header.next = from + taken;
    header.newest = m_newest;
    appendHistoryHeader(header, out);
    out += records;
    return taken;
}
