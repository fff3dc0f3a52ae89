#pragma once

#include "plot/PlotAxis.h"
#include "plot/ValueSummary.h"

#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class DialogFolders;
class QAction;
class QMenu;
class RecordSource;

// The plot of the three values of every record: three lanes stacked on one horizontal axis
// (arrival time when records have it, else record number), each lane with its own vertical
// axis, automatic or fixed. Every pixel column shows the min and max of the records it
// covers (ValueSummary), so its cost does not grow with the records and no spike is lost.
//
// On an arrival-time axis the trace breaks over a pause on the line (PauseRule), so a
// straight line never stands for records that never came. Each lane's name sits in a strip
// above it, never over the trace; the user may name a lane (its menu, or a double click on
// the strip), and the name is kept in the settings file the view is given.
//
// Each axis labels at least two round values at any size the view may take (AxisTicks),
// never overlapping: the view's minimum size leaves every lane room for two labels.
//
// It follows the newest records until the user looks back: the wheel zooms the horizontal
// axis about the pointer, a drag pans it, a double click follows again (keeping the zoom); from
// the keyboard + and - zoom, Left and Right pan and End follows.
// While it does not follow, a notice in the top strip says so; a click on it follows too.
// Hovering shows the record under the pointer; a click reports it (recordClicked). The
// context menu names a lane, sets its range and exports what is shown as PNG or SVG.
class PlotView : public QWidget {
    Q_OBJECT
  public:
    explicit PlotView(QWidget* parent = nullptr);
    ~PlotView() override;

    // The records to plot (a window's store, or what its filter shows); the source must outlive
    // the view or be replaced first; nullptr shows nothing.
    void setSource(const RecordSource* source);
    // Records were appended: summarises them and repaints when following. Called at the
    // list's refresh, so the plot repaints with it, never once per record; while records
    // stream it repaints with every refresh that comes StreamInterval or more after its last
    // one, and the last records show at most StreamInterval after they came.
    void recordsAppended();
    static constexpr int StreamInterval = 100; // ms
    // The store was emptied (or filled anew): the summary starts again.
    void recordsReplaced();

    bool isFollowing() const { return m_following; }
    // The horizontal axis as painted at the current size.
    AxisView axisView() const;
    // The records [first, end) the plot shows at the current size.
    std::pair<std::size_t, std::size_t> visibleRecords() const;
    // Where lane 0..2 draws its trace.
    QRect laneRect(int lane) const;
    // Where lane 0..2's name is written: above the lane, outside every lane.
    QRect laneLabelRect(int lane) const;
    // Where the notice that the plot does not follow the newest records is; empty while it
    // follows (or has nothing to show).
    QRect followNoticeRect() const;
    // The record a pointer at `point` picks (see pickRecord), as hover and click use it.
    std::optional<std::size_t> recordAt(const QPoint& point) const;
    // What hovering over a record shows: its number, arrival time and values.
    QString describe(std::size_t record) const;

    // Where the chosen lane names are kept (an INI file) and read from now; empty: nowhere.
    void setSettingsFile(const QString& file);
    // Where the export dialog starts, and learns the user's choice; may be null. Must outlive
    // the view or be replaced first.
    void setDialogFolders(const DialogFolders* folders) { m_folders = folders; }
    // The user's name for lane 0..2 (empty: none), as laneNameFrom keeps it. Setting it keeps
    // it in the settings file; an empty name gives the lane its default name back.
    QString laneName(int lane) const { return m_names[static_cast<std::size_t>(lane)]; }
    void setLaneName(int lane, const QString& name);
    // What the strip above lane 0..2 says.
    QString laneTitle(int lane) const;

    // A label the last paint wrote on an axis: its text and where it went.
    struct AxisLabel {
        QString text;
        QRect rect;
    };
    // The labels of lane 0..2's vertical axis, or (lane -1) of the horizontal axis, as the last
    // paint or render wrote them.
    const std::vector<AxisLabel>& axisLabels(int lane) const {
        return m_drawnLabels[static_cast<std::size_t>(lane + 1)];
    }

