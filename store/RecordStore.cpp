/*
 * Keeps a long list of text records in a mapped file and finds any of them by number through a
 * sparse index. Live records gather in a memory buffer, which is written out in one go when it is
 * large enough or when a waiting record is first read. Opened files are read in place: the caller
 * looks for changes with checkFile(), then calls indexMore() to take in whole lines. In a run, the
 * current file is finished and moved to a table of earlier files before the next becomes current.
 * Reads go through one shared cursor record that const methods change, so even reading alters
 * state.
 */
#include "store/RecordStore.h"

#include "recording/RecordTime.h"
#include "recording/RecordingLine.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Telling a file's form looks at no more than this many bytes.
constexpr std::size_t FormSample = 64 * 1024;

// A variable set to nothing counts as unset. With neither variable the result is empty, which
// makeFolder() refuses, so makeBackingFile() goes on to /var/tmp.
std::string cacheFolder() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        return std::string(cache) + "/nivrec";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.cache/nivrec";
    return {};
}

// Failures on the parent folders are ignored, since most of them exist already; only the last
// mkdir decides. For /home/a/.cache/nivrec the loop tries /home, /home/a and /home/a/.cache. The
// search starts at 1 to pass over the leading slash.
bool makeFolder(const std::string& path) {
    if (path.empty()) return false;
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0700);
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// An unnamed file in folder: gone with its last descriptor, whatever ends the program.
int unnamedFile(const std::string& folder) {
    if (!makeFolder(folder)) return -1;
#ifdef O_TMPFILE
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    // Not every filesystem takes O_TMPFILE. There a named file is made and its name removed at
    // once; the descriptor alone then keeps the data alive.
    std::string name = folder + "/nivrec-list-XXXXXX";
    const int named = mkstemp(name.data());
    if (named < 0) return -1;
    unlink(name.c_str());
    // Plain mkstemp does not set close-on-exec, so it is added by hand to match the open above.
    fcntl(named, F_SETFD, FD_CLOEXEC);
    return named;
}

} // namespace

// A line known to be a record, sliced without checks; its time is read when asked for.
RecordStore::Line RecordStore::sliceRecordingLine(std::string_view line) {
    Line r;
    if (line.size() < RecordTimeLength + 2) return r; // zeros where a cut file was
    r.timeText = line.data();
    // The line is time, TAB, full line, CR, its line feed already taken off. Time and TAB go from
    // the front, and the subtraction of 2 covers TAB and CR: a line of RecordTimeLength + 5 bytes
    // holds 3 bytes of text.
    r.fullLine = line.substr(RecordTimeLength + 1, line.size() - RecordTimeLength - 2);
    r.shortLine = shortLineOf(r.fullLine);
    return r;
}

RecordStore::RecordStore(std::string backingFolder) : m_backingFolder(std::move(backingFolder)) {}

RecordStore::~RecordStore() = default;

// The first folder where a file can be made settles the matter: if that file cannot be adopted,
// the remaining folders are not tried.
bool RecordStore::makeBackingFile() const {
    std::string error;
    for (const std::string& folder : {m_backingFolder.empty() ? cacheFolder() : m_backingFolder,
                                      std::string("/var/tmp"), std::string("/tmp")}) {
        const int fd = unnamedFile(folder);
        if (fd >= 0) return m_file.adopt(fd, &error);
    }
    return false;
}

void RecordStore::append(std::string_view fullLine, std::int64_t arrivalMs) {
    if (m_opened) throw std::logic_error("an opened recording takes no records");
    const std::size_t len = fullLine.size();
    if (len > MaxLineLength) throw std::length_error("record line too long");
    // Room first, so a throw changes nothing.
    const std::size_t start = m_pending.size();
    // Flushing starts at FlushBytes, so while flushes succeed each append begins below that size
    // and one more line of the greatest length still fits.
    if (m_pending.capacity() == 0) m_pending.reserve(FlushBytes + MaxRecordingLineLength);
    // Asking reserve() for just one more could reallocate on each append, so the capacity is
    // doubled instead: 4096 at first, then 8192. With room left, the current capacity is asked
    // for, which does nothing.
    m_pendingStarts.reserve(m_pendingStarts.size() + 1 > m_pendingStarts.capacity()
                                ? std::max<std::size_t>(4096, 2 * m_pendingStarts.capacity())
                                : m_pendingStarts.capacity());
    m_pending.resize(start + recordingLineLength(len)); // within the reserve: cannot throw
    writeRecordingLine(arrivalMs, fullLine, m_pending.data() + start);
    m_pendingStarts.push_back(static_cast<std::uint32_t>(start));
    ++m_count;
    m_flushDue = true;
    if (m_pending.size() >= FlushBytes) flush();
}

