#include "forms/RecordView.h"
#include "pacing/RefreshPacer.h"
#include "store/RecordList.h"

#include "QtPrint.h"
#include "Spin.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace std::chrono_literals;
using testsupport::waitFor;

namespace {

std::string fullLine(int i) {
    return "06/10/31/" + std::to_string(10 + i % 90) + ", " + std::to_string(1000 + i) +
           ".567, 12.3456, 45.3015";
}

// The view's pacing reads this test's clock, which moves only when a test moves it. Its
// timers still wake in real time; tests wait for what they bring, never for a time.
class RecordViewTest : public testing::Test {
  protected:
    void SetUp() override {
        view.setClock([this] { return clock; });
        for (int i = 0; i < 5; ++i)
            store.append(fullLine(i));
        view.setList(&list);
        view.resize(500, 300);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        settle();
    }
    // As the window hands new records over, `after` the last ones.
    void arrive(RefreshPacer::Time after) {
        clock += after;
        view.recordsAppended();
    }
    // New records after a pause: they are laid out at once and painted at the next pass of
    // the loop.
    void appendedAfterAPause() {
        arrive(1s);
        settle();
    }
    // One pass of the loop: posted paints are done.
    static void settle() { QCoreApplication::processEvents(); }
    QString shortLine(int i) const { return QString::fromStdString(fullLine(i).substr(13)); }
    int rowY(int row) const { return row * QFontMetrics(view.font()).lineSpacing() + 3; }
    QWidget* port() { return view.viewport(); }

    RefreshPacer::Time clock{1'000'000};
    RecordStore store;
    RecordList list{store};
    RecordView view;
};

TEST_F(RecordViewTest, MouseDragAcrossLinesSelectsThem) {
    QTest::mousePress(port(), Qt::LeftButton, {}, QPoint(1, rowY(0)));
    QMouseEvent move(QEvent::MouseMove, QPointF(480, rowY(2)),
                     port()->mapToGlobal(QPointF(480, rowY(2))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(port(), &move);
    QTest::mouseRelease(port(), Qt::LeftButton, {}, QPoint(480, rowY(2)));
    EXPECT_EQ(view.selectedText(), shortLine(0) + "\n" + shortLine(1) + "\n" + shortLine(2));
    view.copyToClipboard();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), view.selectedText());
}

TEST_F(RecordViewTest, ShiftClickExtendsTheSelection) {
    QTest::mouseClick(port(), Qt::LeftButton, {}, QPoint(1, rowY(1)));
    QTest::mouseClick(port(), Qt::LeftButton, Qt::ShiftModifier, QPoint(480, rowY(3)));
    EXPECT_EQ(view.selectedText(), shortLine(1) + "\n" + shortLine(2) + "\n" + shortLine(3));
}

TEST_F(RecordViewTest, DoubleClickSelectsAWordAndTripleClickTheLine) {
    const QPoint inFirstNumber(12, rowY(1));
    const RefreshPacer::Time interval{QGuiApplication::styleHints()->mouseDoubleClickInterval()};
    const struct {
        const char* name;
        RefreshPacer::Time thirdClickAfter;
        QString selected;
    } rows[] = {
        {"ThirdClickWithinTheIntervalSelectsTheLine", interval - 1ms, shortLine(1)},
        {"ThirdClickAfterTheIntervalOnlyPlacesTheCaret", interval, QString()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTest::mouseDClick(port(), Qt::LeftButton, {}, inFirstNumber);
        EXPECT_EQ(view.selectedText(), "1001.567");
        clock += row.thirdClickAfter;
        QTest::mousePress(port(), Qt::LeftButton, {}, inFirstNumber);
        QTest::mouseRelease(port(), Qt::LeftButton, {}, inFirstNumber);
        EXPECT_EQ(view.selectedText(), row.selected);
        clock += 1s;
    }
}

TEST_F(RecordViewTest, KeysMoveAndExtendTheSelection) {
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(view.selectedText(), shortLine(0) + "\n" + shortLine(1) + "\n" + shortLine(2));
    QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(view.selectedText(),
              shortLine(0) + "\n" + shortLine(1) + "\n" + shortLine(2).chopped(1));
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(view.selectedText(), shortLine(4));
    QTest::keyClick(&view, Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(view.selectedText(), shortLine(0) + "\n" + shortLine(1) + "\n" + shortLine(2) + "\n" +
                                       shortLine(3) + "\n" + shortLine(4));
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_FALSE(view.hasSelection());
}

TEST_F(RecordViewTest, SelectingAcrossWrappedRowsKeepsOneLine) {
    QFont font = view.font();
    font.setPixelSize(16);
    view.setFont(font);
    view.resize(110, 300); // each record wraps onto three or more rows
    settle();
    view.verticalScrollBar()->setValue(0);
    QTest::mouseClick(port(), Qt::LeftButton, {}, QPoint(1, rowY(0)));
    QTest::mouseClick(port(), Qt::LeftButton, Qt::ShiftModifier, QPoint(100, rowY(1)));
    const QString part = view.selectedText();
    EXPECT_FALSE(part.contains('\n'));
    EXPECT_GT(part.size(), 8);
    EXPECT_LT(part.size(), shortLine(0).size());
    EXPECT_TRUE(shortLine(0).startsWith(part));
    // The first row of the next record starts after all of record 0's rows.
    QTest::mouseClick(port(), Qt::LeftButton, Qt::ShiftModifier, QPoint(100, rowY(6)));
    EXPECT_TRUE(view.selectedText().startsWith(shortLine(0) + "\n"));
}

TEST_F(RecordViewTest, CtrlAAndCtrlCInTheView) {
    view.setFocus();
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier); // nothing selected: nothing copied
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QString all;
    for (int i = 0; i < 5; ++i)
        all += (i ? "\n" : "") + shortLine(i);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), all);
}