    // A lane's range: fixed to [min, max] (min < max), or automatic (nullopt).
    using Range = std::optional<std::pair<double, double>>;
    void setLaneRange(int lane, Range range);
    Range laneRange(int lane) const { return m_fixed[static_cast<std::size_t>(lane)]; }

    // Writes what is shown as a PNG or an SVG file, chosen by the name's suffix (as render
    // draws it). Throws std::runtime_error with the reason when the file cannot be written;
    // an existing file then stays as it was.
    void writeImage(const QString& path) const;
    // Draws the plot as shown into `painter` over size: the lanes, their traces and axes,
    // without what only the screen shows (the hover line, the notice that it does not
    // follow), so that a picture of it holds the data alone.
    void render(QPainter& painter, const QSize& size) const;

    QSize sizeHint() const override { return {640, 300}; }
    // Room for two labels on every axis.
    QSize minimumSizeHint() const override;

    // The right-click menu; shown by a right click over a lane or its name strip, whose name
    // and range it sets.
    QMenu* contextMenu() const { return m_menu; }
    // Records the plot has summarised so far.
    std::size_t summarized() const { return m_summary ? m_summary->count() : 0; }
    // Bytes the plot holds for the records (its summary).
    std::size_t memoryBytes() const { return m_summary ? m_summary->memoryBytes() : 0; }

  Q_SIGNALS:
    // The user clicked the plot where it shows this record.
    void recordClicked(std::size_t record);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    QRect plotArea(const QSize& size) const;
    // Draws lane's vertical axis over r, for values [lo, hi].
    void paintValueAxis(QPainter& p, int lane, const QRect& r, double lo, double hi) const;
    // Draws the horizontal axis under the lanes.
    void paintTimeAxis(QPainter& p, const QRect& area, const AxisView& view) const;
    int labelHeight() const;
    QString followNotice() const;
    void paintScreenMarks(QPainter& painter) const;
    AxisView axisViewFor(int width) const;
    // Shows positions [lo, hi): follows the newest records when hi reaches them.
    void showRange(double lo, double hi);
    // Follows the newest records again, keeping the span shown.
    void follow();
    // Shows factor times the span shown, at staying where it is on the axis.
    void zoomAbout(double at, double factor);
    int laneAt(const QPoint& point) const;
    // The lane at point or whose name strip is there; -1 when none.
    int laneOrStripAt(const QPoint& point) const;
    // What the lane is called where it is named alone: its name, else its default name.
    QString laneCaption(int lane) const;
    void askLaneRange();
    void askLaneName(int lane);
    void exportImage(const char* suffix);
    void catchUp();

    const RecordSource* m_store = nullptr;
    std::unique_ptr<ValueSummary> m_summary;
    bool m_following = true;
    double m_span = 0; // while following: the span shown; 0 shows every record
    double m_lo = 0, m_hi = 1;
    AxisKind m_kind = AxisKind::RecordNumber;
    std::array<Range, ValueCount> m_fixed;
    std::array<QString, ValueCount> m_names;
    QString m_settingsFile;
    const DialogFolders* m_folders = nullptr;
    mutable std::array<std::vector<AxisLabel>, ValueCount + 1> m_drawnLabels;

    std::optional<QPoint> m_pressAt;
    AxisView m_pressView;
    bool m_dragged = false;
    std::optional<std::size_t> m_hovered;
    QTimer m_streamTimer; // running: a repaint was done less than StreamInterval ago
    bool m_newsWaiting = false;

    QMenu* m_menu = nullptr;
    QAction* m_fixedRangeAction = nullptr;
    QAction* m_autoRangeAction = nullptr;
    QAction* m_nameLaneAction = nullptr;
    int m_menuLane = -1;
};
