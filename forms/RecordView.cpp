/*
 * Shows a list of records as wrapped lines of text, with a caret, a selection and a scroll bar
 * that counts in records. m_top is the first record on screen and m_maxTop the furthest it may go;
 * painting, hit testing and scrolling all measure rows through rowStarts(). Appended records are
 * reported to a pacer, which decides whether to refresh now or by timer, and showAppended() then
 * moves what is on screen and paints only the rest where it can. The scroll bar may lag behind
 * m_top while records stream in, so it is synced before the user's mouse or wheel acts on it.
 */
#include "forms/RecordView.h"

#include "store/RecordList.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

using Step = RefreshPacer::Step;
using Time = RefreshPacer::Time;

// Blank pixels left and right of the text. Wrapping, painting and hit testing must all use the
// same value, or clicks land beside their characters.
constexpr int Margin = 2;

#ifdef Q_OS_WIN
constexpr char LineBreak[] = "\r\n";
#else
constexpr char LineBreak[] = "\n";
#endif

// A comma ends a word as a blank does, so a double click picks a single field out of a
// comma-separated line.
bool isWordChar(QChar c) {
    return !c.isSpace() && c != QLatin1Char(',');
}

// The timer fires at `at` on the clock that read `now`.
void arm(QTimer& timer, Time at, Time now) {
    // A time already past gives 0, which fires as soon as the event loop runs.
    timer.start(std::max(at - now, Time{0}));
}

} // namespace

RecordView::RecordView(QWidget* parent) : QAbstractScrollArea(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Bars that are always there keep the viewport's width from changing as records come in, which
    // would wrap every line anew.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    horizontalScrollBar()->setRange(0, 0); // lines wrap
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Records"));
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);

    m_repaintTimer.setSingleShot(true);
    m_repaintTimer.setTimerType(Qt::PreciseTimer); // a coarse one wakes the program twice
    connect(&m_repaintTimer, &QTimer::timeout, this, &RecordView::refresh);
    m_barTimer.setSingleShot(true);
    connect(&m_barTimer, &QTimer::timeout, this, [this] { syncScrollBar(true); });
    // Presses and wheel turns on the bar itself don't pass through this widget's own handlers, so
    // eventFilter() has to catch them.
    verticalScrollBar()->installEventFilter(this);

    m_contextMenu = new QMenu(this);
    m_copyAction = m_contextMenu->addAction(tr("&Copy"), this, &RecordView::copyToClipboard);
    m_selectAllAction = m_contextMenu->addAction(tr("Select &All"), this, &RecordView::selectAll);

    updateMetrics();
}

// Only the pointer is kept, so the list must outlive its use here. Null is allowed and shows as no
// lines.
void RecordView::setList(const RecordList* list) {
    m_list = list;
    recordsReplaced();
}

std::size_t RecordView::lineCount() const {
    return m_list ? m_list->count() : 0;
}

// Needs a list and a valid record. Each Latin-1 byte becomes one character, so a column is also a
// byte offset into the shown line.
QString RecordView::lineText(std::size_t record) const {
    std::string line;
    m_list->appendShownLine(record, line);
    return QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
}

// Gets the length without building the line, so it must agree with what appendShownLine() puts
// out.
int RecordView::lineLength(std::size_t record) const {
    return static_cast<int>(m_list->shownPrefixLength() + m_list->visibleLine(record).size());
}

void RecordView::updateMetrics() {
    // Without kerning or shaping a row's width is the sum of its characters' advances, so
    // wrapping, hit testing and drawing agree.
    m_drawFont = font();
    m_drawFont.setKerning(false);
    m_drawFont.setStyleStrategy(QFont::PreferNoShaping);
    const QFontMetricsF fm(m_drawFont);
    // Lines are Latin-1, so 256 widths cover every character and no text has to be measured while
    // wrapping.
    for (int i = 0; i < 256; ++i)
        m_advance[static_cast<std::size_t>(i)] = fm.horizontalAdvance(QChar(i));
    // At least 1, because visibleRecords() divides by it.
    m_lineHeight = std::max(1, static_cast<int>(std::ceil(fm.lineSpacing())));
    m_ascent = static_cast<int>(std::ceil(fm.ascent()));
}

qreal RecordView::advanceOf(const QString& text, int from, int to) const {
    qreal x = 0;
    for (int i = from; i < to; ++i)
        x += m_advance[text[i].unicode() & 0xFF];
    return x;
}

