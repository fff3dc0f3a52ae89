#include "recording/FreeSpaceGuard.h"

namespace {

QString sizeText(std::int64_t bytes) {
    if (bytes >= 1000 * 1000 * 1000)
        return QString::number(static_cast<double>(bytes) / 1e9, 'g', 3) + QLatin1String(" GB");
    return QString::number(static_cast<double>(bytes) / 1e6, 'g', 3) + QLatin1String(" MB");
}

} // namespace

void FreeSpaceGuard::written(std::int64_t now, std::uint64_t bytes) {
    const std::int64_t slice = now / SliceMs;
    if (!m_slices.empty() && m_slices.back().first == slice)
        m_slices.back().second += bytes;
    else
        m_slices.emplace_back(slice, bytes);
    while (m_slices.front().first <= slice - RateWindow / SliceMs)
        m_slices.pop_front();
}

double FreeSpaceGuard::rate(std::int64_t now) const {
    // The slice under way counts whole: it is part of the window's last minute.
    const std::int64_t oldest = now / SliceMs - RateWindow / SliceMs;
    std::uint64_t bytes = 0;
    for (const auto& [slice, sliceBytes] : m_slices)
        if (slice > oldest) bytes += sliceBytes;
    return static_cast<double>(bytes) * 1000.0 / static_cast<double>(RateWindow);
}

QString FreeSpaceGuard::warningFor(std::int64_t freeBytes, double bytesPerSecond,
                                   std::int64_t floorBytes) {
    if (freeBytes < floorBytes)
        return QStringLiteral("less than %1 left on the recordings' disk")
            .arg(sizeText(floorBytes));
    if (static_cast<double>(freeBytes) < bytesPerSecond * static_cast<double>(Horizon) / 1000.0)
        return QStringLiteral(
            "less than a day of recording left on the recordings' disk at the current rate");
    return {};
}
