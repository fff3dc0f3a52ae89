#include "RecordView.h"

#include "RecordStore.h"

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

constexpr int Margin = 2;
constexpr int RefreshMs = 16; // one screen refresh, for what the user does
// Records of a stream show at most this late; what arrives meanwhile is painted with them, so
// 9600 baud costs one repaint per two records and a fast line 25 repaints a second.
constexpr int NewsDelayMs = 40;

#ifdef Q_OS_WIN
constexpr char LineBreak[] = "\r\n";
#else
constexpr char LineBreak[] = "\n";
#endif

bool IsWordChar(QChar c) {
    return !c.isSpace() && c != QLatin1Char(',');
}

} // namespace

RecordView::RecordView(QWidget* parent) : QAbstractScrollArea(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    horizontalScrollBar()->setRange(0, 0); // lines wrap
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Records"));
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);

    FRepaintTimer.setSingleShot(true);
    FRepaintTimer.setTimerType(Qt::PreciseTimer); // a coarse one wakes the program twice
    connect(&FRepaintTimer, &QTimer::timeout, this, &RecordView::Refresh);
    FBarTimer.setSingleShot(true);
    connect(&FBarTimer, &QTimer::timeout, this, [this] { SyncScrollBar(true); });
    verticalScrollBar()->installEventFilter(this);
    FSinceRepaint.start();

    FContextMenu = new QMenu(this);
    FCopyAction = FContextMenu->addAction(tr("&Copy"), this, &RecordView::CopyToClipboard);
    FSelectAllAction = FContextMenu->addAction(tr("Select &All"), this, &RecordView::SelectAll);

    UpdateMetrics();
}

void RecordView::SetStore(const RecordStore* store) {
    FStore = store;
    RecordsReplaced();
}

std::size_t RecordView::LineCount() const {
    return FStore ? FStore->Count() : 0;
}

QString RecordView::LineText(std::size_t record) const {
    const std::string_view line = FStore->Visible(record);
    return QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
}

void RecordView::UpdateMetrics() {
    // Without kerning or shaping a row's width is the sum of its characters' advances, so
    // wrapping, hit testing and drawing agree.
    FDrawFont = font();
    FDrawFont.setKerning(false);
    FDrawFont.setStyleStrategy(QFont::PreferNoShaping);
    const QFontMetricsF fm(FDrawFont);
    for (int i = 0; i < 256; ++i)
        FAdvance[static_cast<std::size_t>(i)] = fm.horizontalAdvance(QChar(i));
    FLineHeight = std::max(1, static_cast<int>(std::ceil(fm.lineSpacing())));
    FAscent = static_cast<int>(std::ceil(fm.ascent()));
}

qreal RecordView::AdvanceOf(const QString& text, int from, int to) const {
    qreal x = 0;
    for (int i = from; i < to; ++i)
        x += FAdvance[text[i].unicode() & 0xFF];
    return x;
}

std::vector<int> RecordView::RowStarts(const QString& text) const {
    std::vector<int> starts{0};
    const qreal width = viewport()->width() - 2 * Margin;
    if (width < 1) return starts;
    qreal x = 0;
    int breakAt = 0; // just after the last blank of the current row
    for (int i = 0; i < text.size(); ++i) {
        const qreal a = FAdvance[text[i].unicode() & 0xFF];
        if (x + a > width && i > starts.back()) {
            const int start = breakAt > starts.back() ? breakAt : i;
            starts.push_back(start);
            x = AdvanceOf(text, start, i);
        }
        x += a;
        if (text[i].isSpace()) breakAt = i + 1;
    }
    return starts;
}

int RecordView::RowsOf(std::size_t record) const {
    return static_cast<int>(RowStarts(LineText(record)).size());
}

int RecordView::VisibleRecords() const {
    return std::max(1, viewport()->height() / FLineHeight);
}

std::size_t RecordView::TopFor(std::size_t end) const {
    const int height = viewport()->height();
    std::size_t top = end;
    int used = 0;
    while (top > 0) {
        const int h = RowsOf(top - 1) * FLineHeight;
        if (used + h > height && top < end) break;
        used += h;
        --top;
    }
    return top;
}

std::size_t RecordView::TopRecord() const {
    return FTop;
}

bool RecordView::ShowsLastRecord() const {
    return FTop >= FMaxTop;
}

void RecordView::UpdateScrollRange(bool follow, bool syncBarNow) {
    FMaxTop = TopFor(LineCount());
    FTop = follow ? FMaxTop : std::min(FTop, FMaxTop);
    SyncScrollBar(syncBarNow);
}

