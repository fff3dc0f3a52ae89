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
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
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

constexpr qint64 Unknown = std::numeric_limits<qint64>::min();

std::int64_t systemFreeSpace(const QString& folder) {
    const QStorageInfo storage(folder);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

// The arrival time of the recording line at line (the recorder wrote it, so it is well formed).
qint64 lineTime(const char* line) {
    return parseRecordTime(std::string_view(line, RecordTimeLength)).value_or(Unknown);
}

// Whether files can be made and removed in folder; why not in *reason.
bool canChange(const QString& folder, QString* reason) {
    if (::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) == 0)
        return true;
    *reason = qt_error_string(errno);
    return false;
}

// Lets go of a lock. One whose file went (with its folder) is given an empty file to remove
// first, so that letting it go says nothing: QLockFile warns when it finds none.
void release(std::unique_ptr<QLockFile>& lock) {
    const QString name = lock->fileName();
    if (!QFileInfo::exists(name)) {
        QFile stand(name);
        if (stand.open(QIODevice::WriteOnly)) stand.close();
    }
    lock.reset();
}

// The length of the line at data, its line feed included.
std::size_t lineLength(const char* data, std::size_t size) {
    const void* lf = std::memchr(data, '\n', size);
    return lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1 : size;
}

} // namespace

struct Recorder::Private {
    enum class Kind { Lines, EndFile, Continue, Port };
    struct Item {
        Kind kind = Kind::Lines;
        std::string bytes;               // Lines: whole lines, ready to write
        std::size_t done = 0;            // Lines: the bytes already in their files
        qint64 latestUtcMs = Unknown;    // Lines: the latest arrival among them
        QString path;                    // Continue: the file; Port: the port
        std::unique_ptr<QLockFile> lock; // Continue
    };
    struct Outcome {
        bool ok = true;
        QString reason;
        std::uint64_t written = 0; // bytes that reached files
    };
    // Where and how new files are made, as the calling threads last set it.
    struct Plan {
        QString folder;
        RecordingRotation rotation;
    };

    Private(Recorder* owner, const RecorderOptions& options)
        : q(owner), schedule(options.syncIntervalMs, options.retryIntervalMs),
          folder(options.folder.isEmpty() ? defaultFolder() : options.folder), port(options.port),
          rotation(options.rotation),
          freeSpace(options.freeSpace ? options.freeSpace : systemFreeSpace),
          spaceCheckInterval(std::max(options.spaceCheckIntervalMs, 0)),
          spaceGuard(options.freeSpaceFloor), filePort(options.port),
          fileRotation(options.rotation) {}

    void run();
    void pushMarker(Item item);
    Outcome pass(std::deque<Item>& work, bool wantSync, const Plan& plan);
    void report(const RecordingStatus& reported);
    bool writeLines(const char* data, std::size_t size, const Plan& plan, QString& reason);
    std::size_t portion(const Item& item);
    void follow(const RecordingRotation& rotation);
    void checkSpace(qint64 now, const QString& folderForNew);
    bool open(qint64 firstUtcMs, const Plan& plan, QString& reason);
    bool create(qint64 firstUtcMs, const Plan& plan, QString& reason);
    QLockFile::LockError takeLock(const QString& recording, QString& reason);
    bool endFile(QString& reason);
    void loseFile();
    void letGoOfLock();
    void retryLeftLocks();
    // The open recording lost its name: it is given up, and records go on in a new file.
    void dropRemoved();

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
    QString port;
    RecordingRotation rotation;
    bool enabled = true;
    bool stopping = false;
    bool busy = false; // the writer holds work taken from the queue
    quint64 flushWanted = 0;
    quint64 flushDone = 0;
    bool lastPassOk = true;
    RecordingStatus status;

    // The writer thread's own.
    const std::function<std::int64_t(const QString&)> freeSpace;
    const qint64 spaceCheckInterval;
    FreeSpaceGuard spaceGuard;
    qint64 spaceCheckAt = 0;
    QString spaceWarning;
    RecordingFile file;
    QString path; // the current recording; kept while its file must be made again
    std::unique_ptr<QLockFile> lock;
    // Locks of ended files that could not be removed yet (their folder cannot be written).
    std::vector<std::unique_ptr<QLockFile>> leftLocks;
    std::set<QString> madeNames; // every file begun or continued: none is made twice
    bool dirty = false;          // written since the last sync
    QString filePort;            // names new files: the port of the records the writer has reached
    RecordingRotation fileRotation;  // what fileEndsAt was reckoned by
    qint64 fileStartUtcMs = Unknown; // the first record this writer put into the file
    qint64 fileEndsAt = RecordingRotation::Never;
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
        const Plan plan{folder, rotation};
        busy = true;
        guard.unlock();

