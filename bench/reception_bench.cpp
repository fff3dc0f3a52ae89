// Bytes per second through ring, frame extraction, formatting and the record store.

#include "reception/ReceptionPump.h"
#include "store/RecordStore.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace {

// The fixed seed gives the same stream on every run, so figures can be compared. A good frame is
// 32 bytes: a start byte, 30 digits and a newline. Reserving 36 leaves room for the 4 junk bytes
// that may precede it.
std::string makeStream(std::size_t frames, double noise) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    std::string s;
    s.reserve(frames * 36);
    char payload[40];
    for (std::size_t n = 0; n < frames; ++n) {
        std::snprintf(payload, sizeof payload, "%08zu%07zu%07zu%07zu0", 6103107 + n % 1000,
                      n % 10000000, (n * 7) % 10000000, (n * 13) % 10000000);
        if (u(rng) < noise) {
            // Only the junk case goes on to write a good frame; the other two replace it. At 10%
            // noise about two thirds of the noisy frames are lost, roughly 200,000 of 3 million.
            switch (rng() % 3) {
            case 0:
                s += "\x7f\x15#\n";
                break; // junk bytes
            case 1:
                s += "\x02" + std::string(payload, 12);
                continue; // truncated
            default:
                s += "\x02" + std::string(payload) + "\r";
                continue; // wrong last byte
            }
        }
        s += "\x02";
        s += payload;
        s += "\n";
    }
    return s;
}

void measure(const char* name, const std::string& stream) {
    ReceptionPump pump;
    RecordStore store;
    std::size_t at = 0;
    // Stands in for a port's read: hands over at most max bytes and moves at, which also decides
    // when the loop below ends.
    const auto read = [&](std::uint8_t* buf, int max) {
        const std::size_t n = std::min(static_cast<std::size_t>(max), stream.size() - at);
        std::memcpy(buf, stream.data() + at, n);
        at += n;
        return static_cast<int>(n);
    };
    const auto append = [&](const std::string& line) { store.append(line); };
    const auto start = std::chrono::steady_clock::now();
    // Draining after every fill, the last one included, makes room in the ring and takes out the
    // frames that the final bytes completed.
    do {
        pump.fill(static_cast<int>(stream.size() - at), read);
        pump.drain(append);
    } while (at < stream.size());
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-22s %8.1f MB/s  %9.0f records/s  (%zu records, %.3f s)\n", name,
                static_cast<double>(stream.size()) / s / 1e6,
                static_cast<double>(store.count()) / s, store.count(), s);
}

} // namespace

int main() {
    const std::size_t frames = 3'000'000;
    measure("clean stream", makeStream(frames, 0.0));
    measure("10% noise", makeStream(frames, 0.10));
}
