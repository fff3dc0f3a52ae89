// Arbitrary byte streams in arbitrary read sizes through the reception code.
//
// Checks: the ring never holds more than its size; every record is the formatted text of a
// 32-byte STX...LF window of the input and is one line; and when the input is junk without
// STX followed by good frames, every one of those frames is found, in order.

#include "reception/ReceptionPump.h"
#include "reception/RecordFormat.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Feeds stream in reads whose sizes come from `sizes`; returns the records.
std::vector<std::string> receive(const std::string& stream, const uint8_t* sizes,
                                 std::size_t sizeCount) {
    ReceptionPump pump;
    std::vector<std::string> records;
    std::size_t at = 0, k = 0;
    const auto read = [&](std::uint8_t* buf, int max) {
        const std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(max), stream.size() - at);
        std::copy_n(stream.data() + at, n, buf);
        at += n;
        return static_cast<int>(n);
    };
    std::string line;
    const auto take = [&] {
        const auto taken = pump.takeFrame(line);
        if (taken == ReceptionPump::Taken::Record) records.push_back(line);
        return taken != ReceptionPump::Taken::NotEnough;
    };
    while (at < stream.size()) {
        const std::size_t piece = sizeCount ? 1 + sizes[k++ % sizeCount] * 4u : 64;
        pump.fill(static_cast<int>(std::min(piece, stream.size() - at)), read);
        check(pump.bufferedBytes() <= pump.capacity());
        for (int frames = sizeCount ? sizes[k % sizeCount] % 4 : 1; frames > 0 && take();
             --frames) {
        }
    }
    pump.drain([&](const std::string& full) { records.push_back(full); });
    return records;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t sizeCount = std::min<std::size_t>(data[0] % 16, size - 1);
    const uint8_t* sizes = data + 1;
    const std::string input(reinterpret_cast<const char*>(data + 1 + sizeCount),
                            size - 1 - sizeCount);

    // Arbitrary input: every record comes from a window of it.
    std::set<std::string> windows;
    for (std::size_t i = 0; i + 32 <= input.size(); ++i)
        if (input[i] == '\x02' && input[i + 31] == '\n') {
            std::string line = formatRecord(input.substr(i, 32));
            makeSingleLine(line);
            windows.insert(line);
        }
    for (const std::string& record : receive(input, sizes, sizeCount)) {
        check(windows.count(record) == 1);
        for (char c : record)
            check(!isControlByte(static_cast<unsigned char>(c)));
    }

    // Junk without STX, then good frames made from the input's bytes: all are found.
    std::string junk = input.substr(0, input.size() / 2);
    for (char& c : junk)
        if (c == '\x02') c = '\x03';
    std::string stream = junk;
    std::vector<std::string> expected;
    for (std::size_t i = input.size() / 2; i + 30 <= input.size(); i += 30) {
        std::string payload = input.substr(i, 30);
        for (char& c : payload)
            c = static_cast<char>('0' + static_cast<unsigned char>(c) % 10);
        const std::string frame = "\x02" + payload + "\n";
        stream += frame;
        expected.push_back(formatRecord(frame));
    }
    check(receive(stream, sizes, sizeCount) == expected);
    return 0;
}