        const Outcome outcome = pass(work, wantSync, plan);
        retryLeftLocks();
        const qint64 passed = clockMs();
        if (outcome.written > 0) spaceGuard.written(passed, outcome.written);
        if (lines) checkSpace(passed, plan.folder);
        RecordingStatus reported;
        if (!outcome.ok)
            reported = {RecordingStatus::State::Paused, path, outcome.reason, {}};
        else if (file.isOpen())
            reported = {RecordingStatus::State::Recording, path, {}, {}};
        reported.warning = spaceWarning;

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
                                                   const Plan& plan) {
    QString reason;
    std::uint64_t written = 0;
    bool rotated = false;
    const auto fail = [&] { return Outcome{false, reason, written}; };
    // Records written before a failure still get to the disk.
    const auto failAfterSync = [&] {
        if (dirty && file.sync()) dirty = false;
        return fail();
    };
    follow(plan.rotation);
    // A file to open again (it was removed, or a recovered one would not open) before more
    // goes into it.
    if (!file.isOpen() && !path.isEmpty() && (work.empty() || work.front().kind == Kind::Lines) &&
        !open(0, plan, reason))
        return fail();
    while (!work.empty()) {
        Item& item = work.front();
        switch (item.kind) {
        case Kind::Lines:
            while (item.done < item.bytes.size()) {
                if (!file.isOpen()) {
                    if (!open(lineTime(item.bytes.data() + item.done), plan, reason)) return fail();
                    // A pass may rotate through several files: each is said.
                    if (rotated)
                        report({RecordingStatus::State::Recording, path, {}, spaceWarning});
                }
                const std::size_t take = portion(item);
                if (take == 0) { // the next record begins the next file
                    report({RecordingStatus::State::Recording, path, {}, spaceWarning});
                    if (!endFile(reason)) return fail();
                    rotated = true;
                    continue;
                }
                if (!writeLines(item.bytes.data() + item.done, take, plan, reason))
                    return file.isOpen() ? failAfterSync() : fail();
                item.done += take;
                written += take;
                dirty = true;
            }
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
            madeNames.insert(path);
            lock = std::move(item.lock);
            work.pop_front();
            if (!open(0, plan, reason)) return fail();
            break;
        case Kind::Port:
            if (!filePort.isEmpty() && filePort != item.path && !endFile(reason)) return fail();
            filePort = item.path;
            work.pop_front();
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
    return {true, {}, written};
}

// From the writer while it holds no lock.
void Recorder::Private::report(const RecordingStatus& reported) {
    {
        const std::lock_guard<std::mutex> guard(mutex);
        if (reported == status) return;
        status = reported;
    }
    Q_EMIT q->statusChanged(reported);
}

// Appends whole lines to the open file. False with the reason, the file cut back to its last
// whole line, when they could not all be written.
bool Recorder::Private::writeLines(const char* data, std::size_t size, const Plan& plan,
                                   QString& reason) {
    for (bool again = false;; again = true) {
        // Nothing goes where nobody will find it, nor into a file a reader took for another.
        if (file.isOpen() && file.isRemoved()) dropRemoved();
        if (!file.isOpen() && !open(lineTime(data), plan, reason)) return false;
        if (!file.append(data, size)) {
            reason = file.errorString();
            return false;
        }
        if (!file.isRemoved()) return true;
        // Removed between the look and the write: into the new file too, rather than lost.
        dropRemoved();
        if (again) {
            reason = qt_error_string(ENOENT);
            return false;
        }
    }
}

// How many of the item's bytes not yet written belong in the open file: whole lines, up to the
// first record that reaches the file's end of day or hour, or that would take it past its size.
// Never none for a file that holds nothing yet, so every record finds a file.
std::size_t Recorder::Private::portion(const Item& item) {
    const char* data = item.bytes.data() + item.done;
    const std::size_t left = item.bytes.size() - item.done;
    std::size_t take = left;
    switch (fileRotation.kind()) {
    case RecordingRotation::Kind::Never:
        break;
    case RecordingRotation::Kind::Size: {
        const qint64 room = fileRotation.sizeLimit() - file.size();
        if (room >= static_cast<qint64>(left)) break;
        const void* lf = room > 0 ? memrchr(data, '\n', static_cast<std::size_t>(room)) : nullptr;
        take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1 : 0;
        break;
    }
    case RecordingRotation::Kind::Daily:
    case RecordingRotation::Kind::Hourly: {
        if (fileStartUtcMs == Unknown) { // a resumed file: its day begins with this run's records
            fileStartUtcMs = lineTime(data);
            fileEndsAt = fileRotation.endOf(fileStartUtcMs);
        }
        if (item.latestUtcMs < fileEndsAt) break;
        take = 0;
        while (take < left && lineTime(data + take) < fileEndsAt)
            take += lineLength(data + take, left - take);
        break;
    }
    }
    if (take == 0 && file.size() == 0) take = lineLength(data, left);
    return take;
}

// A new rotation ends the open file where it would have ended under it from the start.
void Recorder::Private::follow(const RecordingRotation& wanted) {
    if (wanted == fileRotation) return;
    fileRotation = wanted;
    fileEndsAt =
        fileStartUtcMs == Unknown ? RecordingRotation::Never : wanted.endOf(fileStartUtcMs);
}

void Recorder::Private::checkSpace(qint64 now, const QString& folderForNew) {
    if (now < spaceCheckAt) return;
    spaceCheckAt = now + spaceCheckInterval;
    const std::int64_t free = freeSpace(path.isEmpty() ? folderForNew : QFileInfo(path).path());
    spaceWarning = free < 0 ? QString() : spaceGuard.warning(now, free);
}

bool Recorder::Private::open(qint64 firstUtcMs, const Plan& plan, QString& reason) {
    if (path.isEmpty()) return create(firstUtcMs, plan, reason);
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

bool Recorder::Private::create(qint64 firstUtcMs, const Plan& plan, QString& reason) {
    QDir().mkpath(plan.folder); // the create below gives the reason
    const QDir dir(plan.folder);
    for (int copy = 1; copy <= 9999; ++copy) {
        const QString candidate = dir.filePath(recordingFileName(firstUtcMs, filePort, copy));
        if (QFileInfo::exists(lockFileOf(candidate)) || madeNames.count(candidate) > 0) continue;
        if (!file.create(candidate)) {
            if (file.errorCode() == EEXIST) continue;
            reason = file.errorString();
            return false;
        }
        const QLockFile::LockError error = takeLock(candidate, reason);
        if (error == QLockFile::NoError) {
            path = candidate;
            madeNames.insert(candidate);
            fileStartUtcMs = firstUtcMs;
            fileEndsAt = fileRotation.endOf(firstUtcMs);
            return true;
        }
        file.close();
        QFile::remove(candidate);
        if (error != QLockFile::LockFailedError) return false;
    }
    reason = QStringLiteral("No free file name in ") + plan.folder;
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
    letGoOfLock();
    path.clear();
    fileStartUtcMs = Unknown;
    fileEndsAt = RecordingRotation::Never;
    return true;
}

void Recorder::Private::loseFile() {
    file.close();
    dirty = false;
    if (lock) release(lock);
}

// A lock left behind would make its file look cut short by a run that died: one that cannot be
// removed now is said, kept, and removed as soon as its folder may be written again.
void Recorder::Private::letGoOfLock() {
    if (!lock) return;
    const QString name = lock->fileName();
    QString why;
    if (!QFileInfo::exists(name) || canChange(QFileInfo(name).absolutePath(), &why)) {
        release(lock);
        return;
    }
    leftLocks.push_back(std::move(lock));
    Q_EMIT q->lockLeft(name, why);
}

void Recorder::Private::retryLeftLocks() {
    for (auto it = leftLocks.begin(); it != leftLocks.end();) {
        QString why;
        if (canChange(QFileInfo((*it)->fileName()).absolutePath(), &why)) {
            release(*it);
            it = leftLocks.erase(it);
        } else {
            ++it;
        }
    }
}

void Recorder::Private::dropRemoved() {
    const QString gone = path;
    const QString folderOf = QFileInfo(gone).absolutePath();
    const bool folderToo = !QFileInfo(folderOf).isDir();
    if (folderToo) QDir().mkpath(folderOf); // made again for the new file anyway
    loseFile();
    path.clear();
    fileStartUtcMs = Unknown;
    fileEndsAt = RecordingRotation::Never;
    Q_EMIT q->recordingRemoved(gone, folderToo);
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
        }
        Private::Item& item = d.queue.back();
        item.latestUtcMs = std::max(item.latestUtcMs, utcMs);
        const std::size_t at = item.bytes.size();
        const std::size_t length = recordingLineLength(fullLine.size());
        item.bytes.resize(at + length);
        writeRecordingLine(utcMs, fullLine, item.bytes.data() + at);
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

void Recorder::setPort(const QString& port) {
    {
        const std::lock_guard<std::mutex> guard(m_d->mutex);
        if (port == m_d->port) return;
        m_d->port = port;
        m_d->pushMarker({Private::Kind::Port, {}, 0, 0, port, {}});
    }
    m_d->wake.notify_one();
}

QString Recorder::port() const {
    const std::lock_guard<std::mutex> guard(m_d->mutex);
    return m_d->port;
}

void Recorder::setRotation(const RecordingRotation& rotation) {
    const std::lock_guard<std::mutex> guard(m_d->mutex);
    m_d->rotation = rotation;
}

RecordingRotation Recorder::rotation() const {
    const std::lock_guard<std::mutex> guard(m_d->mutex);
    return m_d->rotation;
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