// Returns the column at which each row starts, beginning with 0 even for an empty line. With room
// for five equally wide characters, "ab cdefg" gives 0 and 3: the "e" no longer fits, so the row
// breaks after the blank.
std::vector<int> RecordView::rowStarts(const QString& text) const {
    std::vector<int> starts{0};
    const qreal width = viewport()->width() - 2 * Margin;
    if (width < 1) return starts;
    qreal x = 0;
    int breakAt = 0; // just after the last blank of the current row
    for (int i = 0; i < text.size(); ++i) {
        const qreal a = m_advance[text[i].unicode() & 0xFF];
        // The second condition leaves at least one character on each row; in a very narrow view
        // the loop would otherwise add the same start again.
        if (x + a > width && i > starts.back()) {
            // A blank from an earlier row doesn't count. A word wider than the row has none of its
            // own and is cut at the character that doesn't fit.
            const int start = breakAt > starts.back() ? breakAt : i;
            starts.push_back(start);
            x = advanceOf(text, start, i);
        }
        x += a;
        if (text[i].isSpace()) breakAt = i + 1;
    }
    return starts;
}

int RecordView::rowsOf(std::size_t record) const {
    return static_cast<int>(rowStarts(lineText(record)).size());
}

int RecordView::visibleRecords() const {
    return std::max(1, viewport()->height() / m_lineHeight);
}

// The first record to show so that record end - 1 is the last one fully visible. If five rows fit
// and the records before end take 2, 1 and 3 rows, counted backwards, the third would make six, so
// the result is end - 2. A single record taller than the view is still taken.
std::size_t RecordView::topFor(std::size_t end) const {
    const int height = viewport()->height();
    std::size_t top = end;
    int used = 0;
    while (top > 0) {
        const int h = rowsOf(top - 1) * m_lineHeight;
        if (used + h > height && top < end) break;
        used += h;
        --top;
    }
    return top;
}

std::size_t RecordView::topRecord() const {
    return m_top;
}

// Compares with m_maxTop as last computed, not with the current list. After an append it therefore
// still tells whether the view stood at the end before, and callers must ask before
// updateScrollRange().
bool RecordView::showsLastRecord() const {
    return m_top >= m_maxTop;
}

void RecordView::updateScrollRange(bool follow, bool syncBarNow) {
    m_maxTop = topFor(lineCount());
    // Without follow the view keeps its top record, unless there are too few records below it to
    // fill the view.
    m_top = follow ? m_maxTop : std::min(m_top, m_maxTop);
    syncScrollBar(syncBarNow);
}

// Where the scroll bar's thumb would stand, as the style draws it (never shorter than its
// minimum, so once the records outnumber the bar's pixels it no longer shrinks).
QRect RecordView::thumbOf(int max, int value) const {
    const QScrollBar* bar = verticalScrollBar();
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.subControls = QStyle::SC_All;
    opt.orientation = Qt::Vertical;
    opt.minimum = 0;
    opt.maximum = max;
    opt.sliderPosition = opt.sliderValue = value;
    opt.singleStep = 1;
    opt.pageStep = visibleRecords();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider,
                                        bar);
}

void RecordView::scrollTo(std::size_t record) {
    // setTop() limits to m_maxTop, which may be out of date if records came in since the last
    // refresh.
    m_maxTop = topFor(lineCount());
    setTop(record);
}

void RecordView::setTop(std::size_t top) {
    m_top = std::min(top, m_maxTop);
    m_fullPaint = true;
    syncScrollBar(true);
    scheduleRepaint();
}

// The scroll bar follows the view at once for the user's moves, and while records stream in
// when the pacer says (a scroll bar repaint costs more than a new row).
void RecordView::syncScrollBar(bool atOnce) {
    const Time now = m_clock();
    if (!atOnce) {
        // Wake puts the sync off to m_barTimer, which then calls with atOnce set. Any other answer
        // but Now leaves the bar as it is.
        const Step step = m_pacer.barSyncDue(now);
        if (step.kind == Step::Wake) arm(m_barTimer, step.at, now);
        if (step.kind != Step::Now) return;
    }
    m_barTimer.stop();
    m_pacer.barSynced(now);
    QScrollBar* bar = verticalScrollBar();
    // The bar counts in int, so larger record numbers are cut to its maximum.
    const int max = static_cast<int>(std::min<std::size_t>(m_maxTop, INT32_MAX));
    const int value = static_cast<int>(std::min<std::size_t>(m_top, INT32_MAX));
    if (!atOnce && thumbOf(bar->maximum(), bar->value()) == thumbOf(max, value))
        return; // nothing would move on screen: the user's first touch syncs it
    // Setting range and value makes the scroll area call scrollContentsBy(), which would take the
    // change for a move by the user and ask for a full repaint.
    m_inSync = true;
    bar->setRange(0, max);
    bar->setPageStep(visibleRecords());
    bar->setSingleStep(1);
    bar->setValue(value);
    m_inSync = false;
}

