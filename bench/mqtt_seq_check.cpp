// A subscriber for the publishing benchmarks: takes every record of every station from a
// broker and checks that each station's seq runs 1, 2, 3, ... without a gap.
// usage: bench_mqtt_seq_check PORT [--expect N] [--stations K] [--seconds S]
// Ends when K stations have N distinct records each, after S seconds, or on SIGTERM/SIGINT,
// and prints one line per station: station, distinct records, highest seq, missing below
// it, duplicates; then the rate of distinct records between the first and the last.

#include <mosquitto.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One station's tally. seen is indexed by seq itself, so slot 0 stands for a seq of 0, which the
// report's loops leave out by starting at 1. distinct equals the number of set bits, since it
// rises only when a bit is first set.
struct Station {
    std::vector<bool> seen;
    std::uint64_t distinct = 0;
    std::uint64_t duplicates = 0;
};

// Guards stations, first, last and any, which the network thread writes in onMessage. expect and
// wantedStations need no lock: main sets them before that thread starts, and afterwards they are
// only read.
std::mutex mutex;
std::map<std::string, Station> stations;
std::uint64_t expect = 0;
std::size_t wantedStations = 1;
// Set by the message callback or by a signal, and polled by main without the mutex, hence atomic.
std::atomic<bool> done{false};
Clock::time_point first, last;
bool any = false;

void onMessage(mosquitto*, void*, const mosquitto_message* m) {
    const char* p = static_cast<const char*>(m->payload);
    const std::string payload(p, static_cast<std::size_t>(m->payloadlen));
    // The payload is searched as text, not parsed as JSON. The key with its quotes and colon is 6
    // characters, so the number starts at + 6, and strtoull stops at the first character that is
    // not a digit. A payload without the key is ignored.
    const std::size_t at = payload.find("\"seq\":");
    if (at == std::string::npos) return;
    const std::uint64_t seq = std::strtoull(payload.c_str() + at + 6, nullptr, 10);
    const std::string topic = m->topic;
    // The prefix "nivrec/" is 7 characters long: in "nivrec/a/records" the last slash is at 8, so
    // the name is 8 - 7 = 1 character, "a". This relies on the topic shape that the subscription
    // in onConnect asks for.
    const std::string station = topic.substr(7, topic.rfind('/') - 7);
    const std::lock_guard<std::mutex> guard(mutex);
    Station& s = stations[station];
    // Grows by half as much again, so that a rising seq does not resize at every record: seq 100
    // makes room for 151 slots. The spare slots are false and so never count as received.
    if (s.seen.size() <= seq) s.seen.resize(seq + 1 + seq / 2, false);
    if (s.seen[seq]) {
        // A repeat returns before last is moved, so the final rate spans distinct records only.
        ++s.duplicates;
        return;
    }
    s.seen[seq] = true;
    ++s.distinct;
    last = Clock::now();
    if (!any) first = last;
    any = true;
    // With expect at 0 the count never ends the run. Otherwise every station seen must reach it,
    // including those beyond wantedStations: one slow extra station keeps the run going.
    if (expect > 0 && stations.size() >= wantedStations) {
        bool all = true;
        for (const auto& [name, st] : stations)
            all = all && st.distinct >= expect;
        if (all) done = true;
    }
}

void onConnect(mosquitto* m, void*, int rc) {
    // Subscribing here rather than once in main renews the subscription after a reconnect, which a
    // clean session would otherwise lose. QoS 1 delivers at least once, so duplicates can occur
    // and are counted apart.
    if (rc == 0) mosquitto_subscribe(m, nullptr, "nivrec/+/records", 1);
}

void onSignal(int) {
    done = true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_mqtt_seq_check PORT [--expect N] [--stations K] "
                             "[--seconds S]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    // About 31 years, in effect no time limit unless --seconds is given.
    double seconds = 1e9;
    // Options are read in pairs of name and value. A last option without a value is ignored, and
    // so is an unknown name along with its value.
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--expect")) expect = std::strtoull(argv[i + 1], nullptr, 10);
        if (!std::strcmp(argv[i], "--stations"))
            wantedStations = std::strtoul(argv[i + 1], nullptr, 10);
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    mosquitto_lib_init();
    mosquitto* m = mosquitto_new("nivrec-bench-check", true, nullptr);
    mosquitto_connect_callback_set(m, onConnect);
    mosquitto_message_callback_set(m, onMessage);
    if (mosquitto_connect(m, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "cannot connect to the broker\n");
        return 1;
    }
    mosquitto_loop_start(m);
    std::printf("subscribed\n");
    // Standard output into a pipe is buffered in blocks. Without the flush, a script waiting for
    // this line would not see it until much later.
    std::fflush(stdout);
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The disconnect has to come first: mosquitto_loop_stop without force waits for the network
    // thread, which ends only once the client has disconnected.
    mosquitto_disconnect(m);
    mosquitto_loop_stop(m, false);
    mosquitto_destroy(m);

    const std::lock_guard<std::mutex> guard(mutex);
    std::uint64_t total = 0;
    for (const auto& [name, s] : stations) {
        // Gaps are counted only below the highest seq: after 1, 2, 4 the highest is 4 and one is
        // missing. Records lost after the highest one show up only as a low distinct count.
        std::uint64_t highest = 0, missing = 0;
        for (std::uint64_t i = 1; i < s.seen.size(); ++i)
            if (s.seen[i]) highest = i;
        for (std::uint64_t i = 1; i <= highest; ++i)
            if (!s.seen[i]) ++missing;
        std::printf("station %s distinct %llu highest %llu missing %llu duplicates %llu\n",
                    name.c_str(), static_cast<unsigned long long>(s.distinct),
                    static_cast<unsigned long long>(highest),
                    static_cast<unsigned long long>(missing),
                    static_cast<unsigned long long>(s.duplicates));
        total += s.distinct;
    }
    const double span = any ? std::chrono::duration<double>(last - first).count() : 0;
    std::printf("total %llu records in %.3f s: %.0f records/s\n",
                static_cast<unsigned long long>(total), span, span > 0 ? total / span : 0.0);
    return 0;
}
