/*
 * Answers when to paint, sync the scroll bar and show the count, from times the caller passes in.
 * Each of the three keeps its last completion and its armed wake. A question may arm a wake, but
 * only painted(), barSynced() or countShown() clears it, so the caller must report back.
 */
#include "pacing/RefreshPacer.h"

using Step = RefreshPacer::Step;

RefreshPacer::Time RefreshPacer::steadyNow() {
    return std::chrono::duration_cast<Time>(std::chrono::steady_clock::now().time_since_epoch());
}

Step RefreshPacer::recordsAppended(Time now, std::size_t count) {
    bool streaming = false;
    Time gap{0}; // between the last two arrivals: the next one is expected as far off
    if (count != m_arrivedCount) {
        if (m_lastArrival) {
            gap = now - *m_lastArrival;
            streaming = gap < NewsDelay;
        }
        m_lastArrival = now;
        m_arrivedCount = count;
    }
    if (!m_newsSince) {
        m_newsSince = now;
        if (!streaming) return repaintWanted(now);
    } else if (now - *m_newsSince + gap >= NewsDelay) {
        // With news since 100 and arrivals 15 ms apart, 115 gives 15 + 15 = 30 and waits; 130
        // gives 30 + 15 = 45 and shows.
        return Step::now();
    }
    if (m_paintWake) return Step::nothing();
    m_paintWake = *m_newsSince + NewsDelay;
    return Step::wake(*m_paintWake);
}

Step RefreshPacer::batchAppended(Time now, std::size_t count) {
    if (m_lastArrival && now - *m_lastArrival < NewsDelay / 2) return recordsAppended(now, count);
    m_lastArrival = now;
    // Recorded here too, or a later recordsAppended() with this count would take it for a new
    // arrival.
    m_arrivedCount = count;
    if (!m_newsSince) m_newsSince = now;
    return repaintWanted(now);
}

Step RefreshPacer::repaintWanted(Time now) {
    // A stream's wake may be up to NewsDelay off; one beyond RefreshDelay gives way to an earlier
    // paint.
    if (m_paintWake && *m_paintWake - now <= RefreshDelay) return Step::nothing();
    if (!m_lastPaint || now - *m_lastPaint >= RefreshDelay) return Step::now();
    m_paintWake = *m_lastPaint + RefreshDelay;
    return Step::wake(*m_paintWake);
}

void RefreshPacer::painted(Time now) {
    m_lastPaint = now;
    m_paintWake.reset();
    m_newsSince.reset();
}

Step RefreshPacer::barSyncDue(Time now) {
    if (!m_lastBarSync || now - *m_lastBarSync >= BarSyncInterval) return Step::now();
    if (m_barWake) return Step::nothing();
    // Last sync at 5000: the wake is 6080, but a question from 6000 on already gets Now.
    m_barWake = *m_lastBarSync + BarSyncInterval + 2 * NewsDelay;
    return Step::wake(*m_barWake);
}

void RefreshPacer::barSynced(Time now) {
    m_lastBarSync = now;
    m_barWake.reset();
}

Step RefreshPacer::countDue(Time now, bool onlyCount) {
    if (!onlyCount || !m_lastCountShown || now - *m_lastCountShown >= CountInterval)
        return Step::now();
    if (m_countWake) return Step::nothing();
    m_countWake = *m_lastCountShown + CountInterval + CountCatchUp;
    return Step::wake(*m_countWake);
}

void RefreshPacer::countShown(Time now) {
    m_lastCountShown = now;
    m_countWake.reset();
}
