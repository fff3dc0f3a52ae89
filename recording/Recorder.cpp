#include "recording/Recorder.h"

#include "recording/RecordingFile.h"
#include "recording/RecordingLine.h"
#include "recording/RecordingNames.h"
#include "recording/RecordingSchedule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

qint64 clockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

// The queue holds records in buffers of this size, reserved whole and used again, so an
// append never waits for a big buffer to be copied into a bigger one.
constexpr std::size_t ItemBytes = RecordingSchedule::BatchBytes;
constexpr std::size_t ItemCapacity = ItemBytes + MaxRecordingLineLength;
constexpr std::size_t KeptBuffers = 4;

} // namespace

struct Recorder::Private {
    enum class Kind { Lines, EndFile, Continue };
    struct Item {
        Kind kind = Kind::Lines;
        std::string bytes; // Lines: whole lines, ready to write
        qint64 lines = 0;
        qint64 firstUtcMs = 0;           // Lines: names a new file
        QString path;                    // Continue
        std::unique_ptr<QLockFile> lock; // Continue
    };
    struct Outcome {
        bool ok = true;
        QString reason;
    };

    Private(Recorder* owner, const RecorderOptions& options)
        : q(owner), schedule(options.syncIntervalMs, options.retryIntervalMs),
          folder(options.folder.isEmpty() ? defaultFolder() : options.folder) {}

    void run();
    void pushMarker(Item item);
    Outcome pass(std::deque<Item>& work, bool wantSync, const QString& folderForNew);
    bool open(qint64 firstUtcMs, const QString& folderForNew, QString& reason);
    bool create(qint64 firstUtcMs, const QString& folderForNew, QString& reason);
    QLockFile::LockError takeLock(const QString& recording, QString& reason);
    bool endFile(QString& reason);
    void loseFile();

    Recorder* const q;

    // Shared with the calling threads, under mutex.
    mutable std::mutex mutex;
    std::condition_variable wake; // to the writer
    std::condition_variable done; // from the writer, after each pass
    std::deque<Item> queue;
    int markers = 0;                 // items in queue that are not Lines
    std::vector<std::string> spares; // empty buffers of ItemCapacity, ready for the queue
    RecordingSchedule schedule;
    QString folder;
    bool enabled = true;
    bool stopping = false;
    bool busy = false; // the writer holds work taken from the queue
    quint64 flushWanted = 0;
    quint64 flushDone = 0;
    bool lastPassOk = true;
    RecordingStatus status;

    // The writer thread's own.
    RecordingFile file;
    QString path; // the current recording; kept while its file must be made again
    std::unique_ptr<QLockFile> lock;
    bool dirty = false; // written since the last sync
    std::vector<std::string> recycled;

    std::thread thread;
};

void Recorder::Private::pushMarker(Item item) {
    queue.push_back(std::move(item));
    ++markers;
}

void Recorder::Private::run() {
    std::unique_lock<std::mutex> guard(mutex);
    for (;;) {
        const qint64 now = clockMs();
        const bool flushing = flushDone != flushWanted;
        const bool due =
            flushing || (markers > 0 && !schedule.isPaused()) || now >= schedule.wakeAt();
        if (!due) {
            if (stopping) return;
            const qint64 at = schedule.wakeAt();
            if (at == RecordingSchedule::Never)
                wake.wait(guard);
            else
                wake.wait_until(guard, Clock::time_point(std::chrono::milliseconds(at)));
            continue;
        }
        const quint64 ticket = flushWanted;
        const bool wantSync = flushing || schedule.isPaused() || now >= schedule.syncAt();
        std::deque<Item> work;
        work.swap(queue);
        const bool lines = std::any_of(work.begin(), work.end(),
                                       [](const Item& item) { return item.kind == Kind::Lines; });
        markers = 0;
        schedule.taken();
        const QString folderForNew = folder;
        busy = true;
        guard.unlock();

        const Outcome outcome = pass(work, wantSync, folderForNew);
        RecordingStatus reported;
        if (!outcome.ok)
            reported = {RecordingStatus::State::Paused, path, outcome.reason};
        else if (file.isOpen())
            reported = {RecordingStatus::State::Recording, path, {}};

        guard.lock();
        while (!work.empty()) { // ahead of what came meanwhile
            if (work.back().kind != Kind::Lines) ++markers;
            queue.push_front(std::move(work.back()));
            work.pop_back();
        }
        while (!recycled.empty()) {
            if (spares.size() < KeptBuffers) spares.push_back(std::move(recycled.back()));
            recycled.pop_back();
        }
        if (outcome.ok) {
            schedule.written();
            if (lines) schedule.streaming(clockMs());
            if (!dirty) schedule.synced();
        } else {
            schedule.failed(clockMs());
        }
        lastPassOk = outcome.ok;
        const bool changed = reported != status;
        status = reported;
        if (changed) { // reported before flush() and waitIdle() return
            guard.unlock();
            Q_EMIT q->statusChanged(reported);
            guard.lock();
        }
        busy = false;
        if (flushing) flushDone = ticket;
        done.notify_all();
    }
}

