#pragma once

#include "pacing/RefreshPacer.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QTimer>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class RecordList;
class QAction;
class QMenu;

// The read-only text view of the visible record list (recordView). It draws only the rows on
// screen straight from the RecordList, so its cost does not grow with the records held.
// One record is one line; a line wider than the view wraps onto continuation rows.
// The vertical scroll bar counts records. Each byte shows as one Latin-1 character.
class RecordView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    struct Pos {
        std::size_t record = 0;
        int column = 0;
        bool operator==(const Pos& o) const { return record == o.record && column == o.column; }
        bool operator!=(const Pos& o) const { return !(*this == o); }
        bool operator<(const Pos& o) const {
            return record < o.record || (record == o.record && column < o.column);
        }
    };

    explicit RecordView(QWidget* parent = nullptr);

    // The list must outlive the view or be replaced first; nullptr shows nothing.
    void setList(const RecordList* list);

    // Records were appended: follows them when the view shows the last record and holds no
    // selection, else keeps still. A record after a pause shows at the next screen refresh;
    // records that keep coming show at most 40 ms later, together with whatever else arrives
    // by then (RefreshPacer holds the rules). A call with no record new since the last paint
    // does nothing.
    void recordsAppended();
    // As recordsAppended, for the last records of a batch handed over whole: they show at
    // the next screen refresh (a flood's batches as a stream's records).
    void batchAppended();
    // Appended records wait for their refresh.
    bool newsPending() const { return m_pacer.newsPending(); }
    // The lines were replaced (View Extra switch, Clear): drops the selection.
    void recordsReplaced();

    // The monotonic clock the pacing (and the triple click) reads; the steady clock unless a
    // test drives its own.
    // The timers still wake in real time, as far ahead as the pacer's times are of the clock.
    using Clock = std::function<RefreshPacer::Time()>;
    void setClock(Clock clock) { m_clock = std::move(clock); }

    std::size_t lineCount() const;
    bool hasSelection() const { return m_anchor != m_caret; }
    // The selected text, lines joined by the platform's line break.
    QString selectedText() const;
    // The first and last record the selection holds text of (both included); a selection that
    // ends at the start of a line leaves that line out. nullopt without a selection.
    std::optional<std::pair<std::size_t, std::size_t>> selectedRecords() const;
    void selectAll();
    void select(Pos anchor, Pos caret);
    // Selects like select() and scrolls the caret's record into view (a find match, a plot click).
    void selectAndReveal(Pos anchor, Pos caret);
    // Selects the whole line of `record` (as shown) and scrolls it into view.
    void selectRecord(std::size_t record);
    void copyToClipboard() const;

    std::size_t topRecord() const;
    // Shows record at the top, or as near it as the records below it let the view.
    void scrollTo(std::size_t record);
    bool showsLastRecord() const;
    // The right-click menu (Copy, Select All); shown by a right click.
    QMenu* contextMenu() const { return m_contextMenu; }

  Q_SIGNALS:
    // Appended records were just laid out; they are painted with whatever else changes now.
    void recordsShown();
    // hasSelection() changed.
    void selectionChanged();
    // recordsReplaced() ran: every line may read differently now.
    void linesReplaced();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The record's line as shown (arrival time first when shown), one char per byte.
    QString lineText(std::size_t record) const;
    int lineLength(std::size_t record) const;
    // Start column of every row the line takes at the current width (at least one row).
    std::vector<int> rowStarts(const QString& text) const;
    int rowsOf(std::size_t record) const;
    qreal advanceOf(const QString& text, int from, int to) const;
    // The top record that shows the records before `end` down to the view's bottom.
    std::size_t topFor(std::size_t end) const;
    // Recomputes the last top record; keeps the top (clamped), or moves to the bottom with follow.
    void updateScrollRange(bool follow, bool syncBarNow);
    void setTop(std::size_t top);
    void syncScrollBar(bool atOnce);
    QRect thumbOf(int max, int value) const;
    void scheduleRepaint();
    // Refreshes now or arms the repaint timer, as the pacer answered at `now`.
    void paintWhen(const RefreshPacer::Step& step, RefreshPacer::Time now);
    // Records were appended, the last of a batch with batchEnd: asks the pacer when to show.
    void appended(bool batchEnd);
    void refresh();
    void showAppended(bool full);
    Pos hitTest(const QPoint& point) const;
    Pos clamped(Pos p) const;
    void moveCaret(Pos caret, bool extend);
    void ensureVisible(std::size_t record);
    int visibleRecords() const;
    void updateMetrics();

    const RecordList* m_list = nullptr;
    Pos m_anchor, m_caret;
    std::array<qreal, 256> m_advance{};
    QFont m_drawFont;
    int m_lineHeight = 1;
    int m_ascent = 0;
    Clock m_clock = RefreshPacer::steadyNow;
    RefreshPacer m_pacer;     // decides when; the two timers below only wake the view
    std::size_t m_top = 0;    // the first record shown; the scroll bar follows it
    std::size_t m_maxTop = 0; // the top that shows the last record at the bottom
    bool m_inSync = false;
    bool m_fullPaint = false;
    QTimer m_barTimer;
    std::size_t m_shownCount = 0; // records painted at the last refresh
    QTimer m_repaintTimer;
    std::optional<RefreshPacer::Time> m_doubleClickAt;
    QPoint m_doubleClickPoint;
    QMenu* m_contextMenu = nullptr;
    QAction* m_copyAction = nullptr;
    QAction* m_selectAllAction = nullptr;
};
