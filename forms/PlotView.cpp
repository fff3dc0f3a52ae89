/*
 * Draws the records of a store as stacked lanes over one shared axis, and lets the user zoom, pan,
 * pick, name and export. News of the store comes through recordsAppended() and recordsReplaced(),
 * which bring m_summary up to date and ask for a repaint; painting and picking then work from the
 * summary and an AxisView. That view comes from m_following, m_span, m_lo and m_hi: while
 * following, it ends at the newest record and only m_span counts, else m_lo and m_hi hold it
 * still. Wheel, keys and drag all change it through showRange().
 */
#include "forms/PlotView.h"

#include "filter/RecordSource.h"
#include "forms/DialogFolders.h"
#include "forms/LaneRangeDialog.h"
#include "forms/UserDialogs.h"
#include "plot/AxisTicks.h"
#include "plot/LaneName.h"
#include "plot/PauseRule.h"
#include "reception/ArrivalTime.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QSettings>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionFocusRect>
#include <QSvgGenerator>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

constexpr int LaneGap = 6;
constexpr int NoticePadding = 12;   // around the text of the notice that the plot does not follow
constexpr double ZoomPerStep = 0.8; // span kept per wheel step in

QString defaultLaneName(int lane) {
    return QStringLiteral("Value %1").arg(lane + 1);
}

// Keys count lanes from 1, as the default names do: lane 0 is kept under Plot/Lane1Name. Another
// scheme would lose the names already kept.
QString laneNameKey(int lane) {
    return QStringLiteral("Plot/Lane%1Name").arg(lane + 1);
}

// Names typed and names read from the settings file both pass through here, so a file edited by
// hand is held to the same rules.
QString cleanLaneName(const QString& typed) {
    return QString::fromStdU32String(laneNameFrom(typed.toStdU32String()));
}

// The value's y in lane r shown over [lo, hi], kept near the lane so a fixed range that
// cuts the data never hands the painter huge coordinates.
double yOf(double v, const QRect& r, double lo, double hi) {
    // Halves first: a range across the whole of double's span does not overflow.
    const double y = r.bottom() - (v / 2 - lo / 2) / (hi / 2 - lo / 2) * (r.height() - 1);
    // With a lane from y 0 to 100 and a range of 0 to 10, the value 5 lands at 50; 1000 would land
    // at -9900 and is held at -2. The two pixels past the edge are cut off by the lane's clipping.
    return std::clamp(y, r.top() - 2.0, r.bottom() + 2.0);
}

} // namespace

PlotView::PlotView(QWidget* parent) : QWidget(parent) {
    // Moves must arrive without a button held, for the hover line, the tool tip and the cursor
    // over the notice.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus); // zoom, pan and follow from the keyboard too
    setAutoFillBackground(false);
    // Qt then does not clear the widget before a paint, so every pixel has to be painted; render()
    // starts by filling the whole size.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Plot"));
    // Limits repaints while records stream in. Records that come while the timer runs only set
    // m_newsWaiting; when it ends, recordsAppended() runs once more, so the last ones before a
    // pause are drawn too.
    m_streamTimer.setSingleShot(true);
    m_streamTimer.setInterval(StreamInterval);
    connect(&m_streamTimer, &QTimer::timeout, this, [this] {
        if (!m_newsWaiting) return;
        m_newsWaiting = false;
        recordsAppended();
    });

    // Built once and shown by contextMenuEvent(), which stores the lane under the pointer in
    // m_menuLane; the lane actions read it when they are triggered.
    m_menu = new QMenu(this);
    m_fixedRangeAction =
        m_menu->addAction(QStringLiteral("Fixed Range..."), this, &PlotView::askLaneRange);
    m_fixedRangeAction->setObjectName(QStringLiteral("fixedRangeAction"));
    m_autoRangeAction = m_menu->addAction(QStringLiteral("Automatic Range"), this,
                                          [this] { setLaneRange(m_menuLane, std::nullopt); });
    m_autoRangeAction->setObjectName(QStringLiteral("autoRangeAction"));
    m_autoRangeAction->setCheckable(true);
    m_nameLaneAction = m_menu->addAction(QStringLiteral("Name Lane..."), this,
                                         [this] { askLaneName(m_menuLane); });
    m_nameLaneAction->setObjectName(QStringLiteral("nameLaneAction"));
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Export as PNG..."), this, [this] { exportImage("png"); })
        ->setObjectName(QStringLiteral("exportPngAction"));
    m_menu->addAction(QStringLiteral("Export as SVG..."), this, [this] { exportImage("svg"); })
        ->setObjectName(QStringLiteral("exportSvgAction"));
}

PlotView::~PlotView() = default;

// A null source leaves no summary, and the plot then counts 0 records and paints its empty lanes.
void PlotView::setSource(const RecordSource* source) {
    m_store = source;
    m_summary = source ? std::make_unique<ValueSummary>(*source) : nullptr;
    recordsReplaced();
}

