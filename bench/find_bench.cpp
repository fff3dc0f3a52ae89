// Find over ten million records: the first match within the first million records, the
// count of all matches at once and in the steps the find bar takes (each step is one stretch
// the event loop waits for), plain text and regular expressions.

#include "find/RecordFinder.h"
#include "find/RecordMatcher.h"
#include "store/RecordList.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// A 38-character full line, different for every n (as in the view benchmark).
std::string Line(std::size_t n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "06/10/31/%02zu, %04zu.%03zu, 12.%04zu, 45.3015", n % 24,
                  n % 10000, n % 1000, n % 10000);
    return buf;
}

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Pattern {
    const char* what;
    const char* text;
    RecordMatcher::Syntax syntax;
    bool matchCase;
};

constexpr auto Plain = RecordMatcher::Syntax::PlainText;
constexpr auto Regex = RecordMatcher::Syntax::RegularExpression;

void firstMatch(const RecordList& list, const Pattern& p) {
    RecordFinder finder(list);
    finder.setMatcher(RecordMatcher(QString::fromLatin1(p.text), p.syntax, p.matchCase));
    const auto t = Clock::now();
    const auto m = finder.next(0, -1);
    const double ms = msSince(t);
    std::printf("  %-34s %8.1f ms  (record %zu)\n", p.what, ms, m ? m->record : 0);
}

void count(const RecordList& list, const Pattern& p) {
    RecordFinder finder(list);
    finder.setMatcher(RecordMatcher(QString::fromLatin1(p.text), p.syntax, p.matchCase));
    auto t = Clock::now();
    finder.countStep([] { return false; });
    const double once = msSince(t);
    const std::size_t matches = finder.matchCount();

    // As the find bar counts: steps of 10 ms, the event loop running between them.
    finder.restart();
    double longest = 0;
    int steps = 0;
    t = Clock::now();
    for (bool done = false; !done; ++steps) {
        const auto stepStart = Clock::now();
        done = finder.countStep([&] { return msSince(stepStart) >= 10; });
        longest = std::max(longest, msSince(stepStart));
    }
    const double stepped = msSince(t);
    std::printf("  %-34s %8.1f ms at once, %8.1f ms in %4d steps, longest step %5.1f ms, "
                "%zu matches\n",
                p.what, once, stepped, steps, longest, matches);
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures show as they come
    const std::size_t total = argc > 1 ? std::stoul(argv[1]) : 10'000'000;
    RecordStore store;
    RecordList list(store);
    const std::int64_t startMs = 1'800'000'000'000;
    for (std::size_t n = 0; n < total; ++n) {
        // One line unlike all others, as the millionth record searched.
        store.append(n == 999'999 ? std::string("06/10/31/07, needle, 12.3456, 45.3015") : Line(n),
                     startMs + static_cast<std::int64_t>(n) * 3);
    }
    std::printf("%zu records, %.0f MiB held\n", store.count(),
                static_cast<double>(store.memoryBytes()) / (1 << 20));

    const Pattern firsts[] = {
        {"plain, match case", "needle", Plain, true},
        {"plain, any case", "NEEDLE", Plain, false},
        {"regular expression", "ne+dle", Regex, true},
        {"regular expression, any case", "NE+DLE", Regex, false},
    };
    const Pattern counts[] = {
        {"plain, 1 in 10000 records", "1234.234", Plain, true},
        {"plain, every record", "45.3015", Plain, true},
        {"plain any case, 1 in 10000", "1234.234", Plain, false},
        {"regex, 1 in 10000 records", "1234\\.2\\d4", Regex, true},
        {"regex, every record", "45\\.30\\d5$", Regex, true},
        {"regex any case, 1 in 10000", "1234\\.2\\d4", Regex, false},
        {"no match at all", "zzz", Plain, true},
    };
    for (const bool full : {false, true}) {
        for (const bool times : {false, true}) {
            list.setFullLines(full);
            list.setArrivalTimesShown(times);
            std::printf("\n%s lines%s\nFirst match, the 1,000,000th record (no count yet):\n",
                        full ? "Full" : "Short", times ? ", arrival times shown" : "");
            for (const Pattern& p : firsts)
                firstMatch(list, p);
            std::printf("Count of all matches:\n");
            for (const Pattern& p : counts)
                count(list, p);
        }
    }

    // Next with no match anywhere: the whole store before the count, block skips after it.
    RecordFinder finder(list);
    finder.setMatcher(RecordMatcher(QStringLiteral("zzz"), Plain, true));
    auto t = Clock::now();
    finder.next(0, -1);
    const double atOnce = msSince(t);
    RecordFinder::Search search = finder.startNext(0, -1);
    double longest = 0;
    int steps = 0;
    t = Clock::now();
    for (; !search.done; ++steps) {
        const auto stepStart = Clock::now();
        finder.proceed(search, [&] { return msSince(stepStart) >= 10; });
        longest = std::max(longest, msSince(stepStart));
    }
    const double stepped = msSince(t);
    finder.countStep([] { return false; });
    t = Clock::now();
    finder.next(0, -1);
    std::printf("\nNext with no match, before the count: %.1f ms at once, %.1f ms in %d steps "
                "(longest %.1f ms); after the count: %.3f ms\n",
                atOnce, stepped, steps, longest, msSince(t));
    return 0;
}
