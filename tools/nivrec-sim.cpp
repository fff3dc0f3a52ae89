// Plays the attached equipment: sends well-formed 32-byte records on a serial line at the
// pace of a baud rate, optionally with some of them corrupted.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <random>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

const char* const Usage =
    "usage: nivrec-sim [--baud N | --fast] [--burst N] [--noise P] [--frames N] [--packet N]\n"
    "                  [DEVICE]\n"
    "       nivrec-sim --help | --version\n"
    "Sends records as the attached equipment would. Without DEVICE it makes a virtual\n"
    "serial line and prints its path on the first line; point Nivrec at that path.\n"
    "  --baud N    pace of the line in bits per second, 10 bits a byte (default 9600)\n"
    "  --fast      as fast as the line takes them\n"
    "  --burst N   send the first N records as fast as the line takes them, then keep the pace\n"
    "  --noise P   corrupt a fraction P (0 to 1) of the records\n"
    "  --frames N  stop after N records\n"
    "  --packet N  hand the line N records per write, as a USB adapter passes on a packet\n"
    "              of them (default 1)\n";

// Written by the signal handler and read by the sending loops; the handler does nothing else,
// since little is allowed inside one.
std::atomic<bool> stopRequested{false};

void onSignal(int) {
    stopRequested = true;
}

// Returns the exit status, so that main can report and leave in one statement.
int fail(const std::string& message) {
    std::fprintf(stderr, "nivrec-sim: %s\n", message.c_str());
    return 2;
}

struct Options {
    long baud = 9600;
    bool fast = false;
    double noise = 0;
    // Negative means no limit. --frames refuses negative numbers, so only this default gives an
    // endless run.
    long long frames = -1;
    long long burst = 0;
    long long packet = 1;
    const char* device = nullptr;
};

// Takes the text only when strtod uses all of it: "9600" passes, while "9600x" and an empty text
// do not. errno is cleared first because strtod sets it on a range error but never resets it.
bool parseNumber(const char* text, double& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0';
}

// Record n: a date and hour that advance (a minute of equipment time per record) and three
// values that change smoothly.
std::string Record(long long n, std::time_t start) {
    // Minutes are not sent, so the hour field changes once in 60 records. UTC below keeps the
    // hours free of daylight-saving jumps.
    const std::time_t t = start + static_cast<std::time_t>(n) * 60;
    std::tm tm{};
    gmtime_r(&t, &tm);
    const double x = static_cast<double>(n);
    // The swings keep each value positive and within seven digits: b runs from 1184567 to 1284567,
    // c from 103456 to 143456 and d from 444015 to 462015. The last two have six digits and get a
    // leading zero from %07ld.
    const long b = std::lround(1234567 + 50000 * std::sin(x / 200));
    const long c = std::lround(123456 + 20000 * std::sin(x / 77 + 1));
    const long d = std::lround(453015 + 9000 * std::cos(x / 131));
    char payload[64];
    // Four fields of two digits, three of seven and a final 0 make 8 + 21 + 1 = 30 characters; the
    // start byte and the newline added below bring the record to 32.
    std::snprintf(payload, sizeof payload, "%02d%02d%02d%02d%07ld%07ld%07ld0", tm.tm_year % 100,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, b, c, d);
    return std::string("\x02") + payload + "\n";
}

// One of the faults a real line shows: junk bytes, a cut-off record, a wrong last byte.
std::string corrupt(std::string frame, std::mt19937& rng) {
    switch (rng() % 3) {
    case 0: {
        std::string junk;
        // From 1 to 12 random bytes take the place of the whole record.
        for (unsigned i = 0, n = 1 + rng() % 12; i < n; ++i) {
            char c = static_cast<char>(rng() % 256);
            // A start byte in the junk is turned into a newline, so junk never looks like the
            // opening of a record.
            junk += c == '\x02' ? '\n' : c;
        }
        return junk;
    }
    case 1:
        // Keeps 1 to 30 of the 32 bytes: the start byte is always there and the closing newline
        // never is, so the next record begins where this one should have gone on.
        return frame.substr(0, 1 + rng() % 30);
    default:
        // The length stays 32, so only the last byte gives the record away.
        frame.back() = '\r';
        return frame;
    }
}