void RecordView::scheduleRepaint() {
    const Time now = m_clock();
    paintWhen(m_pacer.repaintWanted(now), now);
}

void RecordView::paintWhen(const Step& step, Time now) {
    if (step.kind == Step::Now)
        refresh();
    else if (step.kind == Step::Wake)
        arm(m_repaintTimer, step.at, now);
}

// Paints what has piled up, from the timer or straight from paintWhen(). Without new records the
// whole viewport is redrawn; with them showAppended() picks the least it can.
void RecordView::refresh() {
    m_repaintTimer.stop();
    const bool news = m_pacer.newsPending();
    m_pacer.painted(m_clock());
    const bool full = m_fullPaint; // the view moved since the screen was painted
    // Cleared before showAppended() runs, with the old value handed over, so a later move can ask
    // for the next full paint.
    m_fullPaint = false;
    if (!news) return viewport()->update();
    showAppended(full);
    Q_EMIT recordsShown();
}

// Scroll bar and viewport change together, once per refresh at most. Rows already on screen
// are moved, not drawn again: only the new records are painted.
void RecordView::showAppended(bool full) {
    const std::size_t oldTop = m_top;
    // A selection holds the view still, so the marked text doesn't run away while records come in.
    const bool follow = showsLastRecord() && !hasSelection();
    updateScrollRange(follow, false);
    const std::size_t top = m_top;
    const int height = viewport()->height();
    const auto heightOf = [this, height](std::size_t from, std::size_t to) {
        int h = 0;
        // Stops once past the viewport's height, so a jump over a million records costs no more
        // than one screenful.
        for (std::size_t r = from; r < to && h <= height; ++r)
            h += rowsOf(r) * m_lineHeight;
        return h;
    };
    const std::size_t firstNew = std::min(m_shownCount, lineCount());
    m_shownCount = lineCount();
    // Moving pixels works only if the view went forward or stayed, what is on screen is current,
    // and the first new record isn't above the new top.
    if (full || top < oldTop || firstNew < top) return viewport()->update();
    const int dy = heightOf(oldTop, top);
    if (dy >= height) return viewport()->update();
    // With rows of 20 pixels, one per record, and the top going from 10 to 12, the picture moves
    // up by 40. In a view 400 high that had shown 30 records, newFrom is 18 * 20 = 360, so only
    // the strip from 360 to 400 is marked below.
    if (dy > 0) viewport()->scroll(0, -dy);
    const int newFrom = heightOf(top, firstNew);
    if (newFrom < height) viewport()->update(0, newFrom, viewport()->width(), height - newFrom);
}

void RecordView::recordsAppended() {
    appended(false);
}

void RecordView::batchAppended() {
    appended(true);
}

// Both kinds of append end here and differ only in which question the pacer gets. It is also told
// the count, and its answer may paint at once or start the timer.
void RecordView::appended(bool batchEnd) {
    const std::size_t count = lineCount();
    if (!m_pacer.newsPending() && count == m_shownCount) return; // nothing new since the last paint
    const Time now = m_clock();
    paintWhen(batchEnd ? m_pacer.batchAppended(now, count) : m_pacer.recordsAppended(now, count),
              now);
}

void RecordView::recordsReplaced() {
    // The new records count as shown, since the full repaint covers them and they must not pass
    // for appended ones.
    m_shownCount = lineCount();
    m_fullPaint = true; // every line changed
    const bool had = hasSelection();
    // The old positions may lie outside the new records, so caret and anchor go back to the start.
    m_anchor = m_caret = Pos{};
    if (had) Q_EMIT selectionChanged();
    // A view that stood at the end of the old records goes to the end of the new ones.
    updateScrollRange(showsLastRecord(), true);
    scheduleRepaint();
    Q_EMIT linesReplaced();
}

void RecordView::scrollContentsBy(int, int) {
    if (m_inSync) return;
    // The bar's value becomes the new top, which is right only if the bar was in step before the
    // user moved it; the early syncs see to that.
    m_top = std::min(static_cast<std::size_t>(verticalScrollBar()->value()), m_maxTop); // the user
    m_fullPaint = true;
    scheduleRepaint();
}