void PlotView::catchUp() {
    if (!m_summary) return;
    m_summary->catchUp();
    // The kind is judged from the records summarised so far, so it can change as more arrive. A
    // span of 200 records would then be read as 200 units of time, hence the reset.
    const AxisKind kind = axisKindFor(*m_store, m_summary->count());
    if (kind != m_kind) { // positions changed meaning: start over
        m_kind = kind;
        m_following = true;
        m_span = 0;
    }
}

// While the user looks back, new records lie beyond the range shown, so no repaint is asked for.
// The summary is caught up all the same, also when the plot is hidden.
void PlotView::recordsAppended() {
    catchUp();
    if (!m_following || !isVisible()) return;
    // A plot need not move as often as the list: at most once a StreamInterval.
    if (m_streamTimer.isActive()) {
        m_newsWaiting = true;
        return;
    }
    update();
    m_streamTimer.start();
}

// A view that follows keeps its m_span, so a zoom onto the latest records still holds for the new
// ones. The hovered record is forgotten because its index would now mean another record.
void PlotView::recordsReplaced() {
    if (m_summary) m_summary->clear();
    m_hovered.reset();
    if (!m_following) { // what it looked back at is gone
        m_following = true;
        m_span = 0;
    }
    catchUp();
    update();
}

void PlotView::showEvent(QShowEvent* event) {
    catchUp();
    QWidget::showEvent(event);
}

// --- layout -----------------------------------------------------------------------------

// The area holds, for each lane from the top, its label strip, then the lane, then a gap.
QRect PlotView::plotArea(const QSize& size) const {
    const QFontMetrics fm(font());
    // The margin is measured on a fixed, long label instead of those drawn, so the lanes do not
    // shift sideways as the values change.
    const int left = fm.horizontalAdvance(QStringLiteral("-0.000000e+00")) + 8;
    const int bottom = fm.height() + 6;
    // However small the size, each lane keeps its strip and at least one pixel: lanes then run
    // past the bottom edge rather than get a negative height.
    return QRect(left, 4, std::max(size.width() - left - 10, 1),
                 std::max(size.height() - 4 - bottom,
                          ValueCount * (labelHeight() + 1) + (ValueCount - 1) * LaneGap));
}

QSize PlotView::minimumSizeHint() const {
    const QFontMetrics fm(font());
    // Only the left margin is taken from this area, and that does not depend on the size.
    const QRect area = plotArea(QSize(0, 0));
    const int laneLeast = 2 * fm.height() + 4; // two labels and the gap between them
    const int height = ValueCount * (labelHeight() + laneLeast) + (ValueCount - 1) * LaneGap;
    const int timeLabel = fm.horizontalAdvance(QStringLiteral("00-00 00:00:00.000"));
    // The height adds the same margins as plotArea(), 4 above and the axis labels below; the width
    // leaves room for two full time labels.
    return {area.left() + 2 * timeLabel + 32, height + 4 + fm.height() + 6};
}

int PlotView::labelHeight() const {
    return QFontMetrics(font()).height() + 4;
}

// Works from an area, not from the widget, so that screen and export share one layout. With three
// lanes, a height of 320 and strips of 20, a lane gets (320 - 12) / 3 - 20 = 82 pixels, and lane 1
// starts 20 + 82 + 6 + 20 = 128 below the area's top. The 2 pixels lost in the division stay free
// at the bottom.
static QRect laneIn(const QRect& area, int lane, int labelHeight) {
    const int height =
        std::max((area.height() - (ValueCount - 1) * LaneGap) / ValueCount - labelHeight, 1);
    const int top = area.top() + lane * (labelHeight + height + LaneGap) + labelHeight;
    return QRect(area.left(), top, area.width(), height);
}

static QRect labelIn(const QRect& area, int lane, int labelHeight) {
    const QRect r = laneIn(area, lane, labelHeight);
    return QRect(r.left(), r.top() - labelHeight, r.width(), labelHeight);
}

QRect PlotView::laneRect(int lane) const {
    return laneIn(plotArea(size()), lane, labelHeight());
}

QRect PlotView::laneLabelRect(int lane) const {
    return labelIn(plotArea(size()), lane, labelHeight());
}

// Right of the top lane's name, so it hides neither the name nor the trace.
QRect PlotView::followNoticeRect() const {
    // An empty rectangle means no notice. It contains no point, so the mouse handlers can test a
    // position against it without asking first whether the notice is up.
    if (m_following || !m_summary || m_summary->count() == 0) return {};
    const QRect strip = laneLabelRect(0);
    const int width = std::min(
        QFontMetrics(font()).horizontalAdvance(followNotice()) + NoticePadding, strip.width());
    // QRect::right() is the last pixel inside, one less than left plus width; the + 1 makes the
    // notice end flush with the strip.
    return QRect(strip.right() + 1 - width, strip.top() + 1, width, strip.height() - 2);
}

// Shorter when the strip has no room for all of it beside the name.
QString PlotView::followNotice() const {
    const QFontMetrics fm(font());
    const int room = laneLabelRect(0).width() - fm.horizontalAdvance(laneTitle(0)) - 12;
    const QString full = QStringLiteral("Not following new records \u2014 double-click to follow");
    return fm.horizontalAdvance(full) + NoticePadding <= room ? full
                                                              : QStringLiteral("Not following");
}