// Where the scroll bar's thumb would stand, as the style draws it (never shorter than its
// minimum, so once the records outnumber the bar's pixels it no longer shrinks).
QRect RecordView::ThumbOf(int max, int value) const {
    const QScrollBar* bar = verticalScrollBar();
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.subControls = QStyle::SC_All;
    opt.orientation = Qt::Vertical;
    opt.minimum = 0;
    opt.maximum = max;
    opt.sliderPosition = opt.sliderValue = value;
    opt.singleStep = 1;
    opt.pageStep = VisibleRecords();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider,
                                        bar);
}

void RecordView::SetTop(std::size_t top) {
    FTop = std::min(top, FMaxTop);
    FFullPaint = true;
    SyncScrollBar(true);
    ScheduleRepaint();
}

// The scroll bar follows the view: at once for the user's moves, at most once a second
// while records stream in (a scroll bar repaint costs more than a new row).
void RecordView::SyncScrollBar(bool now) {
    constexpr int BarRefreshMs = 1000;
    const qint64 since = FSinceBarSync.isValid() ? FSinceBarSync.elapsed() : BarRefreshMs;
    if (!now && since < BarRefreshMs) {
        // Late enough for a refresh of streaming records to take the sync along.
        if (!FBarTimer.isActive())
            FBarTimer.start(static_cast<int>(BarRefreshMs - since + 2 * NewsDelayMs));
        return;
    }
    FBarTimer.stop();
    FSinceBarSync.restart();
    QScrollBar* bar = verticalScrollBar();
    const int max = static_cast<int>(std::min<std::size_t>(FMaxTop, INT32_MAX));
    const int value = static_cast<int>(std::min<std::size_t>(FTop, INT32_MAX));
    if (!now && ThumbOf(bar->maximum(), bar->value()) == ThumbOf(max, value))
        return; // nothing would move on screen: the user's first touch syncs it
    FInSync = true;
    bar->setRange(0, max);
    bar->setPageStep(VisibleRecords());
    bar->setSingleStep(1);
    bar->setValue(value);
    FInSync = false;
}

void RecordView::ScheduleRepaint() {
    if (FRepaintTimer.isActive() && FRepaintTimer.remainingTime() <= RefreshMs) return;
    const qint64 since = FSinceRepaint.elapsed();
    if (since >= RefreshMs)
        Refresh();
    else
        FRepaintTimer.start(static_cast<int>(RefreshMs - since));
}

void RecordView::Refresh() {
    FRepaintTimer.stop();
    FSinceRepaint.restart();
    const bool full = FFullPaint; // the view moved since the screen was painted
    FFullPaint = false;
    if (!FAppended) return viewport()->update();
    FAppended = false;
    ShowAppended(full);
    Q_EMIT RecordsShown();
}

// Scroll bar and viewport change together, once per refresh at most. Rows already on screen
// are moved, not drawn again: only the new records are painted.
void RecordView::ShowAppended(bool full) {
    const std::size_t oldTop = FTop;
    const bool follow = ShowsLastRecord() && !HasSelection();
    UpdateScrollRange(follow, false);
    const std::size_t top = FTop;
    const int height = viewport()->height();
    const auto heightOf = [this, height](std::size_t from, std::size_t to) {
        int h = 0;
        for (std::size_t r = from; r < to && h <= height; ++r)
            h += RowsOf(r) * FLineHeight;
        return h;
    };
    const std::size_t firstNew = std::min(FShownCount, LineCount());
    FShownCount = LineCount();
    if (full || top < oldTop || firstNew < top) return viewport()->update();
    const int dy = heightOf(oldTop, top);
    if (dy >= height) return viewport()->update();
    if (dy > 0) viewport()->scroll(0, -dy);
    const int newFrom = heightOf(top, firstNew);
    if (newFrom < height) viewport()->update(0, newFrom, viewport()->width(), height - newFrom);
}

void RecordView::RecordsAppended() {
    const std::size_t count = LineCount();
    if (!FAppended && count == FShownCount) return; // nothing new since the last paint
    // A record after a pause shows at once; one of a stream waits for those that follow it.
    bool streaming = false;
    qint64 gap = 0; // between the last two arrivals
    if (count != FArrivedCount) {
        if (FSinceArrival.isValid()) {
            gap = FSinceArrival.elapsed();
            streaming = gap < NewsDelayMs;
        }
        FSinceArrival.start();
        FArrivedCount = count;
    }
    if (!FAppended) {
        FAppended = true;
        FSinceNews.start();
        if (!streaming) return ScheduleRepaint();
    } else if (FSinceNews.elapsed() + gap >= NewsDelayMs) {
        // The next record is due after the deadline, so waiting would gather nothing more:
        // show them now rather than wake for the timer (a flood also keeps it from its turn).
        return Refresh();
    }
    if (!FRepaintTimer.isActive()) FRepaintTimer.start(NewsDelayMs);
}