Recorder::Private::Outcome Recorder::Private::pass(std::deque<Item>& work, bool wantSync,
                                                   const QString& folderForNew) {
    QString reason;
    const auto fail = [&] { return Outcome{false, reason}; };
    // Records written before a failure still get to the disk.
    const auto failAfterSync = [&] {
        if (dirty && file.sync()) dirty = false;
        return fail();
    };
    // A file to open again (it was removed, or a recovered one would not open) before more
    // goes into it.
    if (!file.isOpen() && !path.isEmpty() && (work.empty() || work.front().kind == Kind::Lines) &&
        !open(0, folderForNew, reason))
        return fail();
    while (!work.empty()) {
        Item& item = work.front();
        switch (item.kind) {
        case Kind::Lines:
            for (bool again = false;; again = true) {
                if (!file.isOpen() && !open(item.firstUtcMs, folderForNew, reason)) return fail();
                if (!file.append(item.bytes.data(), item.bytes.size())) {
                    reason = file.errorString();
                    return failAfterSync();
                }
                if (!file.isRemoved()) break;
                // Written where nobody will find it: into the file made again instead.
                loseFile();
                if (again) {
                    reason = qt_error_string(ENOENT);
                    return fail();
                }
            }
            dirty = true;
            if (item.bytes.capacity() >= ItemCapacity && recycled.size() < KeptBuffers) {
                item.bytes.clear();
                recycled.push_back(std::move(item.bytes));
            }
            work.pop_front();
            break;
        case Kind::EndFile:
            if (!endFile(reason)) return fail();
            work.pop_front();
            break;
        case Kind::Continue:
            if (!endFile(reason)) return fail();
            path = item.path;
            lock = std::move(item.lock);
            work.pop_front();
            if (!open(0, folderForNew, reason)) return fail();
            break;
        }
    }
    if (wantSync && dirty) {
        if (!file.sync()) {
            reason = file.errorString();
            return fail();
        }
        dirty = false;
    }
    return {};
}

bool Recorder::Private::open(qint64 firstUtcMs, const QString& folderForNew, QString& reason) {
    if (path.isEmpty()) return create(firstUtcMs, folderForNew, reason);
    QDir().mkpath(QFileInfo(path).absolutePath()); // the open below gives the reason
    if (!file.open(path)) {
        reason = file.errorString();
        return false;
    }
    if (!lock && takeLock(path, reason) != QLockFile::NoError) {
        file.close();
        return false;
    }
    return true;
}

bool Recorder::Private::create(qint64 firstUtcMs, const QString& folderForNew, QString& reason) {
    QDir().mkpath(folderForNew); // the create below gives the reason
    const QDir dir(folderForNew);
    for (int copy = 1; copy <= 9999; ++copy) {
        const QString candidate = dir.filePath(recordingFileName(firstUtcMs, copy));
        if (QFileInfo::exists(lockFileOf(candidate))) continue;
        if (!file.create(candidate)) {
            if (file.errorCode() == EEXIST) continue;
            reason = file.errorString();
            return false;
        }
        const QLockFile::LockError error = takeLock(candidate, reason);
        if (error == QLockFile::NoError) {
            path = candidate;
            return true;
        }
        file.close();
        QFile::remove(candidate);
        if (error != QLockFile::LockFailedError) return false;
    }
    reason = QStringLiteral("No free file name in ") + folderForNew;
    return false;
}

QLockFile::LockError Recorder::Private::takeLock(const QString& recording, QString& reason) {
    auto taken = std::make_unique<QLockFile>(lockFileOf(recording));
    taken->setStaleLockTime(0); // held for days: only the owner's death frees it
    if (!taken->tryLock(0)) {
        reason = taken->error() == QLockFile::LockFailedError
                     ? QStringLiteral("In use by another program: ") + recording
                     : QStringLiteral("Cannot write the lock file ") + lockFileOf(recording);
        return taken->error();
    }
    lock = std::move(taken);
    return QLockFile::NoError;
}

bool Recorder::Private::endFile(QString& reason) {
    if (file.isOpen() && dirty && !file.sync()) {
        reason = file.errorString();
        return false;
    }
    file.close();
    dirty = false;
    lock.reset();
    path.clear();
    return true;
}