int PlotView::laneAt(const QPoint& point) const {
    for (int lane = 0; lane < ValueCount; ++lane)
        if (laneRect(lane).contains(point)) return lane;
    return -1;
}

// Unlike laneAt(), this counts the label strip as part of the lane. A point with a lane here but
// none there is on a lane's name.
int PlotView::laneOrStripAt(const QPoint& point) const {
    for (int lane = 0; lane < ValueCount; ++lane)
        if (laneRect(lane).contains(point) || laneLabelRect(lane).contains(point)) return lane;
    return -1;
}

AxisView PlotView::axisView() const {
    return axisViewFor(plotArea(size()).width());
}

AxisView PlotView::axisViewFor(int width) const {
    const std::size_t count = m_summary ? m_summary->count() : 0;
    // Without a store the axis runs from 0 to 1, so its span is never zero there.
    const Extent extent = m_store ? extentOf(*m_store, m_kind, count) : Extent{0, 1};
    AxisView view{m_kind, m_lo, m_hi, width};
    if (m_following) {
        view.hi = extent.hi;
        // A span of 0, or one as long as all there is, shows everything. With records from 0 to
        // 1000 and a span of 200 the view is 800 to 1000; once they reach 1500 it is 1300 to 1500,
        // with no state changed.
        view.lo = m_span <= 0 || m_span >= extent.hi - extent.lo ? extent.lo : extent.hi - m_span;
    }
    return view;
}

// Turns a wanted range into one of three states. With an extent of 0 to 1000, a range of -50 to
// 1100 covers everything and follows all of it; 900 to 1050 reaches the end and follows with a
// span of 150, so 850 to 1000 is shown; 300 to 500 stands still while records arrive. Moving to
// the right end is therefore enough to follow again.
void PlotView::showRange(double lo, double hi) {
    const std::size_t count = m_summary ? m_summary->count() : 0;
    const Extent extent = m_store ? extentOf(*m_store, m_kind, count) : Extent{0, 1};
    if (hi - lo >= extent.hi - extent.lo) {
        m_following = true;
        m_span = 0;
    } else if (hi >= extent.hi) {
        m_following = true;
        m_span = hi - lo;
    } else {
        m_following = false;
        m_lo = lo;
        m_hi = hi;
    }
    update();
}

// A range without a value gives the lane back to the automatic range, worked out at each paint.
void PlotView::setLaneRange(int lane, Range range) {
    if (lane < 0 || lane >= ValueCount) return;
    m_fixed[static_cast<std::size_t>(lane)] = range;
    update();
}

// --- picking ----------------------------------------------------------------------------

std::optional<std::size_t> PlotView::recordAt(const QPoint& point) const {
    const int lane = laneAt(point);
    if (lane < 0 || !m_summary || m_summary->count() == 0) return std::nullopt;
    const QRect area = plotArea(size());
    const AxisView view = axisViewFor(area.width());
    const std::size_t count = m_summary->count();
    auto bounds = columnBounds(*m_store, count, view);
    // The columns are made as render() makes them, alignment included, so that a column here holds
    // the same records as the one painted at that place.
    const std::size_t alignment = boundsAlignment(*m_summary, bounds);
    if (alignment > 1) bounds = columnBounds(*m_store, count, view, alignment);
    const bool nearTop = point.y() < laneRect(lane).center().y();
    // The added half aims at the middle of the pixel instead of its left edge.
    return pickRecord(*m_summary, view, bounds, point.x() - area.left() + 0.5, lane, nearTop);
}

QString PlotView::describe(std::size_t record) const {
    if (!m_summary || record >= m_summary->count()) return {};
    // Records are numbered from 1 for the user, from 0 in the store.
    QString text = QStringLiteral("Record %1").arg(record + 1);
    const std::int64_t arrived = m_store->arrivalTime(record);
    // An arrival time of 0 is taken as none, and the line is left out.
    if (arrived != 0) {
        std::string time;
        appendLocalTime(arrived, time);
        text += QStringLiteral("\nArrived %1").arg(QString::fromStdString(time));
    }
    const LineValues values = m_summary->valuesOf(record);
    for (int v = 0; v < ValueCount; ++v) {
        // Values are floats, which carry about seven significant digits; more would show only
        // rounding noise.
        const float value = values[static_cast<std::size_t>(v)];
        text += QStringLiteral("\n%1: %2")
                    .arg(laneCaption(v), isGap(value)
                                             ? QStringLiteral("not a number")
                                             : QString::number(static_cast<double>(value), 'g', 7));
    }
    return text;
}

// --- painting ---------------------------------------------------------------------------

