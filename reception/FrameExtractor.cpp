#include "FrameExtractor.h"

#include "RecordFormat.h"

#include <algorithm>

int FrameExtractor::Fill(int available, const ReadFn& read) {
    std::uint8_t buffer[ReceiveBufferSize];
    int moved = 0;
    while (available > 0) {
        const int want = std::min({available, ReceiveBufferSize, FRing.Free()});
        if (want <= 0) break;
        const int got = read(buffer, want);
        if (got <= 0) break;
        for (int i = 0; i < got; ++i)
            FRing.Put(buffer[i]); // room was checked above
        moved += got;
        available -= got;
    }
    return moved;
}

FrameExtractor::Taken FrameExtractor::TakeFrame(std::string& fullLine) {
    std::uint8_t b = 0;
    if (!FRing.Peek(b)) return Taken::NotEnough;

    if (b != STX) {
        // Skip only the noise: the next STX may begin a good frame.
        while (FRing.Peek(b) && b != STX) {
            FRing.Get(b);
            ++FCounters.discardedBytes;
        }
        return Taken::Resynced;
    }

    if (FRing.Count() < FrameLength) return Taken::NotEnough;

    char frame[FrameLength];
    for (char& c : frame) {
        FRing.Get(b);
        c = static_cast<char>(b);
    }
    if (static_cast<std::uint8_t>(frame[FrameLength - 1]) != LF) {
        ++FCounters.badLastByte;
        return Taken::BadLastByte;
    }

    fullLine = FormatRecord(std::string(frame, FrameLength));
    MakeSingleLine(fullLine);
    ++FCounters.goodFrames;
    return Taken::Record;
}
