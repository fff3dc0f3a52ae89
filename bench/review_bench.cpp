// The filter and the statistics over ten million records: each filter over every record at
// once and in the steps a window would take (5 ms each, the event loop running between them),
// how soon the first rows are there, the memory the shown rows take and the allocations made
// meanwhile; the statistics of every record, of what a filter shows, and of a live record.
// Over lines held in memory (the cost of the filter itself) and over a window's record store
// (what a window pays, its lines read back from the store's file).
//
//   bench_review [RECORDS]

#include "filter/FilterIndex.h"
#include "filter/RecordSource.h"
#include "filter/StoreRecordSource.h"
#include "stats/StatsScan.h"
#include "store/RecordStore.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<std::size_t> allocations{0};

} // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

constexpr std::int64_t T0 = 1797411600000; // 2026-12-16T09:00:00.000Z
constexpr std::int64_t StepMs = 10;        // 100 records a second: 10 M records are 28 hours

// A full line like the instrument's, its values spread so that filters pick parts of them;
// every thousandth v1 is not a number.
std::string lineOf(std::size_t n) {
    char buf[64];
    const std::size_t v1 = (n * 7919) % 600000;
    if (n % 1000 == 999) {
        std::snprintf(buf, sizeof buf, "06/10/31/%02zu, ERR, %02zu.%04zu, %02zu.%04zu", n % 24,
                      n % 1000000 / 10000, n % 10000, 40 + (n * 31) % 100000 / 10000, n % 10000);
    } else {
        std::snprintf(buf, sizeof buf, "06/10/31/%02zu, %04zu.%03zu, %02zu.%04zu, %02zu.%04zu",
                      n % 24, 1000 + v1 / 1000, v1 % 1000, n % 1000000 / 10000, n % 10000,
                      40 + (n * 31) % 100000 / 10000, n % 10000);
    }
    return buf;
}

// The lines in one buffer, read-only once made.
class MemoryLines : public RecordSource {
  public:
    explicit MemoryLines(std::size_t count) {
        m_text.reserve(count * 40);
        m_starts.reserve(count + 1);
        for (std::size_t n = 0; n < count; ++n) {
            m_starts.push_back(m_text.size());
            m_text += lineOf(n);
        }
        m_starts.push_back(m_text.size());
    }
    std::size_t count() const override { return m_starts.size() - 1; }
    std::string_view fullLine(std::size_t i) const override {
        return std::string_view(m_text).substr(m_starts[i], m_starts[i + 1] - m_starts[i]);
    }
    std::int64_t arrivalTime(std::size_t i) const override {
        return T0 + static_cast<std::int64_t>(i) * StepMs;
    }

  private:
    std::string m_text;
    std::vector<std::size_t> m_starts;
};

struct Steps {
    double ms = 0;
    int count = 0;
    double longest = 0;
};

// Runs step(stop) as a window would, in steps of 5 ms between which its event loop runs, until
// it says it is done; start is set to when the first step began.
template <typename Step> Steps inSteps(Step step, Clock::time_point& start) {
    Steps s;
    start = Clock::now();
    for (bool done = false; !done; ++s.count) {
        const auto stepStart = Clock::now();
        done = step(std::function<bool()>([&] { return msSince(stepStart) >= 5; }));
        s.longest = std::max(s.longest, msSince(stepStart));
    }
    s.ms = msSince(start);
    return s;
}

RecordFilter filterOf(const char* expression) {
    FilterError error;
    std::optional<RecordFilter> f = RecordFilter::compile(expression, {}, error);
    if (!f) {
        std::fprintf(stderr, "%s: %s\n", expression, error.text().c_str());
        std::exit(1);
    }
    return *f;
}

void filter(const RecordSource& source, const char* expression) {
    FilterIndex index(source);
    index.setFilter(filterOf(expression));
    std::size_t before = allocations.load();
    auto t = Clock::now();
    index.step([] { return false; });
    const double once = msSince(t);
    const std::size_t allocated = allocations.load() - before;
    const std::size_t shown = index.rowCount();
    const double bytesPerRow =
        shown ? static_cast<double>(index.memoryBytes()) / static_cast<double>(shown) : 0;

    // The first 100 rows are a screenful.
    index.restart();
    double firstScreen = -1;
    const Steps steps = inSteps(
        [&](const std::function<bool()>& stop) {
            const bool done = index.step(stop);
            if (firstScreen < 0 && (index.rowCount() >= 100 || done)) firstScreen = msSince(t);
            return done;
        },
        t);
    std::printf("  %-44s %7.1f ms at once, %7.1f ms in %4d steps (longest %4.1f ms), first "
                "screen %5.1f ms, %9zu shown, %4.2f B/row, %zu allocations\n",
                expression, once, steps.ms, steps.count, steps.longest, firstScreen, shown,
                bytesPerRow, allocated);
}

void statistics(const RecordSource& source, const char* filterExpression) {
    auto t = Clock::now();
    StatsScan all(source, 0, StatsScan::ToTheEnd);
    all.step([] { return false; });
    const double once = msSince(t);
    StatsScan stepped(source, 0, StatsScan::ToTheEnd);
    const Steps steps =
        inSteps([&](const std::function<bool()>& stop) { return stepped.step(stop); }, t);
    std::printf("  every record:   %7.1f ms at once, %7.1f ms in %4d steps (longest %4.1f ms), "
                "v1 mean %.6g sd %.6g, %llu not numbers\n",
                once, steps.ms, steps.count, steps.longest, all.stats().value(0).mean,
                all.stats().value(0).standardDeviation(),
                static_cast<unsigned long long>(all.stats().value(0).notNumbers));

    FilterIndex index(source);
    index.setFilter(filterOf(filterExpression));
    index.step([] { return false; });
    t = Clock::now();
    StatsScan shown(source, index, 0, StatsScan::ToTheEnd);
    shown.step([] { return false; });
    std::printf("  what %s shows (%zu records): %7.1f ms\n", filterExpression, index.rowCount(),
                msSince(t));

    // A live record: one more line taken by a scan that has caught up.
    RecordStats live = all.stats();
    const std::string line = lineOf(12345);
    const int adds = 1'000'000;
    t = Clock::now();
    for (int i = 0; i < adds; ++i)
        live.add(line, T0 + i);
    std::printf("  a live record:  %7.1f ns\n", msSince(t) * 1e6 / adds);
}

const char* const Filters[] = {
    "v1 > 1200 and v3 < 45",
    "1200 <= v1 < 1300",
    "not v1 in 1000..1500",
    "ERR",
    "12.3456",
    "/^06\\/10\\/31\\/1[0-9], 11/",
    "time in 2026-12-16T10:00..2026-12-16T11:59",
    "time in 09:00..09:59",
    "time in 09:00..09:59 utc",
    "(v1 > 1550 or v2 < 1) and not ERR and time >= 2026-12-17",
};

void run(const char* what, const RecordSource& source) {
    std::printf("%s, %zu records\n filter:\n", what, source.count());
    for (const char* f : Filters)
        filter(source, f);
    std::printf(" statistics:\n");
    statistics(source, "1200 <= v1 < 1300");
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures show as they come
    const std::size_t total = argc > 1 ? std::stoul(argv[1]) : 10'000'000;
    {
        const MemoryLines lines(total);
        run("lines in memory", lines);
    }
    RecordStore store;
    for (std::size_t n = 0; n < total; ++n)
        store.append(lineOf(n), T0 + static_cast<std::int64_t>(n) * StepMs);
    const StoreRecordSource source(store);
    run("a window's record store", source);
}