void Recorder::Private::loseFile() {
    file.close();
    dirty = false;
    lock.reset();
}

Recorder::Recorder(const RecorderOptions& options, QObject* parent)
    : QObject(parent), m_d(std::make_unique<Private>(this, options)) {
    m_d->thread = std::thread([this] { m_d->run(); });
}

Recorder::~Recorder() {
    close();
    {
        const std::lock_guard<std::mutex> guard(m_d->mutex);
        m_d->stopping = true;
    }
    m_d->wake.notify_one();
    m_d->thread.join();
}

QString Recorder::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QLatin1String("/nivrec/recordings");
}

void Recorder::append(qint64 utcMs, std::string_view fullLine) {
    if (fullLine.size() > MaxRecordLineLength) return;
    Private& d = *m_d;
    const qint64 now = clockMs();
    bool wake = false;
    {
        const std::lock_guard<std::mutex> guard(d.mutex);
        if (!d.enabled) return;
        if (d.queue.empty() || d.queue.back().kind != Private::Kind::Lines ||
            d.queue.back().bytes.size() >= ItemBytes) {
            d.queue.emplace_back();
            Private::Item& fresh = d.queue.back();
            if (d.spares.empty()) {
                fresh.bytes.reserve(ItemCapacity);
            } else {
                fresh.bytes = std::move(d.spares.back());
                d.spares.pop_back();
            }
            fresh.firstUtcMs = utcMs;
        }
        Private::Item& item = d.queue.back();
        const std::size_t at = item.bytes.size();
        const std::size_t length = recordingLineLength(fullLine.size());
        item.bytes.resize(at + length);
        writeRecordingLine(utcMs, fullLine, item.bytes.data() + at);
        ++item.lines;
        wake = d.schedule.queued(now, length);
    }
    if (wake) d.wake.notify_one();
}

void Recorder::rotate() {
    {
        const std::lock_guard<std::mutex> guard(m_d->mutex);
        m_d->pushMarker({Private::Kind::EndFile, {}, 0, 0, {}, {}});
    }
    m_d->wake.notify_one();
}

bool Recorder::close() {
    rotate();
    return flush();
}

void Recorder::setEnabled(bool on) {
    {
        const std::lock_guard<std::mutex> guard(m_d->mutex);
        if (m_d->enabled == on) return;
        m_d->enabled = on;
        if (!on) m_d->pushMarker({Private::Kind::EndFile, {}, 0, 0, {}, {}});
    }
    m_d->wake.notify_one();
}

bool Recorder::isEnabled() const {
    const std::lock_guard<std::mutex> guard(m_d->mutex);
    return m_d->enabled;
}

void Recorder::setFolder(const QString& folder) {
    const std::lock_guard<std::mutex> guard(m_d->mutex);
    m_d->folder = folder.isEmpty() ? defaultFolder() : folder;
}

QString Recorder::folder() const {
    const std::lock_guard<std::mutex> guard(m_d->mutex);
    return m_d->folder;
}

void Recorder::setSyncInterval(int ms) {
    {
        const std::lock_guard<std::mutex> guard(m_d->mutex);
        m_d->schedule.setSyncInterval(ms);
    }
    m_d->wake.notify_one();
}

int Recorder::syncInterval() const {
    const std::lock_guard<std::mutex> guard(m_d->mutex);
    return static_cast<int>(m_d->schedule.syncInterval());
}

bool Recorder::resume(RecoveredFile file) {
    if (!file.isValid()) return false;
    {
        const std::lock_guard<std::mutex> guard(m_d->mutex);
        if (!m_d->enabled) return false;
        m_d->pushMarker({Private::Kind::Continue, {}, 0, 0, file.m_path, std::move(file.m_lock)});
    }
    m_d->wake.notify_one();
    return true;
}

RecordingStatus Recorder::status() const {
    const std::lock_guard<std::mutex> guard(m_d->mutex);
    return m_d->status;
}

bool Recorder::flush() {
    Private& d = *m_d;
    std::unique_lock<std::mutex> guard(d.mutex);
    const quint64 ticket = ++d.flushWanted;
    d.wake.notify_one();
    d.done.wait(guard, [&] { return d.flushDone >= ticket; });
    return d.lastPassOk && d.queue.empty();
}

bool Recorder::waitIdle(int timeoutMs) {
    Private& d = *m_d;
    std::unique_lock<std::mutex> guard(d.mutex);
    return d.done.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
        return d.queue.empty() && !d.busy && !d.schedule.isPaused() &&
               d.schedule.syncAt() == RecordingSchedule::Never;
    });
}