void RecordStore::flush() const {
    // Cleared before the outcome is known: after a failed write, reads are served from memory
    // without trying again each time. The next append sets it again.
    m_flushDue = false;
    if (m_pending.empty() || m_opened) return;
    // Index room first: without it nothing is written, and the next flush tries again.
    try {
        if (!m_file.isOpen() && !makeBackingFile()) return; // kept in memory
        // Number of the last checkpoint the waiting records will need. With 30 records in the file
        // and 5 waiting it is 34 / 16 = 2, for record 32. Its page is made now, so that
        // addFileRecord() has nothing to allocate once the bytes are written.
        const std::size_t lastCheckpoint = (m_fileRecords + m_pendingStarts.size() - 1) / Stride;
        while (m_checkpoints.size() <= lastCheckpoint >> PageShift)
            m_checkpoints.emplace_back(new std::uint64_t[PageSize]);
    } catch (const std::bad_alloc&) {
        return;
    }
    // Writing starts after the last indexed line rather than at the file's end, so what a failed
    // flush left behind is overwritten.
    const std::uint64_t end = m_indexedEnd;
    std::size_t done = 0;
    while (done < m_pending.size()) {
        // pwrite may take just part of the buffer, hence the loop. An interrupted call is
        // repeated; other errors, or no progress, leave done short, which is handled below.
        const ssize_t n = pwrite(m_file.fd(), m_pending.data() + done, m_pending.size() - done,
                                 static_cast<off_t>(end + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    std::string error;
    if (done < m_pending.size() || !m_file.mapUpTo(end + done, &error)) {
        // A full disk: the records stay here, and the next flush writes them from the file's
        // last whole line on. Cut back, the file gives the room of the partial write back.
        if (ftruncate(m_file.fd(), static_cast<off_t>(end)) != 0) {
            // Then the partial write stays past the last whole line, where nothing reads, until
            // the next flush writes over it. The file's records stay where they are.
        }
        return;
    }
    // Starts count from the head of m_pending, which now lies at end in the file: a record at 120
    // in the buffer is at end + 120.
    for (const std::uint32_t start : m_pendingStarts)
        addFileRecord(end + start);
    m_indexedEnd = end + done;
    m_fileSize = m_indexedEnd;
    m_pending.clear();
    m_pendingStarts.clear();
    m_cursorIndex = static_cast<std::size_t>(-1);
}

// Checkpoint k belongs to record k * Stride. Its high bits choose the page and its low 13 bits the
// slot: k = 8195 is slot 3 of page 1. The entry holds the file number above bit 50 and the offset
// below it; the 14 bits left for the number are enough for MaxFiles.
RecordStore::Place RecordStore::checkpoint(std::size_t k) const {
    const std::uint64_t entry = m_checkpoints[k >> PageShift][k & (PageSize - 1)];
    return {static_cast<std::size_t>(entry >> FileShift),
            entry & ((std::uint64_t{1} << FileShift) - 1)};
}

// At the current file's offset.
void RecordStore::addCheckpoint(std::uint64_t offset) const {
    // Must run before m_fileRecords is raised, as the number comes from it. Pages are added one at
    // a time, in order, so the one needed is either there or the very next. After flush() has made
    // room it is there.
    const std::size_t k = m_fileRecords / Stride;
    if ((k >> PageShift) == m_checkpoints.size())
        m_checkpoints.emplace_back(new std::uint64_t[PageSize]);
    m_checkpoints[k >> PageShift][k & (PageSize - 1)] =
        (std::uint64_t{m_earlier.size()} << FileShift) | offset;
}

void RecordStore::addFileRecord(std::uint64_t offset) const {
    // The checkpoint comes first: if its page cannot be allocated, the count has not moved.
    if (m_fileRecords % Stride == 0) addCheckpoint(offset);
    ++m_fileRecords;
}

RecordStore::Span RecordStore::span(std::size_t file) const {
    if (file == m_earlier.size()) return {m_file.data(), m_indexedEnd, m_form, m_clean};
    EarlierFile& f = m_earlier[file];
    if (f.size > 0) mapEarlier(file);
    // An empty earlier file is never mapped and gets an empty string instead, since null means a
    // file that went away.
    return {f.gone ? nullptr : f.map ? f.map->data() : "", f.size, f.form, f.clean};
}

void RecordStore::mapEarlier(std::size_t file) const {
    EarlierFile& f = m_earlier[file];
    const auto known = std::find(m_mappedEarlier.begin(), m_mappedEarlier.end(), file);
    if (known != m_mappedEarlier.end()) {
        // Moves this file to the back, the most recently read end: reading 4 turns {4, 7, 9} into
        // {7, 9, 4}.
        std::rotate(known, known + 1, m_mappedEarlier.end());
        return;
    }
    if (f.gone) return;
    // Only the very file indexed: another under its name would misplace every record.
    const int fd = open(f.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    auto map = std::make_unique<MappedFile>();
    std::string error;
    if (fd < 0 || fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != f.identity[0] ||
        static_cast<std::uint64_t>(st.st_ino) != f.identity[1]) {
        if (fd >= 0) close(fd);
        // Not undone while the run lasts: the file is not looked for again, even if its name comes
        // back.
        f.gone = true;
        return;
    }
    if (!map->adopt(fd, &error, f.size) || !map->mapUpTo(f.size, &error)) {
        f.gone = true;
        return;
    }
    f.map = std::move(map);
    noteMapped(file);
}

void RecordStore::noteMapped(std::size_t file) const {
    if (m_mappedEarlier.size() >= MaxMappedFiles) {
        // The front is the file read longest ago. Just its mapping goes, and with it the views
        // into it; its table entry stays, so it can be opened again.
        m_earlier[m_mappedEarlier.front()].map.reset();
        m_mappedEarlier.erase(m_mappedEarlier.begin());
    }
    m_mappedEarlier.push_back(file);
}

RecordStore::Line RecordStore::parseAt(Place at, Place* next) const {
    for (;;) {
        const Span s = span(at.file);
        if (at.offset >= s.end) {
            // Past the end of the current file there is nothing more to read, so next stays at the
            // end. Past the end of an earlier file, reading goes on at the start of the following
            // one.
            if (at.file >= m_earlier.size()) {
                *next = {at.file, s.end};
                return {};
            }
            at = {at.file + 1, 0};
            continue;
        }
        if (!s.data) { // a file that went away: one empty record a byte
            *next = {at.file, at.offset + 1};
            return {};
        }
        // When every line is known to be a recording line, slicing is enough. Otherwise each line
        // is parsed again, so that lines skipped by the index are skipped here too and the numbers
        // agree.
        const bool recording = s.clean && s.form == RecordFileForm::Recording;
        // A record's line feed comes after its time, TAB and CR: no need to look there.
        const std::uint64_t from =
            recording ? std::min(at.offset + RecordTimeLength + 2, s.end) : at.offset;
        const auto* lf = static_cast<const char*>(
            std::memchr(s.data + from, '\n', static_cast<std::size_t>(s.end - from)));
        // Without a line feed the line runs to the end of the span. The next place is then one
        // past that end, which the check at the top of the loop takes as the end of the file.
        const std::uint64_t end = lf ? static_cast<std::uint64_t>(lf - s.data) : s.end;
        const std::string_view text(s.data + at.offset, static_cast<std::size_t>(end - at.offset));
        *next = {at.file, end + 1};
        if (recording) return sliceRecordingLine(text);
        if (const std::optional<FileRecord> r = parseRecordFileLine(text, s.form)) {
            Line l;
            static_cast<FileRecord&>(l) = *r;
            return l;
        }
        at.offset = end + 1; // not a record: skipped when indexed, so skipped here too
    }
}

// The time is read once and kept in the cursor record, with timeText cleared to mark it done, so
// asking again for the same file record costs no parsing. A time that cannot be read gives 0.
std::int64_t RecordStore::arrivalTime(std::size_t i) const {
    Line& l = line(i);
    if (l.timeText) {
        l.utcMs = parseRecordTime({l.timeText, RecordTimeLength}).value_or(0);
        l.timeText = nullptr;
    }
    return l.utcMs;
}

RecordStore::Line& RecordStore::pendingLine(std::size_t j) const {
    const std::size_t start = m_pendingStarts[j];
    // A line ends where the next one starts, or at the end of the buffer, and the 1 taken off
    // below is its line feed. With starts {0, 60} and 130 bytes waiting, the lines are 59 and 69
    // bytes long.
    const std::size_t end =
        j + 1 < m_pendingStarts.size() ? m_pendingStarts[j + 1] : m_pending.size();
    m_cursorRecord = sliceRecordingLine({m_pending.data() + start, end - start - 1});
    // m_cursorRecord is shared with fileLine() and has just been overwritten, so its index must no
    // longer match a file record.
    m_cursorIndex = static_cast<std::size_t>(-1);
    return m_cursorRecord;
}

RecordStore::Line& RecordStore::fileLine(std::size_t i) const {
    if (i == m_cursorIndex) return m_cursorRecord;
    std::size_t at;
    Place next;
    // Goes on from the cursor when the record is at most Stride ahead, else from the checkpoint at
    // or before it. For i = 37 that is checkpoint 2, record 32, then five more records. Either way
    // at most 16 records are read.
    if (m_cursorIndex != static_cast<std::size_t>(-1) && i > m_cursorIndex &&
        i - m_cursorIndex <= Stride) {
        at = m_cursorIndex;
        next = m_cursorNext;
    } else {
        at = i - i % Stride;
        m_cursorRecord = parseAt(checkpoint(i / Stride), &next);
    }
    while (at < i) {
        // The place is passed by value, so next can be both input and output.
        m_cursorRecord = parseAt(next, &next);
        ++at;
    }
    m_cursorIndex = i;
    m_cursorNext = next;
    return m_cursorRecord;
}

namespace {

// path open for reading, a regular file. False with the reason.
bool openReadable(const std::string& path, int* fd, struct stat* st, std::string* error) {
    *fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (*fd < 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    // The check is made on the open descriptor, so it concerns the very file that will be read,
    // whatever its name points to by now.
    if (fstat(*fd, st) != 0 || !S_ISREG(st->st_mode)) {
        if (error) *error = S_ISDIR(st->st_mode) ? "Is a directory" : "Not a regular file";
        close(*fd);
        return false;
    }
    return true;
}

} // namespace

bool RecordStore::openFile(const std::string& path, std::string* error) {
    return openFiles({path}, error);
}

bool RecordStore::openFiles(const std::vector<std::string>& paths, std::string* error) {
    if (paths.size() > MaxFiles) {
        if (error) *error = "more than " + std::to_string(MaxFiles) + " files";
        return false;
    }
    std::vector<std::string> unreadable;
    std::string first;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        int fd;
        struct stat st {};
        std::string why;
        if (!openReadable(paths[i], &fd, &st, &why)) {
            if (first.empty()) first = why;
            unreadable.push_back(paths[i] + ": " + why);
            continue;
        }
        // What the store held is let go only once a file has been opened, so a list with nothing
        // readable leaves it as it was. A failure in takeFile() comes later and leaves the store
        // empty.
        clear();
        if (!takeFile(fd, st, paths[i], error)) {
            clear();
            return false;
        }
        m_opened = true;
        // Gathered in a local list until here, because clear() empties the member. Files queued
        // below are not opened yet; those that fail are reported by takeNextFile().
        m_unreadable = std::move(unreadable);
        for (std::size_t j = i + 1; j < paths.size(); ++j)
            addFile(paths[j]);
        return true;
    }
    if (error) *error = paths.empty() ? "no file" : first;
    return false;
}

bool RecordStore::takeFile(int fd, const struct stat& st, const std::string& path,
                           std::string* error) {
    // The fields first describe an empty file. If adopting or mapping fails, takeNextFile() can
    // then go on from a current file that holds nothing.
    m_path = path;
    m_identity[0] = static_cast<std::uint64_t>(st.st_dev);
    m_identity[1] = static_cast<std::uint64_t>(st.st_ino);
    m_fileSize = 0;
    m_indexedEnd = 0;
    m_clean = true;
    m_nameLeft = false;
    m_form = RecordFileForm::Recording;
    m_formKnown = true;
    if (!m_file.adopt(fd, error)) return false;
    m_fileSize = static_cast<std::uint64_t>(st.st_size);
    if (!m_file.mapUpTo(m_fileSize, error)) {
        m_file.reset();
        m_fileSize = 0;
        return false;
    }
    const std::size_t sample =
        static_cast<std::size_t>(std::min<std::uint64_t>(m_fileSize, FormSample));
    m_form = detectRecordFileForm({m_file.data(), sample});
    // The form counts as known only when the sample holds a whole line. Until then indexCurrent()
    // tries again as the file grows.
    m_formKnown = sample > 0 && std::memchr(m_file.data(), '\n', sample) != nullptr;
    return true;
}

bool RecordStore::addFile(const std::string& path) {
    if (!m_opened || fileCount() >= MaxFiles) return false;
    struct stat st {};
    // A file that cannot be looked at is queued with size 0; its failure is reported when its turn
    // comes. The size is kept in the queue so that the same amount is later taken off
    // m_queuedBytes, even if the file has grown.
    const std::uint64_t size =
        stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    m_queued.emplace_back(path, size);
    m_queuedBytes += size;
    return true;
}

std::size_t RecordStore::fileCount() const {
    return m_earlier.size() + (m_opened ? 1 : 0) + m_queued.size();
}

void RecordStore::takeNextFile() {
    while (!m_queued.empty()) {
        // A copy, since the entry is erased on the next line.
        const auto [path, size] = m_queued.front();
        m_queued.erase(m_queued.begin());
        m_queuedBytes -= size;
        int fd;
        struct stat st {};
        std::string why;
        // The next file is opened before the current one is finished. If nothing queued can be
        // opened, the current file stays current and can still be followed.
        if (!openReadable(path, &fd, &st, &why)) {
            m_unreadable.push_back(path + ": " + why);
            continue;
        }
        // What the current file holds now is all it will: read it to its end.
        if (const std::int64_t now = m_file.fileSize();
            now > 0 && static_cast<std::uint64_t>(now) > m_fileSize)
            m_fileSize = static_cast<std::uint64_t>(now);
        if (!m_file.mapUpTo(m_fileSize, &why)) m_fileSize = m_file.mapped();
        indexCurrent(std::numeric_limits<std::uint64_t>::max());
        if (m_indexedEnd < m_fileSize) {
            const std::string_view rest(m_file.data() + m_indexedEnd,
                                        static_cast<std::size_t>(m_fileSize - m_indexedEnd));
            if (!m_formKnown) m_form = detectRecordFileForm(rest.substr(0, FormSample));
            if (parseRecordFileLine(rest, m_form)) {
                addFileRecord(m_indexedEnd);
                m_count = m_fileRecords;
            } else {
                // Clearing m_clean makes parseAt() parse this file's lines instead of slicing
                // them, so this one is passed over when reading.
                ++m_skipped;
                m_clean = false;
            }
        }
        EarlierFile done;
        done.path = m_path;
        done.identity[0] = m_identity[0];
        done.identity[1] = m_identity[1];
        done.size = m_fileSize;
        done.form = m_form;
        done.clean = m_clean;
        // Moving the finished file into the table raises m_earlier.size(), the number that
        // checkpoints of the next file will carry.
        m_earlier.push_back(std::move(done));
        m_earlierBytes += m_fileSize;
        m_currentFirst = m_fileRecords;
        // Opened again when read, mapped to its size only: a finished file needs no room to grow.
        m_file.reset();
        // The cursor record may hold views into the mapping just let go.
        m_cursorIndex = static_cast<std::size_t>(-1);
        if (!takeFile(fd, st, path, &why)) {
            m_unreadable.push_back(path + ": " + why);
            continue;
        }
        return;
    }
}

RecordStore::FileChange RecordStore::checkFile() {
    if (!m_opened) return FileChange::None;
    const std::int64_t size = m_file.fileSize();
    // A cut is looked for before anything else, since the index must not reach past the file's
    // end. A negative size means it could not be learned, and counts as neither cut nor growth.
    if (size >= 0 && (static_cast<std::uint64_t>(size) < m_fileSize || m_file.wasCut())) {
        const auto now = static_cast<std::uint64_t>(size);
        m_file.cutTo(now);
        m_fileSize = now;
        // A cut in the part not yet indexed loses no record.
        if (now < m_indexedEnd) dropPast(now);
        return FileChange::Cut;
    }
    if (!m_nameLeft) {
        struct stat st {};
        if (stat(m_path.c_str(), &st) != 0) {
            m_nameLeft = true;
            return FileChange::Removed;
        }
        if (static_cast<std::uint64_t>(st.st_dev) != m_identity[0] ||
            static_cast<std::uint64_t>(st.st_ino) != m_identity[1]) {
            // A lost name is reported once. Later calls skip the look at the name and go on
            // following the open file, so growth that came along with it shows at the next call.
            m_nameLeft = true;
            return FileChange::Replaced;
        }
    }
    if (size > 0 && static_cast<std::uint64_t>(size) > m_fileSize) {
        m_fileSize = static_cast<std::uint64_t>(size);
        return FileChange::Grew;
    }
    return FileChange::None;
}

// Keeps the records whose lines end before size in the current file.
void RecordStore::dropPast(std::uint64_t size) {
    const std::size_t file = m_earlier.size();
    std::size_t keep = m_currentFirst;
    std::uint64_t at = 0;
    if (m_fileRecords > m_currentFirst) {
        // The last checkpoint in this file at or before size, then line by line.
        std::size_t lo = (m_currentFirst + Stride - 1) / Stride, hi = (m_fileRecords - 1) / Stride;
        // The range starts at the first checkpoint inside this file: with 20 records before it,
        // that is 35 / 16 = 2, as checkpoint 1 belongs to an earlier file. If none lies before
        // size, the walk starts at offset 0 with the first record of the file.
        if (lo <= hi && checkpoint(lo).offset < size) {
            while (lo < hi) {
                // Rounded up so that lo = mid always moves on: with lo 2 and hi 3, rounding down
                // would give 2 again and never end.
                const std::size_t mid = (lo + hi + 1) / 2;
                if (checkpoint(mid).offset < size)
                    lo = mid;
                else
                    hi = mid - 1;
            }
            at = checkpoint(lo).offset;
            keep = lo * Stride;
        }
    }
    m_indexedEnd = size; // no reading past it
    std::uint64_t end = at;
    while (keep < m_fileRecords && at < size) {
        Place next;
        parseAt({file, at}, &next);
        // A line that lost its line feed runs to size, so its next place is size + 1 and it is
        // dropped. With size 1000, a line feed at 999 gives 1000 and the record is kept.
        if (next.offset > size) break;
        ++keep;
        at = next.offset;
        end = next.offset;
    }
    m_fileRecords = keep;
    m_count = keep;
    m_indexedEnd = end;
    // Drops the pages no longer needed, as addCheckpoint() expects the page count to match the
    // records. 131072 records need one page and 131073 need two.
    m_checkpoints.resize(keep == 0 ? 0 : ((keep - 1) / Stride >> PageShift) + 1);
    m_cursorIndex = static_cast<std::size_t>(-1);
}

std::size_t RecordStore::indexMore(std::uint64_t maxBytes) {
    if (!m_opened) return 0;
    const std::size_t before = m_fileRecords;
    std::uint64_t left = maxBytes;
    for (;;) {
        // indexCurrent() finishes the line it is in and may read more than asked: with 100 left
        // and lines of 60 bytes it reads 120. The min stops left from wrapping below zero.
        left -= std::min(left, indexCurrent(left));
        if (m_queued.empty() || left == 0 || !currentIndexedAll()) break;
        takeNextFile();
    }
    return m_fileRecords - before;
}

std::uint64_t RecordStore::indexCurrent(std::uint64_t maxBytes) {
    if (m_indexedEnd >= m_fileSize) return 0;
    std::string error;
    if (!m_file.mapUpTo(m_fileSize, &error)) return 0;
    const char* data = m_file.data();
    if (!m_formKnown) {
        const std::size_t sample =
            static_cast<std::size_t>(std::min<std::uint64_t>(m_fileSize, FormSample));
        if (!std::memchr(data, '\n', sample)) return 0;
        m_form = detectRecordFileForm({data, sample});
        m_formKnown = true;
    }
    const std::uint64_t start = m_indexedEnd;
    // A limit above the file's size means no limit, and testing it first keeps the sum from
    // overflowing when takeNextFile() passes the greatest value.
    const std::uint64_t stop = maxBytes > m_fileSize ? m_fileSize : m_indexedEnd + maxBytes;
    std::uint64_t at = m_indexedEnd;
    while (at < m_fileSize && at < stop) {
        const auto* lf = static_cast<const char*>(
            std::memchr(data + at, '\n', static_cast<std::size_t>(m_fileSize - at)));
        if (!lf) break; // a line still being written
        const auto end = static_cast<std::uint64_t>(lf - data);
        if (parseRecordFileLine({data + at, static_cast<std::size_t>(end - at)}, m_form)) {
            addFileRecord(at); // may throw: what was indexed before stays
            m_count = m_fileRecords;
        } else {
            ++m_skipped;
            m_clean = false;
        }
        at = end + 1;
        // Moved on after each line, so an exception leaves the index, the count and this offset
        // agreeing, and the next call resumes at the line that failed.
        m_indexedEnd = at;
    }
    return m_indexedEnd - start;
}

bool RecordStore::indexedAll() const {
    return m_queued.empty() && currentIndexedAll();
}

bool RecordStore::currentIndexedAll() const {
    if (m_indexedEnd >= m_fileSize) return true;
    // Whatever is left holds no line feed: an unfinished line.
    return !std::memchr(
        m_file.data() + m_indexedEnd, '\n',
        static_cast<std::size_t>(std::min(m_fileSize, m_file.mapped()) - m_indexedEnd));
}

void RecordStore::clear() {
    m_file.reset();
    m_opened = false;
    m_path.clear();
    // Form, m_formKnown and m_clean go back to what a live store needs: its lines are all
    // recording lines, which parseAt() then slices without parsing.
    m_form = RecordFileForm::Recording;
    m_formKnown = true;
    m_nameLeft = false;
    m_fileSize = 0;
    m_indexedEnd = 0;
    m_skipped = 0;
    m_clean = true;
    m_fileRecords = 0;
    m_checkpoints.clear();
    m_checkpoints.shrink_to_fit();
    m_mappedEarlier.clear();
    m_earlier.clear();
    m_earlier.shrink_to_fit();
    m_queued.clear();
    m_queued.shrink_to_fit();
    m_unreadable.clear();
    m_earlierBytes = 0;
    m_queuedBytes = 0;
    m_currentFirst = 0;
    // Swapping with an empty vector gives the memory back, which clear() need not do. It also
    // brings the capacity to 0, on which append() makes its large reserve again.
    std::vector<char>().swap(m_pending);
    std::vector<std::uint32_t>().swap(m_pendingStarts);
    m_flushDue = false;
    m_count = 0;
    m_cursorIndex = static_cast<std::size_t>(-1);
}

std::size_t RecordStore::memoryBytes() const {
    // A page is 8192 entries of 8 bytes, 64 KiB, and serves 131072 records: half a byte each.
    // Capacities are counted rather than sizes, as that is what is allocated.
    return m_checkpoints.size() * PageSize * sizeof(std::uint64_t) + m_pending.capacity() +
           m_pendingStarts.capacity() * sizeof(std::uint32_t) +
           m_earlier.capacity() * sizeof(EarlierFile) +
           m_queued.capacity() * sizeof(m_queued.front());
}
