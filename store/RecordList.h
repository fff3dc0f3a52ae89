#pragma once

#include "store/RecordStore.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The list as the view shows a store's records: the short lines, or the full ones with View
// Extra, after each record's arrival time when Arrival Times is on ("2026-12-16 09:30:00.123, ",
// ArrivalTime.h). What the view, Find, Copy and Save see. It holds these two options only: the
// records are the store's, so both forms always have the same lines in the same order.
class RecordList {
  public:
    // The store must outlive the list.
    explicit RecordList(const RecordStore& store) : m_store(&store) {}

    const RecordStore& store() const { return *m_store; }
    std::size_t count() const { return m_store->count(); }

    bool showsFullLines() const { return m_fullLines; }
    // Returns whether the lines shown change: the option changed and there are records.
    bool setFullLines(bool full);
    bool showsArrivalTimes() const { return m_times; }
    bool setArrivalTimesShown(bool shown);

    // Line i as shown without its time: the full line when full lines are shown, else the short.
    std::string_view visibleLine(std::size_t i) const {
        return m_fullLines ? m_store->fullLine(i) : m_store->shortLine(i);
    }
    // Line i in the form the view does not show.
    std::string_view alternateLine(std::size_t i) const {
        return m_fullLines ? m_store->shortLine(i) : m_store->fullLine(i);
    }
    // Appends line i as shown: its arrival time when shown, then visibleLine(i).
    void appendShownLine(std::size_t i, std::string& out) const;
    // The length of the prefix appendShownLine puts before visibleLine(i).
    std::size_t shownPrefixLength() const { return m_times ? TimePrefixLength : 0; }

    // Writes the shown lines, each followed by CR LF, through sink in pieces of up to 64 KiB.
    // Stops and returns false as soon as sink returns false.
    bool writeShown(const std::function<bool(const char*, std::size_t)>& sink) const;

  private:
    static constexpr std::size_t TimePrefixLength = 25; // "2026-12-16 09:30:00.123, "

    const RecordStore* m_store;
    bool m_fullLines = false;
    bool m_times = false;
};
