// Records through the recorder as fast as the caller can append them (default 1 s sync) until
// they are on the disk, the longest an append() keeps the caller, and the time to read back a
// recording of a million records after its program died.
// Usage: bench_recording [FOLDER]   (default: a temporary folder)

#include "recording/Recorder.h"
#include "recording/Recovery.h"
#include "store/RecordStore.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr qint64 T0 = 1797413400000;
const std::string Line = "06/10/31/07, 1234.567, 12.3456, 45.3015";

double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Counts the recordings only: a lock file is named after its recording with ".lock" added, so
// "*.txt" does not match it.
qint64 folderBytes(const QString& folder) {
    qint64 total = 0;
    for (const QFileInfo& f : QDir(folder).entryInfoList({"*.txt"}, QDir::Files))
        total += f.size();
    return total;
}

// Times two things from one start: appended is when the caller is free again, done is when close()
// has returned. The folder is measured after close(), so that the sizes are final. A failed close
// is reported, but the figures are still printed.
void throughput(const QString& folder, int records) {
    RecorderOptions options;
    options.folder = folder;
    Recorder recorder(options);
    const auto start = Clock::now();
    for (int i = 0; i < records; ++i)
        recorder.append(T0 + i, Line);
    const auto appended = Clock::now();
    if (!recorder.close())
        std::printf("  close failed: %s\n", qPrintable(recorder.status().reason));
    const auto done = Clock::now();
    const double bytes = static_cast<double>(folderBytes(folder));
    std::printf("append, write and sync %d records: %10.0f records/s  %7.1f MB/s  (%.3f s)\n",
                records, records / seconds(start, done), bytes / seconds(start, done) / 1e6,
                seconds(start, done));
    std::printf("  the caller's appends alone:       %10.0f records/s  (%.3f s)\n",
                records / seconds(start, appended), seconds(start, appended));
}

// The longest of `records` timed calls of f at ~1000 a millisecond, and the 99.9th percentile.
template <typename F> std::pair<double, double> longestCall(int records, F f) {
    // Sized before the loop, so that no allocation falls between the timed calls.
    std::vector<double> us(static_cast<std::size_t>(records));
    for (int i = 0; i < records; ++i) {
        const auto before = Clock::now();
        f(i);
        us[static_cast<std::size_t>(i)] = seconds(before, Clock::now()) * 1e6;
        // The pause after each 1000 calls lies outside the timed span. It spreads the calls out,
        // so they meet the recorder's periodic syncs instead of ending in one burst.
        if (i % 1000 == 999) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::sort(us.begin(), us.end());
    // With 1,000,000 sorted times this is index 999,000, which leaves 999 longer ones above it.
    // records must be at least 1, or back() has no element.
    return {us[us.size() * 999 / 1000], us.back()};
}

void appendLatency(const QString& folder, int records) {
    RecorderOptions options;
    options.folder = folder;
    options.syncIntervalMs = 100; // as many syncs as the setting allows, to meet them
    Recorder recorder(options);
    const auto [appendTail, appendLongest] =
        longestCall(records, [&](int i) { recorder.append(T0 + i, Line); });
    recorder.close();
    // Volatile, so that the compiler keeps the assignment. The same loop without a recorder shows
    // how much of the tail comes from the clock and the scheduler, the yardstick for the figures
    // above.
    volatile int sink = 0;
    const auto [idleTail, idleLongest] = longestCall(records, [&](int i) { sink = i; });
    std::printf("one append() at ~1000 records/ms, 0.1 s sync (%d records): 99.9%% %.2f us, "
                "longest %.1f us\n  (the same loop without the recorder: 99.9%% %.2f us, longest "
                "%.1f us)\n",
                records, appendTail, appendLongest, idleTail, idleLongest);
}

void recovery(const QString& folder, int records) {
    RecorderOptions options;
    options.folder = folder;
    QString path;
    {
        Recorder recorder(options);
        for (int i = 0; i < records; ++i)
            recorder.append(T0 + i, Line);
        recorder.flush();
        // Kept here because the recorder is destroyed at the end of the block, while the child's
        // lock and the file size below still need the path.
        path = recorder.status().file;
    }
    const pid_t child = ::fork(); // a program that dies holding the recording's lock
    if (child == 0) {
        QLockFile lock(path + ".lock");
        // Zero means that age alone never makes the lock stale; only the death of its owner does,
        // which is the case being set up.
        lock.setStaleLockTime(0);
        // _exit skips destructors, so the QLockFile does not remove its file and the lock stays
        // behind with a dead owner. The parent then waits for the child: until it is reaped, its
        // process id still exists and the owner could pass for alive.
        _exit(lock.tryLock(0) ? 0 : 1);
    }
    ::waitpid(child, nullptr, 0);

    auto start = Clock::now();
    // The search for the file is part of the first time, but not of the second, which reuses what
    // was found.
    RecoveredFile file = findRecoverable(folder);
    qint64 count = 0;
    // The callback only counts, so this is the cost of reading back alone. The count is checked
    // against what was written, and any skipped line also marks the run as wrong.
    RecoveryResult result = recover(file, [&](qint64, std::string_view) { ++count; });
    auto done = Clock::now();
    std::printf("recover %lld records (%.1f MB), counting them:  %.3f s%s\n",
                static_cast<long long>(result.restored),
                static_cast<double>(QFileInfo(path).size()) / 1e6, seconds(start, done),
                count == records && result.skipped == 0 ? "" : "  WRONG COUNT");

    RecordStore store;
    start = Clock::now();
    // Reads the same recording again, now appending to a store; the difference from the first time
    // is roughly what the store costs.
    result = recover(file, [&](qint64, std::string_view line) { store.append(line); });
    done = Clock::now();
    std::printf("recover %lld records into a record store:     %.3f s\n",
                static_cast<long long>(store.count()), seconds(start, done));
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir temporary;
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    if (argc > 1 && !QDir().mkpath(root)) return 1;
    std::printf("folder: %s\n", qPrintable(root));
    // Each part has a folder of its own, so that folderBytes adds up only its own recording and
    // findRecoverable finds only the one left by the dead child.
    throughput(root + "/throughput", 5'000'000);
    appendLatency(root + "/latency", 1'000'000);
    recovery(root + "/recovery", 1'000'000);
    // In a folder given by the caller only the three subfolders are removed and the folder itself
    // stays; the temporary one is deleted by QTemporaryDir.
    if (argc > 1) {
        for (const char* sub : {"/throughput", "/latency", "/recovery"})
            QDir(root + sub).removeRecursively();
    }
}