// Returns the base class's answer, so the bar still gets the event after it has been synced.
bool RecordView::eventFilter(QObject* watched, QEvent* event) {
    // The user takes the scroll bar: it must show where the view is first.
    if (watched == verticalScrollBar() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Wheel))
        syncScrollBar(true);
    return QAbstractScrollArea::eventFilter(watched, event);
}

// The base class turns the wheel into a step from the bar's current value, so a lagging bar would
// make the view jump.
void RecordView::wheelEvent(QWheelEvent* event) {
    syncScrollBar(true);
    QAbstractScrollArea::wheelEvent(event);
}

void RecordView::resizeEvent(QResizeEvent* event) {
    // Asked before the range is computed anew: another width wraps lines differently and moves
    // m_maxTop.
    const bool follow = showsLastRecord();
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange(follow, true);
}

void RecordView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Widths and line height come first, as the scroll range is computed from them.
        updateMetrics();
        updateScrollRange(false, true);
        viewport()->update();
    }
}

// Walks the rows from the top record down. Rows outside the dirty area are not drawn but still
// wrapped, because their number decides where the following ones stand.
void RecordView::paintEvent(QPaintEvent* event) {
    const QRect dirty = event->rect();
    QPainter painter(viewport());
    painter.setFont(m_drawFont);
    const std::size_t count = lineCount();
    const int height = viewport()->height();
    const Pos selFrom = std::min(m_anchor, m_caret);
    const Pos selTo = std::max(m_anchor, m_caret);
    const QPalette& pal = palette();
    const QColor text = pal.color(QPalette::Text);
    const QColor highlight = pal.color(QPalette::Highlight);
    const QColor highlighted = pal.color(QPalette::HighlightedText);

    int y = 0;
    for (std::size_t r = topRecord(); r < count && y < height; ++r) {
        const QString line = lineText(r);
        const std::vector<int> starts = rowStarts(line);
        for (std::size_t k = 0; k < starts.size() && y < height; ++k, y += m_lineHeight) {
            if (y + m_lineHeight <= dirty.top() || y > dirty.bottom()) continue;
            const int from = starts[k];
            const int to = k + 1 < starts.size() ? starts[k + 1] : static_cast<int>(line.size());
            // Both at the row's end means nothing is selected: the first drawText() below then
            // draws the whole row and the others get empty strings.
            int selA = to, selB = to;
            bool selBreak = false;
            if (hasSelection() && selFrom.record <= r && r <= selTo.record) {
                // Cuts the selection to this row. In a row from column 10 to 20, a selection from
                // 14 to 30 within the record gives selA 14 and selB 20, and the next row takes up
                // the rest.
                selA = selFrom.record == r ? std::clamp(selFrom.column, from, to) : from;
                selB = selTo.record == r ? std::clamp(selTo.column, from, to) : to;
                // If the selection runs on into the next record, the line break is shown as one
                // highlighted blank behind the last row. This makes selected empty lines visible
                // too.
                selBreak = r < selTo.record && k + 1 == starts.size();
            }
            const qreal x0 = Margin;
            const qreal xa = x0 + advanceOf(line, from, selA);
            const qreal xb = xa + advanceOf(line, selA, selB);
            const qreal baseline = y + m_ascent;
            if (selB > selA || selBreak) {
                const qreal w = xb - xa + (selBreak ? m_advance[' '] : 0);
                painter.fillRect(QRectF(xa, y, w, m_lineHeight), highlight);
            }
            painter.setPen(text);
            painter.drawText(QPointF(x0, baseline), line.mid(from, selA - from));
            painter.drawText(QPointF(xb, baseline), line.mid(selB, to - selB));
            if (selB > selA) {
                painter.setPen(highlighted);
                painter.drawText(QPointF(xa, baseline), line.mid(selA, selB - selA));
            }
            // A column at a wrap is the end of one row and the start of the next; the caret is
            // drawn on the next. Only the line's last row shows it at its end.
            if (hasFocus() && m_caret.record == r && from <= m_caret.column &&
                (m_caret.column < to || k + 1 == starts.size())) {
                const qreal xc = x0 + advanceOf(line, from, m_caret.column);
                painter.setPen(text);
                painter.drawLine(QPointF(xc, y), QPointF(xc, y + m_lineHeight - 1));
            }
        }
    }
}