void PlotView::paintEvent(QPaintEvent*) {
    catchUp(); // records may come without a refresh of the list (read back at start)
    QPainter painter(this);
    // The marks go on top of the finished plot, since render() fills the whole background first.
    render(painter, size());
    paintScreenMarks(painter);
    if (hasFocus()) { // where the keys go
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

// What belongs to the screen alone, the hover line and the notice, is kept out of render(), so an
// exported image does not have it.
void PlotView::paintScreenMarks(QPainter& p) const {
    const QPalette& pal = palette();
    if (m_hovered && m_summary && *m_hovered < m_summary->count()) {
        const QRect area = plotArea(size());
        const AxisView view = axisViewFor(area.width());
        const double x = area.left() + view.pixelOf(positionOf(*m_store, view.kind, *m_hovered));
        p.setPen(QPen(pal.color(QPalette::WindowText), 0, Qt::DotLine));
        for (int lane = 0; lane < ValueCount; ++lane) {
            const QRect r = laneRect(lane);
            // The view can move on while the pointer rests, which takes the hovered record out of
            // sight; its line must not be drawn in the margins.
            if (x >= r.left() && x <= r.right())
                p.drawLine(QPointF(x, r.top() + 1), QPointF(x, r.bottom() - 1));
        }
    }
    const QRect notice = followNoticeRect();
    if (!notice.isEmpty()) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(pal.highlight());
        p.drawRoundedRect(notice, 3, 3);
        p.setPen(pal.color(QPalette::HighlightedText));
        const QFontMetrics fm(font());
        QString text = followNotice();
        // In a very narrow plot even the short text is wider than the strip that bounds the
        // notice.
        if (fm.horizontalAdvance(text) + NoticePadding > notice.width())
            text = fm.elidedText(text, Qt::ElideRight, notice.width() - NoticePadding);
        p.drawText(notice, Qt::AlignCenter, text);
        p.restore();
    }
}

// Paints the plot at any size, for the widget and for export alike. It draws what the summary
// holds and does not catch up by itself; paintEvent() does that before the call.
void PlotView::render(QPainter& p, const QSize& size) const {
    const QPalette& pal = palette();
    p.fillRect(QRect(QPoint(), size), pal.window());
    const QRect area = plotArea(size);
    const int labelH = labelHeight();
    const int width = area.width();
    const AxisView view = axisViewFor(width);
    const std::size_t count = m_summary ? m_summary->count() : 0;

    // What each column shows, or the records themselves when they are fewer than columns.
    struct Point {
        double x;
        double position;
        LineValues values;
    };
    // Either columns or points gets filled, never both, and the lanes below choose their way of
    // drawing by whether columns is empty.
    std::vector<LineRanges> columns;
    std::vector<bool> pauseBefore; // between a column and the last one with records before it
    std::vector<Point> points;
    std::vector<std::size_t> bounds;
    PauseRule pauses;
    if (count > 0) {
        // Column c holds the records from bounds[c] up to, but not including, bounds[c + 1]. Equal
        // neighbours mean an empty column, and there is one bound more than there are columns.
        bounds = columnBounds(*m_store, count, view);
        const std::size_t alignment = boundsAlignment(*m_summary, bounds);
        if (alignment > 1) bounds = columnBounds(*m_store, count, view, alignment);
        pauses = pauseRuleFor(*m_store, view.kind, count, bounds.front(), bounds.back());
        const std::size_t shown = bounds.back() - bounds.front();
        // Under one record per two pixels, the records are drawn one by one: at a width of 800,
        // 399 of them are points and 400 make columns.
        if (shown * 2 < static_cast<std::size_t>(width)) {
            // One record more on each side, if there is one, so that the lines run on to the
            // lane's edges instead of ending at the outermost record in view.
            const std::size_t from = bounds.front() > 0 ? bounds.front() - 1 : 0;
            const std::size_t to = std::min(bounds.back() + 1, count);
            for (std::size_t r = from; r < to; ++r) {
                const double position = positionOf(*m_store, view.kind, r);
                // Zoomed far in, a neighbour outside the view can lie at a huge pixel distance, so
                // it is limited for the painter. The position beside it stays exact, because the
                // pause rule measures with it.
                points.push_back({std::clamp(view.pixelOf(position), -1e6, 1e6), position,
                                  m_summary->valuesOf(r)});
            }
        } else {
            columns.resize(static_cast<std::size_t>(width));
            pauseBefore.resize(static_cast<std::size_t>(width));
            // The last column that had records, -1 before the first. If column 10 ends with record
            // 52 and the next filled one, 14, starts with 53, the rule is asked about those two
            // records.
            int last = -1;
            for (int c = 0; c < width; ++c) {
                if (bounds[c] == bounds[c + 1]) continue;
                const auto column = static_cast<std::size_t>(c);
                columns[column] = m_summary->minMax(bounds[c], bounds[c + 1]);
                // Only across empty columns: a shorter pause has no pixel to show it.
                if (last >= 0 && last < c - 1)
                    pauseBefore[column] =
                        pauses.breaksBetween(positionOf(*m_store, view.kind, bounds[last + 1] - 1),
                                             positionOf(*m_store, view.kind, bounds[c]));
                last = c;
            }
        }
    }

    const QFontMetrics fm(font());
    const QColor grid = pal.color(QPalette::Mid);
    static const QColor traceColors[ValueCount] = {
        QColor(0x1f, 0x5f, 0xbf), QColor(0xc0, 0x39, 0x2b), QColor(0x1e, 0x8a, 0x4c)};
    for (int lane = 0; lane < ValueCount; ++lane) {
        const auto v = static_cast<std::size_t>(lane);
        const QRect r = laneIn(area, lane, labelH);
        p.fillRect(r, pal.base());

        // Only what is in view sets the automatic range: the extra neighbour at each side is left
        // out, or a spike just outside would squash the visible trace. With no value in view the
        // lane shows 0 to 1.
        ValueRange drawn;
        for (const LineRanges& c : columns)
            drawn.add(c[v]);
        for (const Point& point : points)
            if (point.x >= 0 && point.x <= width) drawn.add(point.values[v]);
        ValueSpan span{0, 1};
        if (m_fixed[v])
            span = {m_fixed[v]->first, m_fixed[v]->second};
        else if (!drawn.empty())
            span = automaticSpan(drawn.min, drawn.max);
        const double lo = span.lo, hi = span.hi;
        paintValueAxis(p, lane, r, lo, hi);

        p.save();
        // Lines to the neighbours outside the view and values beyond a fixed range go past the
        // lane; clipping keeps them off the labels and the other lanes.
        p.setClipRect(r);
        p.setPen(traceColors[lane]);
        if (!columns.empty()) {
            std::vector<QLine> lines;
            lines.reserve(columns.size());
            const ValueRange* before = nullptr;
            int beforeColumn = -1;
            for (int c = 0; c < width; ++c) {
                if (bounds[c] == bounds[c + 1]) continue; // no record: the trace goes across
                const auto column = static_cast<std::size_t>(c);
                const ValueRange& now = columns[column][v];
                if (now.empty() || pauseBefore[column]) before = nullptr; // the trace breaks
                if (now.empty()) continue;
                const int x = r.left() + c;
                // After a column spanning 1 to 3, one spanning 5 to 8 is stretched to 3 to 8, so
                // the two lines meet. Where the columns overlap already, as 1 to 6 and 5 to 8 do,
                // the added values 6 and 5 change nothing.
                ValueRange joined = now; // reaches the column before, so the trace is unbroken
                if (before && beforeColumn == c - 1) {
                    joined.add(std::min(before->max, now.max));
                    joined.add(std::max(before->min, now.min));
                } else if (before) { // from the last record before the empty columns to the next
                    // A column's extremes do not tell which value came last, so the two records at
                    // the ends of the hole are read themselves. A gap at either end leaves the
                    // hole open.
                    const float from = m_summary->valuesOf(bounds[beforeColumn + 1] - 1)[v];
                    const float to = m_summary->valuesOf(bounds[c])[v];
                    if (!isGap(from) && !isGap(to))
                        lines.emplace_back(r.left() + beforeColumn, qRound(yOf(from, r, lo, hi)), x,
                                           qRound(yOf(to, r, lo, hi)));
                }
                lines.emplace_back(x, qRound(yOf(joined.max, r, lo, hi)), x,
                                   qRound(yOf(joined.min, r, lo, hi)));
                // Points at the column's own range, not at the stretched one, or each column would
                // pass its stretch on to the next.
                before = &now;
                beforeColumn = c;
            }
            p.drawLines(lines.data(), static_cast<int>(lines.size()));
        } else {
            // Dots appear once records are more than 6 pixels apart, judged by the first two
            // points.
            const bool dots = points.size() > 1 && points[1].x - points[0].x > 6;
            bool joinedBefore = false;
            for (std::size_t i = 0; i < points.size(); ++i) {
                const float value = points[i].values[v];
                // A line needs a value at both ends and no pause between them. In the run 1, gap,
                // 2, gap, neither value has a line on any side, so both become dots.
                const bool joinsNext =
                    i + 1 < points.size() && !isGap(value) && !isGap(points[i + 1].values[v]) &&
                    !pauses.breaksBetween(points[i].position, points[i + 1].position);
                if (isGap(value)) {
                    joinedBefore = false;
                    continue;
                }
                const QPointF at(r.left() + points[i].x, yOf(value, r, lo, hi));
                if (joinsNext)
                    p.drawLine(at, QPointF(r.left() + points[i + 1].x,
                                           yOf(points[i + 1].values[v], r, lo, hi)));
                // A record on its own between pauses would be no line at all: a dot.
                if (dots || (!joinsNext && !joinedBefore))
                    p.drawRect(QRectF(at - QPointF(1.5, 1.5), QSizeF(3, 3)));
                joinedBefore = joinsNext;
            }
        }
        // The clipping has to end here: the name strip lies above the lane and would be cut away.
        p.restore();

        p.setPen(pal.color(QPalette::WindowText));
        const QRect strip = labelIn(area, lane, labelH).adjusted(2, 0, -2, 0);
        p.drawText(strip, Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(laneTitle(lane), Qt::ElideRight, strip.width()));
        p.setPen(grid);
        p.setBrush(Qt::NoBrush);
        // A one-pixel outline reaches one pixel past the width and height given to drawRect(), so
        // the frame is made smaller to stay on the lane.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }

    paintTimeAxis(p, area, view);
    if (count == 0) {
        p.setPen(pal.color(QPalette::WindowText));
        p.drawText(area, Qt::AlignCenter, QStringLiteral("No records"));
    }
}

// Labels as tall as the font, centred on their ticks, reaching at most half their height past
// the lane: into its name strip above, the gap below.
void PlotView::paintValueAxis(QPainter& p, int lane, const QRect& r, double lo, double hi) const {
    const QFontMetrics fm(font());
    const TickRoom room{static_cast<double>(r.height() - 1), fm.height() / 2.0, 2,
                        [&fm](const std::string&) { return static_cast<double>(fm.height()); }};
    // Entry 0 belongs to the time axis, the lanes start at 1. Each paint, an export too, replaces
    // the labels and places of the one before.
    auto& drawn = m_drawnLabels[static_cast<std::size_t>(lane + 1)];
    drawn.clear();
    for (const AxisTick& tick : valueTicks(lo, hi, room)) {
        // Tick positions count upwards from the lane's bottom, while y on the screen grows
        // downwards.
        const int y = r.bottom() - qRound(tick.at);
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(r.left() - 4, y, r.right(), y);
        const QString label = QString::fromStdString(tick.label);
        const int w = fm.horizontalAdvance(label);
        const QRect at(r.left() - 6 - w, y - fm.height() / 2, w, fm.height());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(at, Qt::AlignRight | Qt::AlignVCenter, label);
        drawn.push_back({label, at});
    }
}

// Labels centred under their ticks, within the view's margins.
void PlotView::paintTimeAxis(QPainter& p, const QRect& area, const AxisView& view) const {
    const QFontMetrics fm(font());
    // The axis hangs from the last lane, not from the area's bottom, because dividing the height
    // into lanes can leave a few pixels over.
    const int bottom = laneIn(area, ValueCount - 1, labelHeight()).bottom();
    const TickRoom room{static_cast<double>(view.width), 5, 8, [&fm](const std::string& label) {
                            return static_cast<double>(
                                fm.horizontalAdvance(QString::fromStdString(label)));
                        }};
    auto& drawn = m_drawnLabels[0];
    drawn.clear();
    // The view's ends are times or record numbers depending on its kind, so each kind has its own
    // ticks.
    const auto ticks = view.kind == AxisKind::ArrivalTime ? timeTicks(view.lo, view.hi, room)
                                                          : recordTicks(view.lo, view.hi, room);
    for (const AxisTick& tick : ticks) {
        const int x = area.left() + qRound(tick.at);
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(x, bottom + 1, x, bottom + 3);
        const QString label = QString::fromStdString(tick.label);
        const int w = fm.horizontalAdvance(label);
        const QRect at(x - w / 2, bottom + 3, w, fm.height());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(at, Qt::AlignCenter, label);
        drawn.push_back({label, at});
    }
}

// --- the user ---------------------------------------------------------------------------

void PlotView::wheelEvent(QWheelEvent* event) {
    // An ordinary wheel reports 120 per notch; finer wheels and touchpads report less and give
    // fractions of a step. Two steps in keep 0.8 * 0.8 = 0.64 of the span, one step out makes it
    // 1.25 times as long.
    const double steps = event->angleDelta().y() / 120.0;
    // An event left ignored goes on to the parent widget, so an empty plot does not swallow the
    // wheel.
    if (steps == 0 || !m_summary || m_summary->count() == 0) return event->ignore();
    const QRect area = plotArea(size());
    const AxisView view = axisViewFor(area.width());
    const double x = std::clamp(event->position().x() - area.left(), 0.0, double(area.width()));
    zoomAbout(view.positionAt(x), std::pow(ZoomPerStep, steps));
    event->accept();
}

void PlotView::zoomAbout(double at, double factor) {
    const AxisView view = axisView();
    const double least = view.kind == AxisKind::RecordNumber ? 4 : LeastTimeSpan;
    // Raises the factor so the span stops at the least allowed: from 8 records, a factor of 0.25
    // becomes 0.5 and leaves 4.
    if ((view.hi - view.lo) * factor < least) factor = least / (view.hi - view.lo);
    showRange(at - (at - view.lo) * factor, at + (view.hi - at) * factor);
}

// + and - zoom about the middle, Left and Right move by an eighth of what is shown, End follows.
void PlotView::keyPressEvent(QKeyEvent* event) {
    if (!m_summary || m_summary->count() == 0) return QWidget::keyPressEvent(event);
    const AxisView view = axisView();
    const double middle = (view.lo + view.hi) / 2;
    const double step = (view.hi - view.lo) / 8;
    switch (event->key()) {
    case Qt::Key_Plus:
    // On many keyboards plus is the shifted equals key, so zooming in works without Shift.
    case Qt::Key_Equal:
        return zoomAbout(middle, ZoomPerStep);
    case Qt::Key_Minus:
        return zoomAbout(middle, 1 / ZoomPerStep);
    case Qt::Key_Left:
        return showRange(view.lo - step, view.hi - step);
    case Qt::Key_Right:
        // A step that reaches the newest record makes showRange() follow again, with the span as
        // it was.
        return showRange(view.lo + step, view.hi + step);
    case Qt::Key_End:
        return follow();
    default:
        return QWidget::keyPressEvent(event);
    }
}

void PlotView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressAt = event->position().toPoint();
    // The drag is measured from the view at the press, not from the last move, so rounding does
    // not add up and records arriving meanwhile do not shift it.
    m_pressView = axisView();
    m_dragged = false;
}

void PlotView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (m_pressAt && (event->buttons() & Qt::LeftButton)) {
        const int dx = at.x() - m_pressAt->x();
        // Once set it stays set until the next press: a drag that comes back to where it began is
        // still no click.
        if (std::abs(dx) >= QApplication::startDragDistance()) m_dragged = true;
        if (!m_dragged) return;
        // The records move with the pointer, so the range moves the other way: with 1000 to 2000
        // shown over 500 pixels, a drag of 50 to the right gives a shift of -100 and shows 900 to
        // 1900.
        const double shift = -dx * (m_pressView.hi - m_pressView.lo) / m_pressView.width;
        showRange(m_pressView.lo + shift, m_pressView.hi + shift);
        return;
    }
    if (followNoticeRect().contains(at))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    const std::optional<std::size_t> record = recordAt(at);
    // Moving within one record asks for no repaint; only a change of record moves the hover line.
    if (record != m_hovered) {
        m_hovered = record;
        update();
    }
    if (record)
        QToolTip::showText(event->globalPosition().toPoint(), describe(*record), this);
    else
        QToolTip::hideText();
}

