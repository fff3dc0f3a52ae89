#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QFont>
#include <QTimer>

#include <array>
#include <cstddef>
#include <vector>

class RecordStore;
class QAction;
class QMenu;

// The read-only text view of the visible record list (Memo1). It draws only the rows on
// screen straight from the RecordStore, so its cost does not grow with the records held.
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

    // The store must outlive the view or be replaced first; nullptr shows nothing.
    void SetStore(const RecordStore* store);

    // Records were appended: follows them when the view shows the last record and holds no
    // selection, else keeps still. A record after a pause shows at the next screen refresh;
    // records that keep coming show at most 40 ms later, together with whatever else arrives
    // by then, so the view changes at most 25 times a second however fast they come.
    // A call with no record new since the last paint does nothing.
    void RecordsAppended();
    // Appended records wait for their refresh.
    bool NewsPending() const { return FAppended; }
    // The lines were replaced (View Extra switch, Clear): drops the selection.
    void RecordsReplaced();

    std::size_t LineCount() const;
    bool HasSelection() const { return FAnchor != FCaret; }
    // The selected text, lines joined by the platform's line break.
    QString SelectedText() const;
    void SelectAll();
    void Select(Pos anchor, Pos caret);
    void CopyToClipboard() const;

    std::size_t TopRecord() const;
    bool ShowsLastRecord() const;
    // The right-click menu (Copy, Select All); shown by a right click.
    QMenu* ContextMenu() const { return FContextMenu; }

  Q_SIGNALS:
    // Appended records were just laid out; they are painted with whatever else changes now.
    void RecordsShown();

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
    QString LineText(std::size_t record) const;
    // Start column of every row the line takes at the current width (at least one row).
    std::vector<int> RowStarts(const QString& text) const;
    int RowsOf(std::size_t record) const;
    qreal AdvanceOf(const QString& text, int from, int to) const;
    // The top record that shows the records before `end` down to the view's bottom.
    std::size_t TopFor(std::size_t end) const;
    // Recomputes the last top record; keeps the top (clamped), or moves to the bottom with follow.
    void UpdateScrollRange(bool follow, bool syncBarNow);
    void SetTop(std::size_t top);
    void SyncScrollBar(bool now);
    QRect ThumbOf(int max, int value) const;
    void ScheduleRepaint();
    void Refresh();
    void ShowAppended(bool full);
    Pos HitTest(const QPoint& point) const;
    Pos Clamped(Pos p) const;
    void MoveCaret(Pos caret, bool extend);
    void EnsureVisible(std::size_t record);
    int VisibleRecords() const;
    void UpdateMetrics();

    const RecordStore* FStore = nullptr;
    Pos FAnchor, FCaret;
    std::array<qreal, 256> FAdvance{};
    QFont FDrawFont;
    int FLineHeight = 1;
    int FAscent = 0;
    QElapsedTimer FSinceRepaint;
    bool FAppended = false;
    QElapsedTimer FSinceNews;    // since the first record not yet shown
    QElapsedTimer FSinceArrival; // since the record count last grew
    std::size_t FArrivedCount = 0;
    std::size_t FTop = 0;    // the first record shown; the scroll bar follows it
    std::size_t FMaxTop = 0; // the top that shows the last record at the bottom
    bool FInSync = false;
    bool FFullPaint = false;
    QElapsedTimer FSinceBarSync;
    QTimer FBarTimer;
    std::size_t FShownCount = 0; // records painted at the last refresh
    QTimer FRepaintTimer;
    QElapsedTimer FSinceDoubleClick;
    QPoint FDoubleClickPoint;
    QMenu* FContextMenu = nullptr;
    QAction* FCopyAction = nullptr;
    QAction* FSelectAllAction = nullptr;
};