// write may take only part of the bytes, so the loop goes on from where it stopped. False means
// either an error or a requested stop, and the caller checks stopRequested to tell which.
bool writeAll(int fd, const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0) {
            if (errno == EINTR && !stopRequested) continue;
            return false;
        }
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// Raw mode keeps the terminal layer from echoing bytes or translating newlines and carriage
// returns, which would change the records on their way.
void makeRaw(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return; // not a terminal: nothing to set
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i past the next argument only when that argument is a number, so a missing or
        // malformed value leaves i alone and makes the caller fail.
        const auto value = [&](double& out) {
            if (i + 1 >= argc || !parseNumber(argv[i + 1], out)) return false;
            ++i;
            return true;
        };
        const auto count = [&](long long& out) {
            double v = 0;
            if (!value(v) || v < 0 || v != std::floor(v)) return false;
            out = static_cast<long long>(v);
            return true;
        };
        double v = 0;
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("nivrec-sim %s\n", NIVREC_VERSION);
            return 0;
        } else if (arg == "--fast") {
            o.fast = true;
        } else if (arg == "--baud") {
            // The lower bound also keeps the time per byte, 10 / baud, from dividing by zero.
            if (!value(v) || v < 50 || v > 4e6 || v != std::floor(v))
                return fail("--baud takes a whole number from 50 to 4000000");
            o.baud = static_cast<long>(v);
        } else if (arg == "--noise") {
            if (!value(v) || v < 0 || v > 1) return fail("--noise takes a fraction from 0 to 1");
            o.noise = v;
        } else if (arg == "--burst") {
            if (!count(o.burst)) return fail("--burst takes a whole number");
        } else if (arg == "--frames") {
            if (!count(o.frames)) return fail("--frames takes a whole number");
        } else if (arg == "--packet") {
            if (!count(o.packet) || o.packet < 1)
                return fail("--packet takes a whole number from 1");
        } else if (arg.size() > 1 && arg[0] == '-') {
            return fail("unknown option '" + arg + "' (see --help)");
        } else if (o.device) {
            return fail("more than one DEVICE (see --help)");
        } else {
            o.device = argv[i];
        }
    }

    // Without SA_RESTART: a write blocked on a line nobody reads returns, and the loop ends.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGINT, SIGTERM})
        ::sigaction(number, &action, nullptr);
    // With the signal ignored, a write to a closed pipe returns an error that the loop can report,
    // instead of killing the program.
    std::signal(SIGPIPE, SIG_IGN);

    int out = -1, slave = -1;
    if (o.device) {
        // O_NOCTTY keeps the device from becoming this program's controlling terminal.
        out = ::open(o.device, O_WRONLY | O_NOCTTY);
        if (out < 0)
            return fail(std::string("cannot open '") + o.device + "': " + std::strerror(errno));
        makeRaw(out);
    } else {
        char name[256];
        // The slave end stays open here as well, since the wait at the end asks it how many bytes
        // are still unread.
        if (::openpty(&out, &slave, name, nullptr, nullptr) != 0)
            return fail(std::string("cannot make a virtual line: ") + std::strerror(errno));
        makeRaw(slave);
        std::printf("%s\n", name);
        // When stdout is a pipe it is buffered, and a script waiting for the path would not see it
        // without this flush.
        std::fflush(stdout);
    }

    std::mt19937 rng(std::random_device{}());
    std::uniform_real_distribution<double> chance(0, 1);
    const std::time_t start = std::time(nullptr);
    // The pace is kept by sleeping, not by the device. At 9600 baud a byte takes 10 / 9600 s,
    // about 1.04 ms, so a 32-byte record takes about 33 ms and 30 of them go out in a second.
    const auto perByte = std::chrono::duration<double>(10.0 / static_cast<double>(o.baud));
    auto due = std::chrono::steady_clock::now();
    long long made = 0, sent = 0, corrupted = 0;
    std::string packet; // records made, not yet written
    int rc = 0;
    while (!stopRequested && (o.frames < 0 || made < o.frames)) {
        std::string bytes = Record(made, start);
        // chance gives values from 0 up to but not including 1, so --noise 1 corrupts every
        // record.
        if (o.noise > 0 && chance(rng) < o.noise) {
            bytes = corrupt(bytes, rng);
            ++corrupted;
        }
        if (made == o.burst) due = std::chrono::steady_clock::now(); // the pace starts now
        if (!o.fast && made >= o.burst) {
            // After a stall (nobody reading the line) keep the pace instead of catching up.
            if (std::chrono::steady_clock::now() - due > std::chrono::seconds(1))
                due = std::chrono::steady_clock::now();
            std::this_thread::sleep_until(due);
            // Counted from the previous due time and not from now, so late wake-ups do not add up.
            // A cut-off record is charged only for the bytes it has.
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                perByte * static_cast<double>(bytes.size()));
        }
        packet += bytes;
        ++made;
        // Records gather until a packet is full or the last one is made: with --packet 4 and
        // --frames 10, writes follow records 4, 8 and 10.
        if (made - sent < o.packet && made != o.frames) continue;
        if (!writeAll(out, packet)) {
            if (!stopRequested) rc = fail(std::string("write failed: ") + std::strerror(errno));
            break;
        }
        packet.clear();
        // Moves on only after a complete write, so records still held in the packet when the loop
        // stops are not reported as sent.
        sent = made;
    }
    // On a virtual line, give the reader the last records before the line goes away: wait
    // until the line's queue has stayed empty for a moment (bytes reach it asynchronously).
    for (int waited = 0, empty = 0;
         slave >= 0 && rc == 0 && !stopRequested && waited < 5000 && empty < 5; waited += 20) {
        // Five checks in a row, 20 ms apart, must find the queue empty, about 100 ms in all. If
        // nobody reads, the wait gives up after 5000 / 20 = 250 rounds, about 5 s.
        int queued = 0;
        if (::ioctl(slave, FIONREAD, &queued) != 0) break;
        empty = queued == 0 ? empty + 1 : 0;
        ::poll(nullptr, 0, 20);
    }
    std::fprintf(stderr, "nivrec-sim: sent %lld records, %lld of them corrupted\n", sent,
                 corrupted);
    ::close(out);
    if (slave >= 0) ::close(slave);
    return rc;
}