void PlotView::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the second press of a double-click as a double-click event, so m_pressAt is unset
    // at the release that follows, and that release does not count as another click. The first
    // click has already been reported by then.
    if (event->button() != Qt::LeftButton || !m_pressAt) return QWidget::mouseReleaseEvent(event);
    const bool click = !m_dragged;
    m_pressAt.reset();
    if (!click) return;
    const QPoint at = event->position().toPoint();
    if (followNoticeRect().contains(at)) return follow();
    if (const auto record = recordAt(at)) Q_EMIT recordClicked(*record);
}

void PlotView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    const QPoint at = event->position().toPoint();
    const int lane = laneOrStripAt(at);
    // The notice lies on the top lane's strip, so it has to be excluded here, or a double-click on
    // it would ask for a name instead of following.
    if (lane >= 0 && laneAt(at) < 0 && !followNoticeRect().contains(at))
        return askLaneName(lane); // on a lane's name
    follow();
}

void PlotView::follow() {
    // Read before m_following changes, since the view depends on it. The zoom is kept: looking
    // back at 300 to 500 of 1000, following shows 800 to 1000.
    const AxisView view = axisView();
    m_following = true;
    m_span = view.hi - view.lo;
    update();
}

// No move event comes once the pointer is outside, so the hover line and the tool tip have to be
// taken away here.
void PlotView::leaveEvent(QEvent* event) {
    if (m_hovered) {
        m_hovered.reset();
        update();
    }
    QToolTip::hideText();
    QWidget::leaveEvent(event);
}

