#pragma once

#include "filter/FilterIndex.h"
#include "filter/ShownRecordSource.h"
#include "filter/StoreRecordSource.h"
#include "store/RecordList.h"

#include <QObject>
#include <QTimer>

#include <cstddef>
#include <optional>

class QString;

// The records a window's filter shows, as the rows of its list (RecordList::Rows). They are
// looked for on the GUI thread in steps of about StepMs, one per pass of the event loop (the
// store is appended on this thread and is not safe to read from another), so reception and
// painting go on between them, and the first rows show before the last record was looked at.
// New records are looked at as they come.
class FilterRows : public QObject, public RecordList::Rows {
    Q_OBJECT
  public:
    static constexpr int StepMs = 8;

    // The store must outlive the rows.
    explicit FilterRows(const RecordStore& store, QObject* parent = nullptr);

    // Shows what expression (the filter language) lets through, no row found yet: resume()
    // starts looking. False, with error saying where and why, when it does not compile: the
    // filter stays as it was.
    bool setExpression(const QString& expression, bool matchCase, QString* error);
    bool showsAll() const { return m_index.showsAll(); }
    // Every record the store holds now has been looked at.
    bool caughtUp() const { return m_index.caughtUp(); }
    // Memory ran out for the rows: those found stay, the rest are not looked for.
    bool incomplete() const { return m_outOfMemory; }

    // What the rows are of, and the index behind them (every record while showing all).
    const RecordSource& source() const { return m_source; }
    const FilterIndex& index() const { return m_index; }
    // The records shown, numbered as rows.
    const RecordSource& shown() const { return m_shown; }

    std::size_t rowCount() const override { return m_index.rowCount(); }
    std::size_t recordAt(std::size_t row) const override { return m_index.recordAt(row); }
    // The first row that shows record or a later one; nothing while not known yet or none.
    std::optional<std::size_t> rowAtOrAfter(std::size_t record) const {
        return m_index.rowAtOrAfter(record);
    }

    // Looks at the records not looked at yet (the filter is new, the store gained records): the
    // first step at once, the next ones from the event loop. Nothing when showing all.
    void resume();
    // Looks at every record left, now (about a second for ten million), unless memory runs out.
    void finish();
    // The store's records were replaced (Clear, a file read anew): no row found yet; resume()
    // looks again from the first.
    void restart();

  Q_SIGNALS:
    // A step found rows, or the steps caught up with the store.
    void rowsFound();

  private:
    void step();

    StoreRecordSource m_source;
    FilterIndex m_index{m_source};
    ShownRecordSource m_shown{m_source, m_index};
    QTimer m_stepTimer;
    bool m_outOfMemory = false;
};