// Finds the column boundary nearest to the point. Points above the first row count as in that row,
// and points below the last record as in its last row.
RecordView::Pos RecordView::hitTest(const QPoint& point) const {
    const std::size_t count = lineCount();
    if (count == 0) return {};
    int y = 0;
    std::size_t r = topRecord();
    for (; r < count; ++r) {
        const QString line = lineText(r);
        const std::vector<int> starts = rowStarts(line);
        for (std::size_t k = 0; k < starts.size(); ++k, y += m_lineHeight) {
            if (point.y() >= y + m_lineHeight && !(k + 1 == starts.size() && r + 1 == count))
                continue;
            const int from = starts[k];
            const int to = k + 1 < starts.size() ? starts[k + 1] : static_cast<int>(line.size());
            qreal x = Margin;
            for (int c = from; c < to; ++c) {
                const qreal a = m_advance[line[c].unicode() & 0xFF];
                // The middle of a character decides: for one 8 pixels wide starting at 2, x = 5
                // gives the column before it and x = 6 the one after.
                if (point.x() < x + a / 2) return {r, c};
                x += a;
            }
            return {r, to};
        }
    }
    return clamped({count - 1, INT32_MAX});
}

// Brings any position into the list, so callers may pass a record past the end or INT32_MAX as the
// end of a line. An empty list gives the default position.
RecordView::Pos RecordView::clamped(Pos p) const {
    const std::size_t count = lineCount();
    if (count == 0) return {};
    p.record = std::min(p.record, count - 1);
    p.column = std::clamp(p.column, 0, lineLength(p.record));
    return p;
}

// Scrolls as little as needed: a record above becomes the top one, a record below the last one on
// screen.
void RecordView::ensureVisible(std::size_t record) {
    if (record < m_top)
        setTop(record);
    else if (topFor(record + 1) > m_top)
        setTop(topFor(record + 1));
}

// With extend the anchor stays and the selection grows or shrinks from it; without, the anchor
// follows and the selection is gone.
void RecordView::moveCaret(Pos caret, bool extend) {
    const bool had = hasSelection();
    m_caret = clamped(caret);
    if (!extend) m_anchor = m_caret;
    // Tells only that a selection appeared or vanished, not that its extent changed.
    if (had != hasSelection()) Q_EMIT selectionChanged();
    ensureVisible(m_caret.record);
    viewport()->update();
}

// Doesn't scroll, so selectAll() leaves the view where it is; selectAndReveal() is for callers
// that want the caret on screen.
void RecordView::select(Pos anchor, Pos caret) {
    const bool had = hasSelection();
    m_anchor = clamped(anchor);
    m_caret = clamped(caret);
    if (had != hasSelection()) Q_EMIT selectionChanged();
    viewport()->update();
}

void RecordView::selectAndReveal(Pos anchor, Pos caret) {
    select(anchor, caret);
    ensureVisible(m_caret.record);
}

void RecordView::selectRecord(std::size_t record) {
    selectAndReveal({record, 0}, {record, INT32_MAX});
}

void RecordView::selectAll() {
    const std::size_t count = lineCount();
    if (count == 0) return;
    select({0, 0}, {count - 1, lineLength(count - 1)});
}

QString RecordView::selectedText() const {
    if (!hasSelection()) return {};
    const Pos a = std::min(m_anchor, m_caret);
    const Pos b = std::max(m_anchor, m_caret);
    QByteArray bytes;
    std::string shown;
    for (std::size_t r = a.record; r <= b.record; ++r) {
        shown.clear();
        m_list->appendShownLine(r, shown);
        std::string_view line = shown;
        // The end is cut before the start because both columns count from the start of the line.
        // For columns 3 to 5 of "abcdef" this leaves "abcde" and then "de"; the other way round,
        // column 5 would be counted from the "d".
        if (r == b.record) line = line.substr(0, static_cast<std::size_t>(b.column));
        if (r == a.record) line = line.substr(std::min(line.size(), std::size_t(a.column)));
        bytes.append(line.data(), static_cast<qsizetype>(line.size()));
        if (r != b.record) bytes.append(LineBreak);
    }
    return QString::fromLatin1(bytes);
}

// First and last record touched, both included. A selection that ends at column 0 takes no
// character of that record, so one from record 4, column 2 to record 7, column 0 gives 4 to 6.
std::optional<std::pair<std::size_t, std::size_t>> RecordView::selectedRecords() const {
    if (!hasSelection()) return std::nullopt;
    const Pos a = std::min(m_anchor, m_caret);
    const Pos b = std::max(m_anchor, m_caret);
    return std::pair{a.record, b.column == 0 && b.record > a.record ? b.record - 1 : b.record};
}