void PlotView::contextMenuEvent(QContextMenuEvent* event) {
    m_menuLane = laneOrStripAt(event->pos());
    // Off the lanes only the exports stay enabled, as they concern the whole plot.
    for (QAction* a : {m_fixedRangeAction, m_autoRangeAction, m_nameLaneAction})
        a->setEnabled(m_menuLane >= 0);
    m_autoRangeAction->setChecked(m_menuLane >= 0 && !laneRange(m_menuLane));
    // popup() returns at once, before a choice is made, which is why the lane is kept in a member.
    m_menu->popup(event->globalPos());
}

void PlotView::askLaneRange() {
    if (m_menuLane < 0) return;
    const int lane = m_menuLane;
    // Starts from what the lane shows now.
    double lo = 0, hi = 1;
    if (const Range fixed = laneRange(lane)) {
        std::tie(lo, hi) = *fixed;
    } else if (m_summary && m_summary->count() > 0) {
        const auto [from, to] = visibleRecords();
        const ValueRange shown = m_summary->minMax(from, to)[static_cast<std::size_t>(lane)];
        if (!shown.empty()) std::tie(lo, hi) = std::pair<double, double>(shown.min, shown.max);
        // A lane that shows one constant value, say 5, offers 5 to 6, because a range needs two
        // different ends.
        if (!(lo < hi)) hi = lo + 1;
    }
    LaneRangeDialog dialog(this, laneCaption(lane), lo, hi);
    userDialogs().runModal(dialog);
    if (dialog.result() == QDialog::Accepted) setLaneRange(lane, dialog.range());
}

