/*
 * Runs the decoder program through the shell and checks what its user would see: the exit code,
 * the standard output and the standard error. decode() writes the given bytes to a temporary file,
 * builds one command line around the program and returns those three results. The tests feed it
 * captures with known damage, a large file, an output device that refuses writes, and wrong
 * arguments. The expected text is computed with the same formatRecord that the test links, or
 * spelled out.
 */
#include "reception/RecordFormat.h"

#include "Frames.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

using testframes::frameOf;
using testframes::payloadOf;

namespace {

// What one run left behind. code is the exit status, or -1 if the shell itself did not exit
// normally.
struct DecodeRun {
    int code;
    std::string out;
    std::string err;
};

// An empty string means no redirection, so a default Redirects{} reads the given input and
// captures the output.
struct Redirects {
    std::string feed;     // a command whose output is the input, instead of the given input
    std::string stdoutTo; // where the output goes, instead of being captured
};

// Runs the decoder through the shell with its stderr captured in a file. A decoder that
// never ends is stopped after a minute, so that it fails the test instead of hanging it.
DecodeRun decode(const std::string& args, const std::string& input = "",
                 const Redirects& redirects = {}) {
    const auto dir = std::filesystem::temp_directory_path();
    // The process ID in the names keeps test processes that run side by side from overwriting each
    // other's files.
    const auto in = dir / ("nivrec-decode-in-" + std::to_string(::getpid()));
    const auto err = dir / ("nivrec-decode-err-" + std::to_string(::getpid()));
    // The temporary stream is closed at the end of this statement, so the input is complete on
    // disk before the decoder starts.
    std::ofstream(in, std::ios::binary) << input;
    const std::string source = redirects.feed.empty() ? " < " + in.string() : "";
    const std::string sink = redirects.stdoutTo.empty() ? "" : " > " + redirects.stdoutTo;
    // In a pipeline the shell reports the status of the last command, so code is the decoder's and
    // not the feed's. When the minute runs out, timeout gives 124, which no test expects.
    const std::string cmd = (redirects.feed.empty() ? "" : redirects.feed + " | ") + "timeout 60 " +
                            NIVREC_DECODE + " " + args + source + sink + " 2> " + err.string();
    DecodeRun r{};
    FILE* p = ::popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        r.out.append(buf.data(), n);
    // pclose waits for the command to end, so the error file is complete when it is read below.
    const int status = ::pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream e(err);
    r.err.assign(std::istreambuf_iterator<char>(e), {});
    std::filesystem::remove(in);
    std::filesystem::remove(err);
    return r;
}

TEST(Decoder, WritesShortOrFullLinesAndCountersFromStdin) {
    // Three bytes of junk, a good record, a record ending in CR, a good record, and the first 10
    // bytes of another. That gives the counters below: 3 discarded, 1 dropped, 2 records, 10
    // incomplete.
    const std::string capture = "xy\n" + frameOf(payloadOf(1)) + "\x02" + payloadOf(2) + "\r" +
                                frameOf(payloadOf(3)) + frameOf(payloadOf(4)).substr(0, 10);
    const std::string full1 = formatRecord(frameOf(payloadOf(1)));
    const std::string full3 = formatRecord(frameOf(payloadOf(3)));

    const DecodeRun shortRun = decode("", capture);
    EXPECT_EQ(shortRun.code, 0);
    EXPECT_EQ(shortRun.out,
              std::string(shortLineOf(full1)) + "\n" + std::string(shortLineOf(full3)) + "\n");
    EXPECT_EQ(shortRun.err, "records: 2, dropped frames (bad last byte): 1, discarded bytes: 3, "
                            "incomplete bytes at end: 10\n");

    const DecodeRun fullRun = decode("--full -", capture);
    EXPECT_EQ(fullRun.code, 0);
    EXPECT_EQ(fullRun.out, full1 + "\n" + full3 + "\n");
}

TEST(Decoder, ReadsAFileLargerThanTheRing) {
    const auto path = std::filesystem::temp_directory_path() / "nivrec-decode-capture.bin";
    std::string capture, expected;
    // 3000 frames of 32 bytes make 96,000 bytes. Each record has its own number, so a lost,
    // repeated or swapped one shows in the comparison.
    for (unsigned n = 0; n < 3000; ++n) {
        capture += frameOf(payloadOf(n));
        expected += formatRecord(frameOf(payloadOf(n))) + "\n";
    }
    std::ofstream(path, std::ios::binary) << capture;
    const DecodeRun r = decode("--full " + path.string());
    std::filesystem::remove(path);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, expected);
}

std::string frames(unsigned count) {
    std::string capture;
    for (unsigned n = 0; n < count; ++n)
        capture += frameOf(payloadOf(n));
    return capture;
}

// One way to meet a failing write. With feed set, frames is 0 and the input comes from the feed
// command.
struct FullDiskCase {
    const char* name;
    unsigned frames;
    std::string feed; // instead of the frames
};

void PrintTo(const FullDiskCase& c, std::ostream* os) {
    *os << c.name;
}

class DecoderOnAFullDisk : public testing::TestWithParam<FullDiskCase> {};

TEST_P(DecoderOnAFullDisk, SaysSoAndFails) {
    // Writing to /dev/full fails with ENOSPC. The comparison below is exact, so the counters must
    // not follow the error message.
    const DecodeRun r = decode("", frames(GetParam().frames), {GetParam().feed, "/dev/full"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "nivrec-decode: write error: No space left on device\n");
}

// Three lines stay in the buffer and fail only when it is flushed at the end, while 3000 overflow
// it and fail midway. In the endless case a decoder that read on would be stopped by timeout with
// 124 instead of 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderOnAFullDisk,
    testing::Values(FullDiskCase{"OutputFailsAtTheEnd", 3, ""}, // within stdout's buffer
                    FullDiskCase{"OutputFailsWhileDecoding", 3000, ""},
                    // yes repeats the frame without its LF, and adds the LF: endless frames
                    // that only stopping at the first failed write ends.
                    FullDiskCase{"EndlessInputStopsAtTheFirstFailedWrite", 0,
                                 "yes '" + frameOf(payloadOf(1)).substr(0, 31) + "'"}),
    [](const testing::TestParamInfo<FullDiskCase>& p) { return p.param.name; });

// An empty errContains or outContains is found in any text, so it checks nothing on that stream.
struct ErrorCase {
    const char* name;
    const char* args;
    int code;
    const char* errContains;
    const char* outContains;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class DecoderErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(DecoderErrors, ExitAndSay) {
    const DecodeRun r = decode(GetParam().args);
    EXPECT_EQ(r.code, GetParam().code);
    EXPECT_NE(r.err.find(GetParam().errContains), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(GetParam().outContains), std::string::npos) << r.out;
}

// The arguments pass through the shell, so "a b" arrives as two. A directory can be opened for
// reading on Linux and fails only at the first read, hence its different message.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderErrors,
    testing::Values(ErrorCase{"MissingFile", "/nonexistent/capture.bin", 2,
                              "cannot open '/nonexistent/capture.bin'", ""},
                    ErrorCase{"Directory", "/", 2, "cannot read '/'", ""},
                    ErrorCase{"UnknownOption", "--fast", 2, "unknown option '--fast'", ""},
                    ErrorCase{"TwoFiles", "a b", 2, "more than one FILE", ""},
                    ErrorCase{"Help", "--help", 0, "", "usage: nivrec-decode"}),
    [](const testing::TestParamInfo<ErrorCase>& p) { return p.param.name; });

} // namespace
