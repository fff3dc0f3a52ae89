/*
 * Starts the simulator as a separate process and judges it by the bytes it sends and the moments
 * they arrive. For the pace tests framesFromSim() gives it a pseudo-terminal and readFrames()
 * stamps each LF on the other side; the gaps between stamps show the rate, a burst or a packet.
 * Other tests let the simulator create its own line, or write to a plain file that the decoder
 * then reads. The rest check how it ends on SIGTERM and what it says about wrong arguments.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// bytes and frameTimes grow together, a read at a time, so both can run past the number of frames
// asked for if the last read brought more.
struct Arrival {
    std::string bytes;
    std::vector<Clock::time_point> frameTimes; // when each LF arrived
};

// Reads fd until `frames` LFs arrived or nothing came for idleMs.
Arrival readFrames(int fd, std::size_t frames, int idleMs = 3000) {
    Arrival a;
    char buf[4096];
    while (a.frameTimes.size() < frames) {
        // The idle limit starts again with each wait: a slow line may take longer than idleMs in
        // total, but a silent one ends the loop with what has come so far.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, idleMs) <= 0) break;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        // Records that arrive in one read get almost the same time. The burst and packet tests
        // rely on this to see which records were handed over together.
        for (ssize_t i = 0; i < n; ++i)
            if (buf[i] == '\n') a.frameTimes.push_back(Clock::now());
        a.bytes.append(buf, static_cast<std::size_t>(n));
    }
    return a;
}

// Collects standard output only, so callers that want the messages add 2>&1 to cmd. code becomes
// the exit status, or -1 if the shell did not exit normally.
std::string runCommand(const std::string& cmd, int& code) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int status = ::pclose(p);
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// Runs the simulator with `options` on a raw pseudo-terminal and reads `frames` records
// from it as they arrive.
Arrival framesFromSim(const std::string& options, std::size_t frames) {
    // The test keeps its own slave descriptor open until the end. Without it, reading the master
    // would fail with EIO whenever the simulator does not have the line open.
    int master = -1, slave = -1;
    char name[128];
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty failed";
        return {};
    }
    // Raw mode is set before the simulator starts. Otherwise the terminal could turn each LF into
    // CR LF, and a 32-byte record would arrive as 33 bytes.
    termios t{};
    ::tcgetattr(master, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(master, TCSANOW, &t);
    const std::string cmd = std::string(NIVREC_SIM) + " " + options + " " + name + " 2>/dev/null";
    FILE* sim = ::popen(cmd.c_str(), "r");
    // Reading comes before pclose, which waits for the simulator to end. The other way round, a
    // simulator blocked on a full line would never end.
    Arrival a = readFrames(master, frames);
    ::pclose(sim);
    ::close(master);
    ::close(slave);
    return a;
}

class SimPace : public testing::TestWithParam<int> {};

TEST_P(SimPace, SendsAtTheBaudRate) {
    const int baud = GetParam();
    // The first stamp only starts the clock: 61 records give 60 gaps, 2 s at 9600 baud, and 11
    // give 10 gaps, about 2.7 s at 1200.
    const int frames = baud >= 9600 ? 61 : 11; // two seconds of records
    const Arrival a =
        framesFromSim("--baud " + std::to_string(baud) + " --frames " + std::to_string(frames),
                      static_cast<std::size_t>(frames));
    // This must hold before front() and back() are used, which need at least one stamp.
    ASSERT_EQ(a.frameTimes.size(), static_cast<std::size_t>(frames));
    const double seconds =
        std::chrono::duration<double>(a.frameTimes.back() - a.frameTimes.front()).count();
    const double perSecond = (frames - 1) / seconds;
    // Ten bits on the line for each byte and 32 bytes a record: 9600 / 10 / 32 = 30 records a
    // second, so 27 to 33 pass.
    const double expected = baud / 10.0 / 32.0;
    EXPECT_NEAR(perSecond, expected, expected * 0.10) << seconds << " s";
    EXPECT_EQ(a.bytes.size(), static_cast<std::size_t>(frames) * 32);
    EXPECT_EQ(a.bytes[0], '\x02');
}

INSTANTIATE_TEST_SUITE_P(Rates, SimPace, testing::Values(9600, 1200),
                         [](const testing::TestParamInfo<int>& p) {
                             return "Baud" + std::to_string(p.param);
                         });

TEST(Sim, SendsABurstThenKeepsThePace) {
    // 1200 baud: 3.75 records a second once the burst is out.
    const Arrival a = framesFromSim("--baud 1200 --burst 30 --frames 38", 38);
    ASSERT_EQ(a.frameTimes.size(), 38u);
    EXPECT_EQ(a.bytes.size(), 38u * 32);
    // Time between the arrivals of two records, counted from 0.
    const auto seconds = [&](std::size_t from, std::size_t to) {
        return std::chrono::duration<double>(a.frameTimes[to] - a.frameTimes[from]).count();
    };
    // Records 0 to 29 are the burst. The second check starts at record 30, the first paced one,
    // and its 7 gaps should take about 1.87 s.
    EXPECT_LT(seconds(0, 29), 1.0); // 8 s at the pace
    EXPECT_NEAR(7 / seconds(30, 37), 3.75, 3.75 * 0.10) << seconds(30, 37) << " s";
}

TEST(Sim, HandsRecordsOverAPacketAtATime) {
    // 2400 baud: a record every 133 ms, written four at a time, the last two as they are.
    const Arrival a = framesFromSim("--baud 2400 --packet 4 --frames 6", 6);
    ASSERT_EQ(a.frameTimes.size(), 6u);
    EXPECT_EQ(a.bytes.size(), 6u * 32);
    const auto ms = [&](std::size_t from, std::size_t to) {
        return std::chrono::duration<double, std::milli>(a.frameTimes[to] - a.frameTimes[from])
            .count();
    };
    // Records 0 to 3 form the first packet, 4 and 5 the short last one. Between them the simulator
    // waits for two records' time, 2 x 133 = 267 ms.
    EXPECT_LT(ms(0, 3), 50);
    EXPECT_LT(ms(4, 5), 50);
    EXPECT_NEAR(ms(3, 4), 267, 60);
}

TEST(Sim, StopsOnSigtermWhileNobodyReadsTheLine) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execl(NIVREC_SIM, NIVREC_SIM, "--fast", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its copy of the write end, so if the child dies without printing, the
    // read returns 0 and the test fails instead of waiting.
    char path[256] = {};
    ASSERT_GT(::read(out[0], path, sizeof path - 1), 0); // the line exists; nobody opens it
    ::usleep(300 * 1000);                                // the line's buffer is full by now
    ::kill(pid, SIGTERM);
    int status = 0;
    pid_t ended = 0;
    // Polls with WNOHANG for up to 5 s, because a plain waitpid would hang the test if the
    // simulator stayed blocked in its write.
    for (int waited = 0; waited < 5000 && ended == 0; waited += 20) {
        ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == 0) ::usleep(20 * 1000);
    }
    // Kills and reaps a simulator that did not stop, before the assertion can leave the test.
    // ended stays 0, so the assertion still fails.
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(out[0]);
    ASSERT_EQ(ended, pid) << "still writing 5 s after SIGTERM";
    // It must leave by exiting: a process ended by the signal's default action would not count as
    // exited.
    EXPECT_TRUE(WIFEXITED(status));
}

TEST(Sim, MakesAVirtualLineAndNamesIt) {
    FILE* sim = ::popen((std::string(NIVREC_SIM) + " --fast --frames 3 2>/dev/null").c_str(), "r");
    char path[256] = {};
    ASSERT_NE(std::fgets(path, sizeof path, sim), nullptr);
    std::string device(path);
    // fgets keeps the line feed, which is not part of the device name.
    device.pop_back();
    // O_NOCTTY keeps the line from becoming the test's controlling terminal.
    const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY);
    ASSERT_GE(fd, 0) << device;
    const Arrival a = readFrames(fd, 3);
    ::close(fd);
    ::pclose(sim);
    // Exactly 3 x 32 bytes, with the start and end bytes in their places, shows that the line adds
    // or changes no line ends.
    ASSERT_EQ(a.bytes.size(), 96u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.bytes[static_cast<std::size_t>(i) * 32], '\x02');
        EXPECT_EQ(a.bytes[static_cast<std::size_t>(i) * 32 + 31], '\n');
    }
}

TEST(Sim, NoiseGivesFramesTheDecoderDrops) {
    char capture[] = "/tmp/nivrec-sim-capture-XXXXXX";
    // mkstemp creates the file under a unique name; only the name is needed, as the simulator and
    // then the decoder open it themselves.
    const int fd = ::mkstemp(capture);
    ASSERT_GE(fd, 0);
    ::close(fd);
    int code = 0;
    const std::string said = runCommand(
        std::string(NIVREC_SIM) + " --fast --noise 0.3 --frames 1000 " + capture + " 2>&1", code);
    EXPECT_EQ(code, 0) << said;
    long long sent = 0, corrupted = 0;
    ASSERT_EQ(std::sscanf(said.c_str(), "nivrec-sim: sent %lld records, %lld", &sent, &corrupted),
              2)
        << said;
    EXPECT_EQ(sent, 1000);
    // About 300 of 1000 are expected at 0.3, with a standard deviation near 14.5, so chance alone
    // practically never leaves 200 to 400.
    EXPECT_GT(corrupted, 200);
    EXPECT_LT(corrupted, 400);
    // The order of the redirections matters: standard error goes to the pipe first, then standard
    // output is thrown away. Swapped, the counters would be lost too.
    const std::string decoded =
        runCommand(std::string(NIVREC_DECODE) + " " + capture + " 2>&1 >/dev/null", code);
    ::unlink(capture);
    unsigned long long records = 0, dropped = 0, discarded = 0;
    ASSERT_EQ(std::sscanf(decoded.c_str(),
                          "records: %llu, dropped frames (bad last byte): %llu, discarded bytes: "
                          "%llu",
                          &records, &dropped, &discarded),
              3)
        << decoded;
    // A cut-off record can take the next one with it; nothing good is invented.
    EXPECT_LE(records, static_cast<unsigned long long>(sent - corrupted));
    // With 300 corrupted, between 400 and 700 records must come out: each corrupted one costs
    // itself and at most one neighbour.
    EXPECT_GE(records, static_cast<unsigned long long>(sent - 2 * corrupted));
    EXPECT_GT(dropped + discarded, 0u);
}

// says is looked for in both output streams together, since the help and the errors need not use
// the same one.
struct ErrorCase {
    const char* name;
    const char* args;
    int code;
    const char* says;
};
// Found by GoogleTest through the parameter's namespace; it makes a failure show the case's name
// instead of the struct's bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class SimErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(SimErrors, ExitAndSay) {
    int code = 0;
    const std::string out =
        runCommand(std::string(NIVREC_SIM) + " " + GetParam().args + " 2>&1", code);
    EXPECT_EQ(code, GetParam().code);
    EXPECT_NE(out.find(GetParam().says), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimErrors,
    testing::Values(ErrorCase{"Help", "--help", 0, "usage: nivrec-sim"},
                    ErrorCase{"UnknownOption", "--slow", 2, "unknown option '--slow'"},
                    ErrorCase{"BadBaud", "--baud fast", 2, "--baud takes"},
                    ErrorCase{"BadNoise", "--noise 2", 2, "--noise takes"},
                    ErrorCase{"BadBurst", "--burst -1", 2, "--burst takes"},
                    ErrorCase{"BadPacket", "--packet 0", 2, "--packet takes"},
                    ErrorCase{"MissingDevice", "--frames 1 /nonexistent/tty", 2,
                              "cannot open '/nonexistent/tty'"}),
    [](const testing::TestParamInfo<ErrorCase>& p) { return std::string(p.param.name); });

} // namespace
