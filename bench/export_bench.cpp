// Export of ten million records, every column: from a recording (what nivrec-export does) to
// /dev/null and to a file, as CSV and as JSON lines, the real nivrec-export on it, and from the
// record store (what the window's export does). Prints records/s and MB/s of input. The recording
// is written first, so it is read from the page cache: the figures are the export's own cost, not
// the disk's. Usage: bench_export [FOLDER [RECORDS]]   (default: a temporary folder, 10000000)

#include "export/ExportFile.h"
#include "export/RecordExporter.h"
#include "export/RecordFileReader.h"
#include "export/StoreExport.h"
#include "recording/RecordingLine.h"
#include "store/RecordList.h"
#include "store/RecordStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t T0 = 1797413400000; // 2026-12-16T09:30:00.000Z

// Uses the steady clock, so a change of the system time during a run cannot distort the figures.
double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// A 39-character full line, different for every n, as the instruments send them.
std::string lineOf(std::size_t n) {
    // The remainders keep each field at a fixed width, so the length stays 39 and fits the buffer.
    // For n = 12345 the line is "06/10/12/45, 2345.345, 45.2345, 26.2372". The fields fix n modulo
    // 100000, 97 and 9973, which share no factor, so lines repeat only after about 96.7 billion
    // records.
    char buf[64];
    std::snprintf(buf, sizeof buf, "06/10/%02zu/%02zu, %04zu.%03zu, %02zu.%04zu, %02zu.%04zu",
                  n / 1000 % 100, n % 100, n % 10000, n % 1000, n % 100, n % 10000, n % 97,
                  n % 9973);
    return buf;
}

// One record a millisecond.
bool writeRecording(const QString& path, std::size_t records) {
    QFile file(path);
    // Unbuffered because the 4 MiB buffer below already gathers the lines; a failed write then
    // shows in write()'s result and not at a later flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    std::vector<char> buffer(std::size_t{4} << 20);
    std::size_t used = 0;
    for (std::size_t n = 0; n < records; ++n) {
        const std::string line = lineOf(n);
        // Flushes while there is still room for the longest line, since writeRecordingLine() is
        // given only a start pointer and no size.
        if (buffer.size() - used < MaxRecordingLineLength) {
            if (file.write(buffer.data(), static_cast<qint64>(used)) != static_cast<qint64>(used))
                return false;
            used = 0;
        }
        // The function returns the end of what it wrote, so the distance from the start of the
        // buffer is the new fill level, not the length of one line.
        used = static_cast<std::size_t>(
            writeRecordingLine(T0 + static_cast<std::int64_t>(n), line, buffer.data() + used) -
            buffer.data());
    }
    // Writes the rest; with zero records this is a write of 0 bytes, which counts as success.
    return file.write(buffer.data(), static_cast<qint64>(used)) == static_cast<qint64>(used);
}

// The sink keeps a reference to bytes, so the counter must outlive it. A short write is reported
// as a failure and is not continued.
RecordExporter::Sink devNull(int fd, std::uint64_t& bytes) {
    return [fd, &bytes](const char* data, std::size_t size) {
        bytes += size;
        return ::write(fd, data, size) == static_cast<ssize_t>(size);
    };
}

// MB and M are decimal: 10000000 records in 2 s print as 5.00 M records/s. An outputBytes of 0
// means the output was not counted, and that part is left out.
void report(const char* what, std::uint64_t records, double seconds, std::uint64_t inputBytes,
            std::uint64_t outputBytes) {
    std::printf("  %-38s %5.2f s  %6.2f M records/s  %7.1f MB/s in", what, seconds,
                static_cast<double>(records) / seconds / 1e6,
                static_cast<double>(inputBytes) / seconds / 1e6);
    if (outputBytes > 0) std::printf("  (%.0f MB out)", static_cast<double>(outputBytes) / 1e6);
    std::printf("\n");
}

// The recording at path through the file reader, as nivrec-export runs it.
void fromFile(const char* what, const QString& recording, ExportFormat format,
              const QString& target) {
    ExportOptions options;
    options.format = format;
    std::uint64_t outputBytes = 0;
    // An empty target selects /dev/null; with a real target the descriptor stays -1, so the early
    // return below has nothing to close.
    const int nullFd = target.isEmpty() ? ::open("/dev/null", O_WRONLY) : -1;
    ExportFile file(target);
    const auto start = Clock::now();
    if (!target.isEmpty() && !file.open()) {
        std::printf("  %s: %s\n", what, qPrintable(file.errorString()));
        return;
    }
    RecordExporter::Sink sink = target.isEmpty() ? devNull(nullFd, outputBytes) : file.sink();
    RecordExporter exporter(options, [&](const char* data, std::size_t size) {
        // devNull() already counts what it writes, so only the bytes for a real file are added
        // here; otherwise the /dev/null figure would double.
        outputBytes += target.isEmpty() ? 0 : size;
        return sink(data, size);
    });
    RecordFileReader reader([&](std::int64_t utcMs, std::string_view full, std::string_view s) {
        return exporter.add(utcMs, full, s);
    });
    // The order matters: commit() is reached only after the whole recording was read and finish()
    // succeeded, so a failed export is not committed.
    const bool ok = reader.read(recording) == RecordFileReader::Result::Done && exporter.finish() &&
                    (target.isEmpty() || file.commit());
    // Taken after finish() and commit(), so their cost is part of the figure.
    const double seconds = secondsSince(start);
    if (nullFd >= 0) ::close(nullFd);
    // The recording was generated by this program, so a skipped line means that the run did not
    // measure the full export.
    if (!ok || reader.skippedLines() != 0) {
        std::printf("  %s: failed (%s)\n", what, qPrintable(file.errorString()));
        return;
    }
    report(what, exporter.exported(), seconds, reader.bytesRead(), outputBytes);
    if (!target.isEmpty()) QFile::remove(target);
}

