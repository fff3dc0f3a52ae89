#include "RecordFormat.h"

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

struct DecodeRun {
    int code;
    std::string out;
    std::string err;
};

// Runs the decoder through the shell with its stderr captured in a file.
DecodeRun decode(const std::string& args, const std::string& input = "") {
    const auto dir = std::filesystem::temp_directory_path();
    const auto in = dir / ("nivrec-decode-in-" + std::to_string(::getpid()));
    const auto err = dir / ("nivrec-decode-err-" + std::to_string(::getpid()));
    std::ofstream(in, std::ios::binary) << input;
    const std::string cmd =
        std::string(NIVREC_DECODE) + " " + args + " < " + in.string() + " 2> " + err.string();
    DecodeRun r{};
    FILE* p = ::popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        r.out.append(buf.data(), n);
    const int status = ::pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream e(err);
    r.err.assign(std::istreambuf_iterator<char>(e), {});
    std::filesystem::remove(in);
    std::filesystem::remove(err);
    return r;
}

TEST(Decoder, WritesShortOrFullLinesAndCountersFromStdin) {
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