TEST_F(RecordViewTest, FollowsNewRecordsOnlyFromTheBottom) {
    for (int i = 5; i < 1000; ++i)
        store.append(fullLine(i));
    appendedAfterAPause();
    EXPECT_TRUE(view.showsLastRecord());
    const std::size_t top = view.topRecord();
    EXPECT_GT(top, 900u);

    for (int i = 0; i < 10; ++i)
        store.append(fullLine(i));
    appendedAfterAPause();
    EXPECT_EQ(view.topRecord(), top + 10); // followed

    QWheelEvent up(QPointF(50, 50), view.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 360),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(port(), &up); // the user scrolls up
    const std::size_t scrolled = view.topRecord();
    EXPECT_LT(scrolled, top + 10);
    EXPECT_EQ(view.verticalScrollBar()->value(), static_cast<int>(scrolled));
    for (int i = 0; i < 10; ++i)
        store.append(fullLine(i));
    appendedAfterAPause();
    EXPECT_EQ(view.topRecord(), scrolled);

    QTest::mousePress(view.verticalScrollBar(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(view.verticalScrollBar(), Qt::LeftButton, {}, QPoint(5, 5));
    view.verticalScrollBar()->setValue(100); // the user drags the bar
    EXPECT_EQ(view.topRecord(), 100u);
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum()); // back down
    EXPECT_TRUE(view.showsLastRecord());
    view.select({1005, 0}, {1005, 4}); // a selection holds the view too
    const std::size_t held = view.topRecord();
    for (int i = 0; i < 10; ++i)
        store.append(fullLine(i));
    appendedAfterAPause();
    EXPECT_EQ(view.topRecord(), held);
}

// What is on screen after records stream in (only new rows painted, the rest scrolled) is
// what a full repaint shows.
TEST_F(RecordViewTest, PaintingOnlyNewRowsShowsWhatAFullRepaintShows) {
    const auto screen = [&] {
        return QGuiApplication::primaryScreen()
            ->grabWindow(view.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    for (int batch = 0; batch < 12; ++batch) {
        for (int i = 0; i < 1 + batch % 3; ++i)
            store.append(fullLine(100 + batch * 3 + i));
        appendedAfterAPause();
    }
    const QImage streamed = screen();
    view.viewport()->repaint();
    settle();
    const QImage repainted = screen();
    ASSERT_FALSE(streamed.isNull());
    EXPECT_TRUE(streamed == repainted);

    QWheelEvent up(QPointF(50, 50), view.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    store.append(fullLine(998));
    arrive(10ms); // in a stream: the record waits for its refresh
    ASSERT_TRUE(view.newsPending());
    QCoreApplication::sendEvent(port(), &up); // the user moves the view within that wait
    store.append(fullLine(999));
    appendedAfterAPause();
    const QImage scrolled = screen();
    view.viewport()->repaint();
    settle();
    EXPECT_TRUE(scrolled == screen());
}

// A record after a pause shows at once; records that follow it closely wait a moment for
// their refresh, and what arrives meanwhile is painted with them.
TEST_F(RecordViewTest, ALoneRecordShowsAtOnceAndAStreamSharesRepaints) {
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    port()->installEventFilter(&counter);
    int shown = 0;
    QObject::connect(&view, &RecordView::recordsShown, &view, [&] { ++shown; });
    store.append(fullLine(200));
    arrive(1s);
    EXPECT_FALSE(view.newsPending()); // laid out now, painted at the next pass of the loop
    settle();
    EXPECT_EQ(counter.paints, 1);
    for (int i = 1; i < 4; ++i) {
        store.append(fullLine(200 + i));
        arrive(5ms);
    }
    EXPECT_TRUE(view.newsPending());
    ASSERT_TRUE(waitFor([&] { return !view.newsPending(); })); // the view's timer shows them
    settle();
    EXPECT_EQ(counter.paints, 2);
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(view.showsLastRecord());
}

// At a steady pace slower than half the delay, the record that closes a batch shows on its
// arrival: waiting for the deadline would gather nothing more.
TEST_F(RecordViewTest, AStreamAtAPaceShowsOnArrivalNotOnTheDeadline) {
    int shown = 0;
    QObject::connect(&view, &RecordView::recordsShown, &view, [&] { ++shown; });
    // No event processing in between: the timer cannot show them, only an arrival can.
    const auto arriveAtPace = [&](int n) {
        store.append(fullLine(n));
        arrive(22ms);
    };
    arriveAtPace(300); // after a pause: at once
    EXPECT_EQ(shown, 1);
    arriveAtPace(301); // opens a batch
    EXPECT_TRUE(view.newsPending());
    arriveAtPace(302); // the next one would come after the deadline
    EXPECT_FALSE(view.newsPending());
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(view.showsLastRecord());
}

// While records stream the scroll bar follows the view at most once a second; when they
// stop, the sync it still owes comes by itself.
TEST_F(RecordViewTest, TheScrollBarFollowsAStreamAtMostOnceASecond) {
    QScrollBar* bar = view.verticalScrollBar();
    std::vector<long long> moved; // ms on the clock when the bar's range changed
    QObject::connect(bar, &QScrollBar::rangeChanged, &view,
                     [&] { moved.push_back(clock.count()); });
    clock += 1s;
    for (int i = 0; i < 250; ++i) { // 2.5 s of records 10 ms apart, shown every 40 ms
        store.append(fullLine(400 + i));
        arrive(10ms);
    }
    ASSERT_GE(moved.size(), 2u);
    for (std::size_t i = 1; i < moved.size(); ++i)
        EXPECT_GE(moved[i] - moved[i - 1], 1000);
    EXPECT_LT(bar->value(), static_cast<int>(view.topRecord())); // the bar lags behind
    ASSERT_TRUE(waitFor(
        [&] { return !view.newsPending() && bar->value() == static_cast<int>(view.topRecord()); }));
    EXPECT_TRUE(view.showsLastRecord());
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(RecordViewTest, AFontChangeRelaysOutAtOnce) {
    for (int i = 5; i < 100; ++i)
        store.append(fullLine(i));
    appendedAfterAPause();
    const int smallMax = view.verticalScrollBar()->maximum();
    QFont big = view.font();
    big.setPixelSize(40);
    view.setFont(big);
    EXPECT_GT(view.verticalScrollBar()->maximum(), smallMax); // fewer records fit
    EXPECT_TRUE(view.showsLastRecord() || view.topRecord() < 100);
}

TEST_F(RecordViewTest, RightClickMenuCopiesAndSelectsAll) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, rowY(0)),
                            view.mapToGlobal(QPoint(5, rowY(0))));
    QCoreApplication::sendEvent(port(), &event);
    QMenu* menu = view.contextMenu();
    ASSERT_TRUE(menu->isVisible());
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_FALSE(actions[0]->isEnabled()); // Copy: nothing selected
    EXPECT_TRUE(actions[1]->isEnabled());
    actions[1]->trigger();
    menu->hide();
    EXPECT_EQ(view.selectedText().count('\n'), 4);
    QGuiApplication::clipboard()->clear();
    QCoreApplication::sendEvent(port(), &event);
    ASSERT_TRUE(actions[0]->isEnabled());
    actions[0]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), view.selectedText());
}

TEST_F(RecordViewTest, ReplacedLinesDropTheSelectionAndShowTheOtherForm) {
    view.selectAll();
    list.setFullLines(true);
    view.recordsReplaced();
    EXPECT_FALSE(view.hasSelection());
    view.selectAll();
    EXPECT_TRUE(view.selectedText().startsWith(QString::fromStdString(fullLine(0)) + "\n"));
    EXPECT_EQ(view.accessibleName(), "Records");
}

TEST_F(RecordViewTest, SelectingARecordScrollsItIntoView) {
    for (int i = 5; i < 1000; ++i)
        store.append(fullLine(i));
    appendedAfterAPause();
    view.verticalScrollBar()->setValue(0);
    ASSERT_EQ(view.topRecord(), 0u);
    const struct {
        const char* name;
        std::size_t record;
    } rows[] = {{"FarBelow", 700}, {"FarAbove", 3}, {"TheLast", 999}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        view.selectRecord(row.record);
        EXPECT_EQ(view.selectedText(), shortLine(static_cast<int>(row.record)));
        EXPECT_LE(view.topRecord(), row.record);
        EXPECT_GT(view.topRecord() + 30, row.record); // fewer than 30 rows fit in 300 pixels
    }
}

} // namespace
