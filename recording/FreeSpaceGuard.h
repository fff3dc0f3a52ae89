#pragma once

#include <QString>

#include <cstdint>
#include <deque>
#include <utility>

// Warns before the recordings' disk fills: when less than Horizon of recording at the current
// rate, or less than a fixed floor, is left. The rate is what reached the files over the last
// RateWindow. Every call takes the time as milliseconds on a steady clock and the free space as
// given, and nothing here reads a clock or a disk, so tests drive it by hand.
class FreeSpaceGuard {
  public:
    static constexpr std::int64_t DefaultFloor = 100 * 1000 * 1000; // bytes
    static constexpr std::int64_t Horizon = 24 * 3600 * 1000;       // ms: a day of recording
    static constexpr std::int64_t RateWindow = 60 * 1000;           // ms
    static constexpr std::int64_t DefaultCheckInterval = 10 * 1000; // ms between looks at the disk

    explicit FreeSpaceGuard(std::int64_t floorBytes = DefaultFloor) : m_floor(floorBytes) {}

    std::int64_t floor() const { return m_floor; }

    // bytes reached the files at now.
    void written(std::int64_t now, std::uint64_t bytes);
    // Bytes a second over the RateWindow up to now (over all of it, also when recording began
    // less than that ago: a start's first burst is no rate yet).
    double rate(std::int64_t now) const;

    // With freeBytes left: the warning (empty when there is room), at rate(now).
    QString warning(std::int64_t now, std::int64_t freeBytes) const {
        return warningFor(freeBytes, rate(now), m_floor);
    }
    static QString warningFor(std::int64_t freeBytes, double bytesPerSecond,
                              std::int64_t floorBytes);

  private:
    static constexpr std::int64_t SliceMs = RateWindow / 6;

    std::int64_t m_floor;
    std::deque<std::pair<std::int64_t, std::uint64_t>> m_slices; // slice number, bytes
};
