#pragma once

#include "store/RecordStore.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The list as the view shows a store's records: the short lines, or the full ones with View
// Extra, after each record's arrival time when Arrival Times is on ("2026-12-16 09:30:00.123, ",
// ArrivalTime.h), and all of them or only those a filter shows. What the view, Find, Copy, Save
// and Export see: their numbers are rows of the list, recordAt() the store's record a row shows.
// It holds these options only: the records are the store's, so both forms always have the same
// lines in the same order.
class RecordList {
  public:
    // Which records the list shows when not all: row r shows record recordAt(r), in the store's
    // order.
    class Rows {
      public:
        virtual ~Rows() = default;
        virtual std::size_t rowCount() const = 0;
        virtual std::size_t recordAt(std::size_t row) const = 0;
    };

    // The store must outlive the list.
    explicit RecordList(const RecordStore& store) : m_store(&store) {}

    const RecordStore& store() const { return *m_store; }
    // Shows only rows (which must outlive the list or be unset first); nullptr shows every record.
    void setRows(const Rows* rows) { m_rows = rows; }
    bool showsAll() const { return m_rows == nullptr; }

    // Rows shown.
    std::size_t count() const { return m_rows ? m_rows->rowCount() : m_store->count(); }
    std::size_t recordAt(std::size_t row) const { return m_rows ? m_rows->recordAt(row) : row; }
    std::int64_t arrivalTime(std::size_t row) const { return m_store->arrivalTime(recordAt(row)); }

    bool showsFullLines() const { return m_fullLines; }
    // Returns whether the lines shown change: the option changed and there are records.
    bool setFullLines(bool full);
    bool showsArrivalTimes() const { return m_times; }
    bool setArrivalTimesShown(bool shown);

    // Row i's line as shown without its time: the full line when full lines are shown, else
    // the short.
    std::string_view visibleLine(std::size_t i) const {
        const std::size_t r = recordAt(i);
        return m_fullLines ? m_store->fullLine(r) : m_store->shortLine(r);
    }
    // Row i's line in the form the view does not show.
    std::string_view alternateLine(std::size_t i) const {
        const std::size_t r = recordAt(i);
        return m_fullLines ? m_store->shortLine(r) : m_store->fullLine(r);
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
    const Rows* m_rows = nullptr;
    bool m_fullLines = false;
    bool m_times = false;
};
