#include "recording/Recovery.h"

#include "recording/RecordingLine.h"
#include "recording/RecordingNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

RecoveredFile::RecoveredFile() = default;
RecoveredFile::RecoveredFile(RecoveredFile&&) noexcept = default;
RecoveredFile& RecoveredFile::operator=(RecoveredFile&&) noexcept = default;
RecoveredFile::~RecoveredFile() = default;

RecoveredFile::RecoveredFile(QString path, std::unique_ptr<QLockFile> lock)
    : m_path(std::move(path)), m_lock(std::move(lock)) {}

RecoveredFile findRecoverable(const QString& folder, const QString& port) {
    struct Candidate {
        std::int64_t key;
        QString name;
    };
    std::vector<Candidate> candidates;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("nivrec-*.txt")}, QDir::Files)) {
        if (!isRecordingOf(name, port)) continue;
        // Without a whole line yet it was begun last.
        Candidate c{std::numeric_limits<std::int64_t>::max(), name};
        recordingOrderKey(dir.filePath(name), &c.key);
        candidates.push_back(c);
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return recordedBefore(b.key, b.name, a.key, a.name); // newest first
    });
    for (const Candidate& c : candidates) {
        const QString path = dir.filePath(c.name);
        // Closed cleanly: what came after it was recorded in order, and an older file left
        // locked behind it (a lock its folder would not let go) is no run's last.
        if (!QFileInfo::exists(lockFileOf(path))) return {};
        auto lock = std::make_unique<QLockFile>(lockFileOf(path));
        lock->setStaleLockTime(0); // only a program that is gone lets its lock go
        if (lock->tryLock(0)) return RecoveredFile(path, std::move(lock));
        // Held by a program that runs: this port's current recording, or an earlier
        // version's file another window went on in; only the latter lets an older one be ours.
        if (!parseRecordingFileName(c.name)->port.isEmpty()) return {};
    }
    return {};
}

namespace {

constexpr std::size_t LongestLine = MaxRecordingLineLength;

// line: one line without its line feed.
bool deliver(std::string_view line, const std::function<void(qint64, std::string_view)>& onRecord) {
    const std::optional<RecordingLine> record = parseRecordingLine(line);
    if (!record) return false;
    onRecord(record->utcMs, record->fullLine);
    return true;
}

} // namespace

RecoveryResult recover(const RecoveredFile& file,
                       const std::function<void(qint64, std::string_view)>& onRecord) {
    RecoveryResult result;
    QFile f(file.path());
    if (!file.isValid() || !f.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        result.error = file.isValid() ? f.errorString() : QStringLiteral("No recording");
        return result;
    }
    constexpr std::size_t Chunk = std::size_t{1} << 20;
    const std::size_t capacity = Chunk + LongestLine;
    std::unique_ptr<char[]> buffer(new char[capacity]);
    std::size_t have = 0;  // bytes in buffer
    qint64 bufferAt = 0;   // the file offset of buffer[0]
    qint64 lineEnd = 0;    // the file offset after the last line feed
    bool overlong = false; // the line under way is already too long to be a record
    for (;;) {
        const qint64 got = f.read(buffer.get() + have, static_cast<qint64>(capacity - have));
        if (got < 0) {
            result.error = f.errorString();
            return result;
        }
        have += static_cast<std::size_t>(got);
        std::size_t start = 0;
        while (const void* found = std::memchr(buffer.get() + start, '\n', have - start)) {
            const auto end =
                static_cast<std::size_t>(static_cast<const char*>(found) - buffer.get());
            if (!overlong && deliver({buffer.get() + start, end - start}, onRecord))
                ++result.restored;
            else
                ++result.skipped;
            overlong = false;
            start = end + 1;
            lineEnd = bufferAt + static_cast<qint64>(start);
        }
        if (got == 0) break;
        const std::size_t rest = have - start;
        if (overlong || rest > LongestLine) {
            overlong = true;
            bufferAt += static_cast<qint64>(have);
            have = 0;
        } else {
            std::memmove(buffer.get(), buffer.get() + start, rest);
            bufferAt += static_cast<qint64>(start);
            have = rest;
        }
    }
    const qint64 size = bufferAt + static_cast<qint64>(have);
    if (size > lineEnd) {
        if (!f.resize(lineEnd)) {
            result.error = f.errorString();
            return result;
        }
        result.cutBytes = size - lineEnd;
    }
    return result;
}
