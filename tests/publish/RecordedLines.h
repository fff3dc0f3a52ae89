#pragma once

// The records the publishing tests write into recording files: record i arrives 10 ms after
// record i - 1, its first value 1000 + i tells it apart.

#include "recording/RecordTime.h"

#include <QtGlobal>

#include <string>

namespace publishtest {

// 2026-12-16T09:30:00.000Z
constexpr qint64 T0 = 1797413400000;

inline std::string fullLine(int i) {
    return "06/10/31/07, " + std::to_string(1000 + i) + ".567, 12.3456, 45.3015";
}
// Record i as the recorder writes it.
inline std::string recordedLine(int i) {
    return recordTimeText(T0 + i * 10) + "\t" + fullLine(i) + "\r\n";
}

} // namespace publishtest