void RecordView::copyToClipboard() const {
    // Without a selection the clipboard keeps what it holds.
    if (hasSelection()) QGuiApplication::clipboard()->setText(selectedText());
}

void RecordView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    const Pos hit = hitTest(event->position().toPoint());
    // Qt reports a third click as an ordinary press, so it is recognized by coming soon after the
    // double click and close to it.
    const bool tripleClick = m_doubleClickAt &&
                             m_clock() - *m_doubleClickAt <
                                 Time{QGuiApplication::styleHints()->mouseDoubleClickInterval()} &&
                             (event->position().toPoint() - m_doubleClickPoint).manhattanLength() <
                                 QGuiApplication::styleHints()->startDragDistance();
    // Used up by any left press, so a fourth click counts as a single one again.
    m_doubleClickAt.reset();
    if (tripleClick && lineCount() > 0)
        select({hit.record, 0}, {hit.record, lineLength(hit.record)});
    else
        moveCaret(hit, event->modifiers() & Qt::ShiftModifier);
}

void RecordView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPoint p = event->position().toPoint();
    // Dragging past an edge scrolls by one record for each mouse move. setTop() stops at m_maxTop,
    // so the lower edge needs no check of its own.
    if (p.y() < 0 && m_top > 0) setTop(m_top - 1);
    if (p.y() > viewport()->height()) setTop(m_top + 1);
    moveCaret(hitTest(p), true);
}

// Widens from the clicked column in both directions to the nearest blank or comma. In "12, ab cd"
// a hit at column 5 selects 4 to 6, the "ab".
void RecordView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || lineCount() == 0) return;
    const Pos hit = hitTest(event->position().toPoint());
    const QString line = lineText(hit.record);
    int from = hit.column, to = hit.column;
    while (from > 0 && isWordChar(line[from - 1]))
        --from;
    while (to < line.size() && isWordChar(line[to]))
        ++to;
    select({hit.record, from}, {hit.record, to});
    // Time and place are kept for mousePressEvent(), which needs them to tell a triple click.
    m_doubleClickAt = m_clock();
    m_doubleClickPoint = event->position().toPoint();
}

void RecordView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) return copyToClipboard();
    if (event->matches(QKeySequence::SelectAll)) return selectAll();
    const std::size_t count = lineCount();
    // Without records there is no line whose length could be asked for below, so the key goes to
    // the base class.
    if (count == 0) return QAbstractScrollArea::keyPressEvent(event);
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const auto lengthOf = [this](std::size_t r) { return lineLength(r); };
    const std::size_t page = static_cast<std::size_t>(visibleRecords());
    Pos c = m_caret;
    switch (event->key()) {
    case Qt::Key_Left:
        if (c.column > 0)
            --c.column;
        else if (c.record > 0)
            c = {c.record - 1, lengthOf(c.record - 1)};
        break;
    case Qt::Key_Right:
        if (c.column < lengthOf(c.record))
            ++c.column;
        else if (c.record + 1 < count)
            c = {c.record + 1, 0};
        break;
    case Qt::Key_Up:
        if (c.record > 0) --c.record;
        break;
    case Qt::Key_Down:
        // May go past the last record, as may Page Down; moveCaret() limits it, and also cuts the
        // column where the new line is shorter.
        ++c.record;
        break;
    case Qt::Key_Home:
        c = ctrl ? Pos{} : Pos{c.record, 0};
        break;
    case Qt::Key_End:
        c = ctrl ? Pos{count - 1, lengthOf(count - 1)} : Pos{c.record, lengthOf(c.record)};
        break;
    case Qt::Key_PageUp:
        // Record numbers are unsigned, so taking off a whole page near the top would wrap round to
        // a huge number.
        c.record -= std::min(c.record, page);
        break;
    case Qt::Key_PageDown:
        c.record += page;
        break;
    default:
        return QAbstractScrollArea::keyPressEvent(event);
    }
    moveCaret(c, event->modifiers() & Qt::ShiftModifier);
}

void RecordView::contextMenuEvent(QContextMenuEvent* event) {
    // Both states are set just before the menu opens, so nothing has to keep them current as
    // selection and list change.
    m_copyAction->setEnabled(hasSelection());
    m_selectAllAction->setEnabled(lineCount() > 0);
    m_contextMenu->popup(event->globalPos());
}