// The real program, its output to /dev/null.
void tool(const QString& recording, std::uint64_t records, std::uint64_t bytes) {
    QProcess process;
    // Redirected straight to the device, so that no time goes into passing the output through a
    // pipe to this process.
    process.setStandardOutputFile(QStringLiteral("/dev/null"));
    process.setStandardErrorFile(QStringLiteral("/dev/null"));
    // Started before the process is, so the figure includes the program's start-up.
    const auto start = Clock::now();
    process.start(QStringLiteral(NIVREC_EXPORT), {recording});
    // -1 waits without a time limit; the result is also false when the program could not be
    // started.
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::printf("  nivrec-export failed\n");
        return;
    }
    // The counts come from the caller, as the exporter's own counters are in the other process.
    report("nivrec-export recording > /dev/null", records, secondsSince(start), bytes, 0);
}

// The store's records, as the window's export hands them over (without its event loop).
void fromStore(const char* what, const RecordStore& store, const QString& target,
               std::uint64_t storeLineBytes) {
    std::uint64_t outputBytes = 0;
    const int nullFd = target.isEmpty() ? ::open("/dev/null", O_WRONLY) : -1;
    ExportFile file(target);
    const auto start = Clock::now();
    if (!target.isEmpty() && !file.open()) return;
    RecordExporter::Sink sink = target.isEmpty() ? devNull(nullFd, outputBytes) : file.sink();
    RecordExporter exporter(ExportOptions{}, [&](const char* data, std::size_t size) {
        outputBytes += target.isEmpty() ? 0 : size;
        return sink(data, size);
    });
    const RecordList list(store);
    // Covers the whole store, from record 0 up to but not including store.count().
    StoreExport job(list, 0, store.count(), exporter);
    bool ok = true;
    // Works through the records in steps until the job is done; a failed step ends the loop and
    // also keeps finish() and commit() from running.
    while (ok && !job.done())
        ok = job.step(4096);
    ok = ok && exporter.finish() && (target.isEmpty() || file.commit());
    const double seconds = secondsSince(start);
    if (nullFd >= 0) ::close(nullFd);
    if (!ok) {
        std::printf("  %s: failed (%s)\n", what, qPrintable(file.errorString()));
        return;
    }
    report(what, exporter.exported(), seconds, storeLineBytes, outputBytes);
    if (!target.isEmpty()) QFile::remove(target);
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir temporary;
    // An empty first argument also selects the temporary folder, so a record count can be given
    // without naming a folder.
    const QString folder =
        argc > 1 && argv[1][0] ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    const std::size_t records = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 10000000;
    const QString recording = QDir(folder).filePath(QStringLiteral("nivrec-bench.txt"));
    const QString output = QDir(folder).filePath(QStringLiteral("export-bench.out"));

    auto start = Clock::now();
    if (!writeRecording(recording, records)) {
        std::printf("cannot write %s\n", qPrintable(recording));
        return 1;
    }
    const auto bytes = static_cast<std::uint64_t>(QFileInfo(recording).size());
    std::printf("%zu records, a recording of %.0f MB (written in %.1f s), every column:\n", records,
                static_cast<double>(bytes) / 1e6, secondsSince(start));

    fromFile("recording -> CSV -> /dev/null", recording, ExportFormat::Csv, {});
    fromFile("recording -> CSV -> file", recording, ExportFormat::Csv, output);
    fromFile("recording -> JSON lines -> /dev/null", recording, ExportFormat::JsonLines, {});
    tool(recording, records, bytes);

    {
        // Filled only after the runs on the recording, so its memory does not weigh on them, and
        // released at the end of this block.
        RecordStore store;
        std::uint64_t lineBytes = 0;
        start = Clock::now();
        for (std::size_t n = 0; n < records; ++n) {
            const std::string line = lineOf(n);
            // Counts the line text alone, 39 bytes a record or 390 MB for ten million, so the
            // input rate here has another base than the one taken from the recording's file size.
            lineBytes += line.size();
            // The same lines and times as in writeRecording(), so both routes export the same
            // records.
            store.append(line, T0 + static_cast<std::int64_t>(n));
        }
        std::printf("the same records in the record store (filled in %.1f s):\n",
                    secondsSince(start));
        fromStore("store -> CSV -> /dev/null", store, {}, lineBytes);
        fromStore("store -> CSV -> file", store, output, lineBytes);
    }
    // Needed when a folder was named, because the temporary folder's clean-up does not reach it.
    QFile::remove(recording);
    return 0;
}