void RecordView::RecordsReplaced() {
    FShownCount = LineCount();
    FFullPaint = true; // every line changed
    FAnchor = FCaret = Pos{};
    UpdateScrollRange(ShowsLastRecord(), true);
    ScheduleRepaint();
}

void RecordView::scrollContentsBy(int, int) {
    if (FInSync) return;
    FTop = std::min(static_cast<std::size_t>(verticalScrollBar()->value()), FMaxTop); // the user
    FFullPaint = true;
    ScheduleRepaint();
}

bool RecordView::eventFilter(QObject* watched, QEvent* event) {
    // The user takes the scroll bar: it must show where the view is first.
    if (watched == verticalScrollBar() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Wheel))
        SyncScrollBar(true);
    return QAbstractScrollArea::eventFilter(watched, event);
}

void RecordView::wheelEvent(QWheelEvent* event) {
    SyncScrollBar(true);
    QAbstractScrollArea::wheelEvent(event);
}

void RecordView::resizeEvent(QResizeEvent* event) {
    const bool follow = ShowsLastRecord();
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange(follow, true);
}

void RecordView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        UpdateMetrics();
        UpdateScrollRange(false, true);
        viewport()->update();
    }
}

void RecordView::paintEvent(QPaintEvent* event) {
    const QRect dirty = event->rect();
    QPainter painter(viewport());
    painter.setFont(FDrawFont);
    const std::size_t count = LineCount();
    const int height = viewport()->height();
    const Pos selFrom = std::min(FAnchor, FCaret);
    const Pos selTo = std::max(FAnchor, FCaret);
    const QPalette& pal = palette();
    const QColor text = pal.color(QPalette::Text);
    const QColor highlight = pal.color(QPalette::Highlight);
    const QColor highlighted = pal.color(QPalette::HighlightedText);

    int y = 0;
    for (std::size_t r = TopRecord(); r < count && y < height; ++r) {
        const QString line = LineText(r);
        const std::vector<int> starts = RowStarts(line);
        for (std::size_t k = 0; k < starts.size() && y < height; ++k, y += FLineHeight) {
            if (y + FLineHeight <= dirty.top() || y > dirty.bottom()) continue;
            const int from = starts[k];
            const int to = k + 1 < starts.size() ? starts[k + 1] : static_cast<int>(line.size());
            int selA = to, selB = to;
            bool selBreak = false;
            if (HasSelection() && selFrom.record <= r && r <= selTo.record) {
                selA = selFrom.record == r ? std::clamp(selFrom.column, from, to) : from;
                selB = selTo.record == r ? std::clamp(selTo.column, from, to) : to;
                selBreak = r < selTo.record && k + 1 == starts.size();
            }
            const qreal x0 = Margin;
            const qreal xa = x0 + AdvanceOf(line, from, selA);
            const qreal xb = xa + AdvanceOf(line, selA, selB);
            const qreal baseline = y + FAscent;
            if (selB > selA || selBreak) {
                const qreal w = xb - xa + (selBreak ? FAdvance[' '] : 0);
                painter.fillRect(QRectF(xa, y, w, FLineHeight), highlight);
            }
            painter.setPen(text);
            painter.drawText(QPointF(x0, baseline), line.mid(from, selA - from));
            painter.drawText(QPointF(xb, baseline), line.mid(selB, to - selB));
            if (selB > selA) {
                painter.setPen(highlighted);
                painter.drawText(QPointF(xa, baseline), line.mid(selA, selB - selA));
            }
            if (hasFocus() && FCaret.record == r && from <= FCaret.column &&
                (FCaret.column < to || k + 1 == starts.size())) {
                const qreal xc = x0 + AdvanceOf(line, from, FCaret.column);
                painter.setPen(text);
                painter.drawLine(QPointF(xc, y), QPointF(xc, y + FLineHeight - 1));
            }
        }
    }
}

RecordView::Pos RecordView::HitTest(const QPoint& point) const {
    const std::size_t count = LineCount();
    if (count == 0) return {};
    int y = 0;
    std::size_t r = TopRecord();
    for (; r < count; ++r) {
        const QString line = LineText(r);
        const std::vector<int> starts = RowStarts(line);
        for (std::size_t k = 0; k < starts.size(); ++k, y += FLineHeight) {
            if (point.y() >= y + FLineHeight && !(k + 1 == starts.size() && r + 1 == count))
                continue;
            const int from = starts[k];
            const int to = k + 1 < starts.size() ? starts[k + 1] : static_cast<int>(line.size());
            qreal x = Margin;
            for (int c = from; c < to; ++c) {
                const qreal a = FAdvance[line[c].unicode() & 0xFF];
                if (point.x() < x + a / 2) return {r, c};
                x += a;
            }
            return {r, to};
        }
    }
    return Clamped({count - 1, INT32_MAX});
}

