#pragma once

#include <cstdint>

// When the bytes of each read off the line came. A read only says that its bytes were there by
// then; this places them: right after the byte before them at the line's pace, or from the
// moment the line was last found empty, whichever is later, and none after the read. On a line
// at its full pace, or after a pause, that is within a byte or two of when each came; a burst
// that comes after a short silence while the reader waits between looks is placed early by up
// to that silence. Reads no clock: times are microseconds since the epoch (UTC), given.
class ArrivalEstimator {
  public:
    struct Run {
        std::int64_t lastUs = 0; // when the last byte came
        double stepUs = 0;       // between two of its bytes
    };

    // baudRate: the line's, 10 bits a byte; 0 or less when unknown (then a read's bytes all
    // came at once). openedUs: the line held nothing older (it was opened, or purged, then).
    ArrivalEstimator(int baudRate, std::int64_t openedUs);

    // Nothing waited on the line at atUs: a read found it empty, or a wait for it ended as its
    // first byte came.
    void lineEmpty(std::int64_t atUs) { m_lineEmptyUs = atUs; }
    // bytes were read at readUs; returns when they came.
    Run read(std::int64_t bytes, std::int64_t readUs);

  private:
    double m_usPerByte;
    std::int64_t m_lineEmptyUs;
    std::int64_t m_lastByteUs;
};