// The second index is one past the last record, as minMax() takes it; without records the pair is
// {0, 0}.
std::pair<std::size_t, std::size_t> PlotView::visibleRecords() const {
    if (!m_summary || m_summary->count() == 0) return {0, 0};
    const AxisView view = axisView();
    return {firstRecordFrom(*m_store, view.kind, m_summary->count(), view.lo),
            firstRecordFrom(*m_store, view.kind, m_summary->count(), view.hi)};
}

void PlotView::askLaneName(int lane) {
    if (lane < 0) return;
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("laneNameDialog"));
    dialog.setWindowTitle(QStringLiteral("Name Lane"));
    dialog.setLabelText(QStringLiteral("Name of %1 (empty for none):").arg(defaultLaneName(lane)));
    dialog.setTextValue(laneName(lane));
    // QInputDialog has no limit on length of its own, so it is set on the line edit inside it.
    if (auto* edit = dialog.findChild<QLineEdit*>())
        edit->setMaxLength(static_cast<int>(LaneNameMostChars));
    userDialogs().runModal(dialog);
    if (dialog.result() == QDialog::Accepted) setLaneName(lane, dialog.textValue());
}

void PlotView::setLaneName(int lane, const QString& name) {
    if (lane < 0 || lane >= ValueCount) return;
    const QString kept = cleanLaneName(name);
    m_names[static_cast<std::size_t>(lane)] = kept;
    // A failure to keep it is not said: the lane is named until the program ends.
    if (!m_settingsFile.isEmpty()) {
        QSettings settings(m_settingsFile, QSettings::IniFormat);
        // An empty name removes the key rather than storing an empty text, and the lane goes back
        // to its default name.
        if (kept.isEmpty())
            settings.remove(laneNameKey(lane));
        else
            settings.setValue(laneNameKey(lane), kept);
    }
    update();
}

