#include "reception/SkippedBytes.h"

#include <algorithm>

void SkippedBytes::begin(Reason reason, std::uint64_t streamOffset, std::int64_t firstMs) {
    if (m_runCount > 0) {
        const Slot& last = m_runs[(m_runCount - 1) % MaxRuns];
        if (last.reason == reason && last.streamOffset + last.length == streamOffset &&
            last.firstByte + last.length == m_written)
            return;
    }
    Slot& slot = m_runs[m_runCount++ % MaxRuns];
    slot = Slot();
    slot.reason = reason;
    slot.streamOffset = streamOffset;
    slot.firstByte = m_written;
    slot.firstMs = firstMs;
    slot.lastMs = firstMs;
}

std::vector<SkippedBytes::Run> SkippedBytes::runs() const {
    std::vector<Run> out;
    const std::uint64_t oldestByte = m_written > Capacity ? m_written - Capacity : 0;
    const std::uint64_t oldestRun = m_runCount > MaxRuns ? m_runCount - MaxRuns : 0;
    for (std::uint64_t r = oldestRun; r < m_runCount; ++r) {
        const Slot& slot = m_runs[r % MaxRuns];
        const std::uint64_t end = slot.firstByte + slot.length;
        if (end <= oldestByte) continue; // its bytes were written over
        const std::uint64_t from = std::max(slot.firstByte, oldestByte);
        Run run;
        run.reason = slot.reason;
        run.streamOffset = slot.streamOffset + (from - slot.firstByte);
        run.firstMs = slot.firstMs;
        run.lastMs = slot.lastMs;
        run.bytes.reserve(static_cast<std::size_t>(end - from));
        for (std::uint64_t b = from; b < end; ++b)
            run.bytes += static_cast<char>(m_bytes[b % Capacity]);
        out.push_back(std::move(run));
    }
    return out;
}
