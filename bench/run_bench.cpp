// A run of many files read as one list beside the same records in one file: the time to index
// them, to read every record in order (as the plot and find do) and the program's own memory
// (RssAnon) it costs per record.
//   bench_run [RECORDS [FILES...]]   default: 1000000 records, in 1, 100 and 1000 files
#include "store/RecordStore.h"

#include "recording/RecordingLine.h"

#include "Rss.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Writes records [from, to) as a recording to path.
bool write(const std::string& path, std::size_t from, std::size_t to) {
    // The whole recording is built in memory and handed over in one fwrite. False means that the
    // file could not be opened, was written short or failed to close.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::string out;
    char full[64];
    char line[MaxRecordingLineLength];
    for (std::size_t i = from; i < to; ++i) {
        // The fields come from remainders of i, the record's number in the whole run: 12345 gives
        // 06/10/31/09, 2345.345, 12.2345, 45.3015.
        std::snprintf(full, sizeof full, "06/10/31/%02zu, %zu.%03zu, 12.%04zu, 45.3015", i % 24,
                      i % 10000, i % 1000, i % 10000);
        // Times step by 10 ms on the run's own record number, so the first record of one file
        // follows the last of the file before it in time too.
        const char* end =
            writeRecordingLine(1797413400000 + static_cast<std::int64_t>(i) * 10, full, line);
        out.append(line, static_cast<std::size_t>(end - line));
    }
    const bool wrote = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose comes first in the condition so that the file is closed even after a short write; its
    // own result matters because buffered bytes may fail only then.
    return std::fclose(f) == 0 && wrote;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t records = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    std::vector<std::size_t> counts;
    for (int i = 2; i < argc; ++i)
        counts.push_back(std::strtoull(argv[i], nullptr, 10));
    if (counts.empty()) counts = {1, 100, 1000};
    char folder[] = "/tmp/nivrec-bench-run-XXXXXX";
    // mkdtemp writes the folder's real name over the X's, which is why folder is a writable array
    // and not a pointer to a literal.
    if (!mkdtemp(folder)) return 1;
    std::printf("%zu records   files  index s  read s  RssAnon B/record  index B/record\n",
                records);
    for (const std::size_t files : counts) {
        std::vector<std::string> paths;
        for (std::size_t f = 0; f < files; ++f) {
            paths.push_back(std::string(folder) + "/run-" + std::to_string(f) + ".txt");
            // Multiplying before dividing spreads the remainder, and one file's end is the next
            // one's start: 10 records in 3 files are split as 0 to 3, 3 to 6 and 6 to 10, with
            // none lost or doubled.
            if (!write(paths.back(), records * f / files, records * (f + 1) / files)) return 1;
        }
        // Taken once the files are written, so that the difference covers the store alone. The
        // block below destroys the store before the next file count is measured.
        const long before = rssAnonKiB();
        {
            RecordStore store;
            std::string error;
            const auto start = std::chrono::steady_clock::now();
            if (!store.openFiles(paths, &error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
            // The work is done in the condition: indexing ends only when a call adds nothing and
            // the store also says that it has indexed everything.
            while (store.indexMore(1 << 20) > 0 || !store.indexedAll()) {
            }
            const double indexed = secondsSince(start);
            const auto reading = std::chrono::steady_clock::now();
            // The sum gives the reads a result that is used, checked below, so the loop cannot be
            // optimised away.
            std::size_t bytes = 0;
            for (std::size_t i = 0; i < store.count(); ++i)
                bytes += store.fullLine(i).size();
            const double read = secondsSince(reading);
            const long after = rssAnonKiB();
            if (store.count() != records || bytes == 0) {
                std::fprintf(stderr, "read %zu records of %zu\n", store.count(), records);
                return 1;
            }
            // RssAnon is in KiB, hence the 1024: a growth of 1000 KiB over 1000000 records shows
            // as 1.02 bytes each.
            std::printf("%24zu  %7.3f  %6.3f  %16.2f  %14.2f\n", files, indexed, read,
                        static_cast<double>(after - before) * 1024 / static_cast<double>(records),
                        static_cast<double>(store.memoryBytes()) / static_cast<double>(records));
        }
        for (const std::string& path : paths)
            unlink(path.c_str());
    }
    rmdir(folder);
    return 0;
}