// Replaces the names of all lanes by those in the file, so names set earlier are lost. An empty
// file name clears them, and later names are then kept in memory only.
void PlotView::setSettingsFile(const QString& file) {
    m_settingsFile = file;
    const QSettings settings(file, QSettings::IniFormat);
    for (int lane = 0; lane < ValueCount; ++lane)
        m_names[static_cast<std::size_t>(lane)] =
            file.isEmpty() ? QString()
                           : cleanLaneName(settings.value(laneNameKey(lane)).toString());
    update();
}

// The short name, for the tool tip and the range dialog; laneTitle() adds the lane's number and
// whether its range is fixed.
QString PlotView::laneCaption(int lane) const {
    const QString& name = m_names[static_cast<std::size_t>(lane)];
    return name.isEmpty() ? defaultLaneName(lane) : name;
}

QString PlotView::laneTitle(int lane) const {
    const QString& name = m_names[static_cast<std::size_t>(lane)];
    const bool fixed = m_fixed[static_cast<std::size_t>(lane)].has_value();
    if (name.isEmpty())
        return fixed ? defaultLaneName(lane) + QStringLiteral(" (fixed)") : defaultLaneName(lane);
    // A lane named Pressure with a fixed range reads "Pressure (Value 1, fixed)". The texts are
    // filled in by one arg() call, so a name that holds "%2" stays as typed; chained calls would
    // replace it.
    return QStringLiteral("%1 (%2%3)")
        .arg(name, defaultLaneName(lane), fixed ? QStringLiteral(", fixed") : QString());
}

void PlotView::exportImage(const char* suffix) {
    const bool svg = qstrcmp(suffix, "svg") == 0;
    QFileDialog dialog(this, QStringLiteral("Export Plot"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QLatin1String(suffix));
    dialog.setNameFilter(svg ? QStringLiteral("SVG Image (*.svg)")
                             : QStringLiteral("PNG Image (*.png)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (m_folders) m_folders->startIn(dialog, DialogFolders::Kind::Picture);
    QString name = userDialogs().runSave(dialog);
    if (name.isEmpty()) return;
    if (m_folders) m_folders->chose(DialogFolders::Kind::Picture, name);
    // "plot" becomes "plot.png", while "run.2" counts as having a suffix and stays. The format
    // then follows the name, not the menu entry: "plot.svg" typed under Export as PNG is written
    // as SVG.
    if (QFileInfo(name).suffix().isEmpty()) name += QLatin1Char('.') + QLatin1String(suffix);
    // Runs from a menu action, and Qt does not support exceptions passing through its event loop,
    // so they end here as a message.
    try {
        writeImage(name);
    } catch (const std::exception& e) {
        showException(e);
    }
}

// QSaveFile writes beside the target and puts the result in its place only at commit(). As fail()
// throws before that, a failed export leaves an existing file as it was.
void PlotView::writeImage(const QString& path) const {
    QSaveFile file(path);
    const auto fail = [&](const QString& reason) {
        throw std::runtime_error(
            QStringLiteral("Cannot export the plot to %1: %2").arg(path, reason).toStdString());
    };
    if (!file.open(QIODevice::WriteOnly)) fail(file.errorString());
    const QSize shown = size();
    if (QFileInfo(path).suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(shown);
        // Makes one unit of the SVG one pixel of the plot, so the layout of render() holds
        // unchanged.
        svg.setViewBox(QRect(QPoint(), shown));
        svg.setTitle(QStringLiteral("Nivrec plot"));
        QPainter painter;
        if (!painter.begin(&svg)) fail(QStringLiteral("cannot draw the image"));
        render(painter, shown);
        // The generator completes its output when the painter ends, so this has to come before the
        // commit.
        painter.end();
    } else {
        QImage image(shown, QImage::Format_RGB32);
        QPainter painter(&image);
        render(painter, shown);
        painter.end();
        // A device has no file name to tell the format from, so it is named; any suffix but svg
        // thus gives a PNG.
        if (!image.save(&file, "PNG")) fail(file.errorString());
    }
    if (!file.commit()) fail(file.errorString());
}
