// Decodes a raw capture of the line into records, through the same reception code as
// the program: a 16000-byte ring filled in reads of at most 256 bytes.

#include "reception/ReceptionPump.h"
#include "reception/RecordFormat.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* const Usage = "usage: nivrec-decode [--full] [FILE]\n"
                          "       nivrec-decode --help | --version\n"
                          "Writes one record per line (short form; full form with --full).\n"
                          "Reads standard input when FILE is missing or '-'.\n";

// Fills the ring as far as it has room, then empties it of complete records, and repeats until the
// input ends or a write fails. The test comes last, so the bytes of the final short read are still
// decoded, and an empty input still ends with a line of zero counts.
int decode(std::FILE* in, const char* name, bool full) {
    ReceptionPump pump;
    bool atEnd = false;
    const auto read = [&](std::uint8_t* buf, int max) -> int {
        const std::size_t got = std::fread(buf, 1, static_cast<std::size_t>(max), in);
        // fread comes up short only at the end of the input or on a read error, so a short count
        // ends the loop in both cases; ferror below tells them apart.
        if (got < static_cast<std::size_t>(max)) atEnd = true;
        return static_cast<int>(got);
    };
    int writeError = 0; // errno of the first failed write; nothing is written after it
    const auto write = [&](const std::string& line) {
        // One drain can hand over several records, so those after a failed write are skipped here
        // and the first errno is kept for the message.
        if (writeError) return;
        const std::string_view out = full ? std::string_view(line) : shortLineOf(line);
        if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() ||
            std::fputc('\n', stdout) == EOF)
            writeError = errno;
    };
    do {
        pump.fill(pump.freeSpace(), read);
        pump.drain(write);
    } while (!atEnd && !writeError);
    if (std::ferror(in)) {
        std::fprintf(stderr, "nivrec-decode: cannot read '%s': %s\n", name, std::strerror(errno));
        return 2;
    }
    // stdout is buffered, so a full disk may show only now. Flushing here turns that into exit
    // status 2 instead of losing it at exit.
    if (!writeError && std::fflush(stdout) != 0) writeError = errno;
    if (writeError) {
        std::fprintf(stderr, "nivrec-decode: write error: %s\n", std::strerror(writeError));
        return 2;
    }
    const FrameCounters& c = pump.counters();
    // The counts go to stderr, which leaves nothing but records on stdout for a pipe.
    std::fprintf(stderr,
                 "records: %llu, dropped frames (bad last byte): %llu, discarded bytes: %llu, "
                 "incomplete bytes at end: %d\n",
                 static_cast<unsigned long long>(c.goodFrames),
                 static_cast<unsigned long long>(c.badLastByte),
                 static_cast<unsigned long long>(c.discardedBytes), pump.bufferedBytes());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    bool full = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("nivrec-decode %s\n", NIVREC_VERSION);
            return 0;
        }
        if (arg == "--full") {
            // A lone "-" has size 1, so it is taken as FILE and means standard input below.
            full = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "nivrec-decode: unknown option '%s'\n%s", argv[i], Usage);
            return 2;
        } else if (path) {
            std::fprintf(stderr, "nivrec-decode: more than one FILE\n%s", Usage);
            return 2;
        } else {
            path = argv[i];
        }
    }
    std::FILE* in = stdin;
    if (path && std::strcmp(path, "-") != 0) {
        in = std::fopen(path, "rb");
        if (!in) {
            std::fprintf(stderr, "nivrec-decode: cannot open '%s': %s\n", path,
                         std::strerror(errno));
            return 2;
        }
    }
    // Whenever in is not stdin, path was given, so the name is never null.
    const int rc = decode(in, in == stdin ? "standard input" : path, full);
    if (in != stdin) std::fclose(in);
    return rc;
}
