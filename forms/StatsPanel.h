#pragma once

#include "stats/StatsScan.h"

#include <QDockWidget>
#include <QTimer>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class FilterRows;
class QComboBox;
class QPlainTextEdit;

// The statistics dock (statsDock): count, first and last arrival, records a minute, and each
// value's count, least, greatest, mean and standard deviation (RecordStats.h), of all records,
// of those the filter shows, of the selected ones or of those the plot shows, as the user
// chooses; Copy puts the figures on the clipboard as a table. View > Statistics shows it.
//
// The figures are taken on the GUI thread in steps of about StepMs (StatsScan.h), one per pass
// of the event loop, then follow new records at O(1) each; the text shows what is taken so far,
// at most every RefreshMs. A hidden panel takes nothing.
class StatsPanel : public QDockWidget {
    Q_OBJECT
  public:
    enum class Scope { All, Shown, Selection, Plot };
    using Rows = std::optional<std::pair<std::size_t, std::size_t>>; // [first, end)
    static constexpr int StepMs = 8;
    static constexpr int RefreshMs = 250;

    // The rows must outlive the panel. selection gives the selected rows of the list, plot the
    // records the plot shows (nothing when it is hidden); both are asked again at each refresh.
    StatsPanel(const FilterRows& rows, std::function<Rows()> selection, std::function<Rows()> plot,
               QWidget* parent);

    Scope scope() const;
    void setScope(Scope scope);
    // Whether the figures are of every record of the scope there is now.
    bool caughtUp() const;
    const RecordStats& stats() const;
    // The figures as Copy puts them on the clipboard.
    QString text() const;

    // Records (or rows) were appended: they are taken in.
    void recordsAppended();
    // The records or the rows were replaced (Clear, another filter): counts anew.
    void recordsReplaced();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void restart();
    void step();
    void refresh();
    Rows rangeOfScope() const;

    const FilterRows& m_rows;
    std::function<Rows()> m_selection;
    std::function<Rows()> m_plot;
    Rows m_range; // of the scan under way, for Selection and Plot
    std::unique_ptr<StatsScan> m_scan;
    QTimer m_stepTimer;
    QTimer m_refreshTimer;
    QComboBox* m_scopeBox = nullptr;
    QPlainTextEdit* m_text = nullptr;
};