RecordView::Pos RecordView::Clamped(Pos p) const {
    const std::size_t count = LineCount();
    if (count == 0) return {};
    p.record = std::min(p.record, count - 1);
    p.column = std::clamp(p.column, 0, static_cast<int>(FStore->Visible(p.record).size()));
    return p;
}

void RecordView::EnsureVisible(std::size_t record) {
    if (record < FTop)
        SetTop(record);
    else if (TopFor(record + 1) > FTop)
        SetTop(TopFor(record + 1));
}

void RecordView::MoveCaret(Pos caret, bool extend) {
    FCaret = Clamped(caret);
    if (!extend) FAnchor = FCaret;
    EnsureVisible(FCaret.record);
    viewport()->update();
}

void RecordView::Select(Pos anchor, Pos caret) {
    FAnchor = Clamped(anchor);
    FCaret = Clamped(caret);
    viewport()->update();
}

void RecordView::SelectAll() {
    const std::size_t count = LineCount();
    if (count == 0) return;
    Select({0, 0}, {count - 1, static_cast<int>(FStore->Visible(count - 1).size())});
}

QString RecordView::SelectedText() const {
    if (!HasSelection()) return {};
    const Pos a = std::min(FAnchor, FCaret);
    const Pos b = std::max(FAnchor, FCaret);
    QByteArray bytes;
    for (std::size_t r = a.record; r <= b.record; ++r) {
        std::string_view line = FStore->Visible(r);
        if (r == b.record) line = line.substr(0, static_cast<std::size_t>(b.column));
        if (r == a.record) line = line.substr(std::min(line.size(), std::size_t(a.column)));
        bytes.append(line.data(), static_cast<qsizetype>(line.size()));
        if (r != b.record) bytes.append(LineBreak);
    }
    return QString::fromLatin1(bytes);
}

void RecordView::CopyToClipboard() const {
    if (HasSelection()) QGuiApplication::clipboard()->setText(SelectedText());
}

void RecordView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    const Pos hit = HitTest(event->position().toPoint());
    const bool tripleClick =
        FSinceDoubleClick.isValid() &&
        FSinceDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
        (event->position().toPoint() - FDoubleClickPoint).manhattanLength() <
            QGuiApplication::styleHints()->startDragDistance();
    FSinceDoubleClick.invalidate();
    if (tripleClick && LineCount() > 0)
        Select({hit.record, 0}, {hit.record, static_cast<int>(FStore->Visible(hit.record).size())});
    else
        MoveCaret(hit, event->modifiers() & Qt::ShiftModifier);
}

void RecordView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPoint p = event->position().toPoint();
    if (p.y() < 0 && FTop > 0) SetTop(FTop - 1);
    if (p.y() > viewport()->height()) SetTop(FTop + 1);
    MoveCaret(HitTest(p), true);
}

void RecordView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || LineCount() == 0) return;
    const Pos hit = HitTest(event->position().toPoint());
    const QString line = LineText(hit.record);
    int from = hit.column, to = hit.column;
    while (from > 0 && IsWordChar(line[from - 1]))
        --from;
    while (to < line.size() && IsWordChar(line[to]))
        ++to;
    Select({hit.record, from}, {hit.record, to});
    FSinceDoubleClick.start();
    FDoubleClickPoint = event->position().toPoint();
}

void RecordView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) return CopyToClipboard();
    if (event->matches(QKeySequence::SelectAll)) return SelectAll();
    const std::size_t count = LineCount();
    if (count == 0) return QAbstractScrollArea::keyPressEvent(event);
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const auto lengthOf = [this](std::size_t r) {
        return static_cast<int>(FStore->Visible(r).size());
    };
    const std::size_t page = static_cast<std::size_t>(VisibleRecords());
    Pos c = FCaret;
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
        ++c.record;
        break;
    case Qt::Key_Home:
        c = ctrl ? Pos{} : Pos{c.record, 0};
        break;
    case Qt::Key_End:
        c = ctrl ? Pos{count - 1, lengthOf(count - 1)} : Pos{c.record, lengthOf(c.record)};
        break;
    case Qt::Key_PageUp:
        c.record -= std::min(c.record, page);
        break;
    case Qt::Key_PageDown:
        c.record += page;
        break;
    default:
        return QAbstractScrollArea::keyPressEvent(event);
    }
    MoveCaret(c, event->modifiers() & Qt::ShiftModifier);
}

void RecordView::contextMenuEvent(QContextMenuEvent* event) {
    FCopyAction->setEnabled(HasSelection());
    FSelectAllAction->setEnabled(LineCount() > 0);
    FContextMenu->popup(event->globalPos());
}
