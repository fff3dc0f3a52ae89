/*
 * Drives a plot directly, without the window around it, and judges it by its painted pixels, its
 * axis view and its signals. The fixture puts records into a store, which the plot reads through a
 * source; tests then send mouse, wheel, key or menu events and look at the result. Records
 * appended after the plot is shown count only once the plot is told of them. Dialogs are answered
 * by handlers set beforehand, since they run inside the call that opens them. The parameterized
 * tests build on the same fixture for pauses, following and export.
 */
#include "forms/PlotView.h"
#include "filter/StoreRecordSource.h"
#include "store/RecordStore.h"

#include "ScriptedDialogs.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using testsupport::ScriptedDialogsScope;

namespace {

// Only the first value varies; the other two stay flat, so a change in lanes 1 and 2 can't come
// from the data.
std::string lineWith(const std::string& first) {
    return "06/10/31/07, " + first + ", 12.3456, 45.3015";
}

// A plot of `records` untimed records (a record-number axis), the first value flat at 10 but
// for a spike of 500 at record `spike`.
class PlotViewTest : public testing::Test {
  protected:
    // Tests that need other data append it themselves and call fill(0, 0), which adds no records
    // and just attaches the source and shows the plot. A failed assertion here ends this function,
    // not the test that called it.
    void fill(std::size_t records, std::size_t spike) {
        for (std::size_t i = 0; i < records; ++i)
            store.append(lineWith(i == spike ? "500" : "10"));
        plot.setSource(&source);
        // Pixel positions in the tests follow from this size.
        plot.resize(800, 420);
        plot.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
    }
    // Sends the event straight to the plot and returns once it is handled. `button` is the one
    // that changed and `buttons` those held afterwards: a release passes Qt::NoButton for the
    // latter, and a drag's move passes it for the former.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, plot.mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&plot, &e);
    }
    // An angle of 120 is one notch of an ordinary wheel; positive values zoom in and negative ones
    // out.
    void wheel(QPoint at, int angle) {
        QWheelEvent e(at, plot.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&plot, &e);
    }
    // The point over the middle of record r in lane `lane`, near its top.
    QPoint over(std::size_t r, int lane = 0) const {
        // Read anew on each call, so the point fits the current zoom and pan; a point taken before
        // a gesture may lie over another record after it.
        const AxisView view = plot.axisView();
        const QRect lr = plot.laneRect(lane);
        // On the record-number axis record r spans r to r + 1, so its middle is at r + 0.5. The
        // view counts pixels from the lane's left edge, which is why that edge is added.
        return {lr.left() + static_cast<int>(view.pixelOf(static_cast<double>(r) + 0.5)),
                lr.top() + 5};
    }
    QAction* menuAction(const char* name) const {
        return plot.contextMenu()->findChild<QAction*>(QLatin1String(name));
    }
    // Tells the plot which lane the menu is for; the range actions triggered afterwards apply to
    // that lane. The popup is closed at once, as tests trigger its actions directly.
    void openMenuOver(int lane) {
        const QPoint at = plot.laneRect(lane).center();
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, plot.mapToGlobal(at));
        QCoreApplication::sendEvent(&plot, &e);
        plot.contextMenu()->hide();
    }

    // Whether column x holds a pixel for which `is` holds, between the lane's border lines.
    template <class Pred>
    static bool laneColumnHas(const QImage& image, const QRect& lane, int x, Pred is) {
        // Skips the first and last row, as a border line could satisfy the predicate by itself.
        for (int y = lane.top() + 1; y < lane.bottom(); ++y)
            if (is(image.pixelColor(x, y))) return true;
        return false;
    }
    // Counts exact matches, so smoothed edge pixels are left out. QRect's right and bottom are the
    // last pixels inside, hence the inclusive loops.
    static int pixelsIn(const QImage& image, const QRect& r, const QColor& color) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += image.pixelColor(x, y) == color;
        return n;
    }

    // The order of these members matters: the source refers to the store and the plot to the
    // source, and destruction runs in reverse, so the plot goes first.
    ScriptedDialogsScope dialogs;
    RecordStore store;
    StoreRecordSource source{store};
    PlotView plot;
};

const QColor FirstTrace(0x1f, 0x5f, 0xbf);

// With a million records on a plot 800 pixels wide, each column stands for more than 1250 of them.
// Drawing a sample per column would lose the single spike.
TEST_F(PlotViewTest, ASpikeAmongManyRecordsShowsInItsColumn) {
    fill(1'000'000, 612'345);
    const QImage image = plot.grab().toImage();
    const QRect lane = plot.laneRect(0);
    const int spikeX = over(612'345).x();
    // The trace reaches the lane's top band only at the spike's column.
    const auto topBandHasTrace = [&](int x) {
        // On the automatic range the flat value 10 lies at the bottom and 500 at the top, so the
        // upper tenth tells the two apart.
        for (int y = lane.top() + 1; y < lane.top() + lane.height() / 10; ++y)
            if (image.pixelColor(x, y) == QColor(0x1f, 0x5f, 0xbf)) return true;
        return false;
    };
    // A neighbouring column is accepted too, since the position is rounded to whole pixels.
    EXPECT_TRUE(topBandHasTrace(spikeX) || topBandHasTrace(spikeX - 1) ||
                topBandHasTrace(spikeX + 1));
    for (int x = lane.left() + 1; x < lane.right() - 1; ++x)
        if (std::abs(x - spikeX) > 1) {
            EXPECT_FALSE(topBandHasTrace(x)) << "column " << x;
        }
}

// Records 400 to 599 have no number as their first value. Lane 0 must be blank there, while lane
// 1, fed from the same lines, goes on without a break.
TEST_F(PlotViewTest, ValuesThatAreNotNumbersLeaveAGapInTheirLaneOnly) {
    for (std::size_t i = 0; i < 1'000; ++i)
        store.append(i >= 400 && i < 600 ? "06/10/31/07, noise, 12.3456, 45.3015" : lineWith("10"));
    fill(0, 0);
    const QImage image = plot.grab().toImage();
    const auto traceIn = [&](int lane, const QColor& color, std::size_t record) {
        const QRect r = plot.laneRect(lane);
        const int x = over(record, lane).x();
        for (int y = r.top() + 1; y < r.bottom(); ++y)
            if (image.pixelColor(x, y) == color) return true;
        return false;
    };
    const QColor first(0x1f, 0x5f, 0xbf), second(0xc0, 0x39, 0x2b);
    // The probes nearest the gap stay ten records away from its edges at 400 and 600, so rounding
    // to a pixel can't move them across.
    for (std::size_t record : {100u, 390u, 610u, 900u})
        EXPECT_TRUE(traceIn(0, first, record)) << record;
    for (std::size_t record : {410u, 500u, 590u}) {
        EXPECT_FALSE(traceIn(0, first, record)) << record;
        EXPECT_TRUE(traceIn(1, second, record)) << record;
    }
}

// More than 125 records share each column, yet the spike itself must be the one reported, not just
// some record close by.
TEST_F(PlotViewTest, HoverTellsTheRecordUnderThePointer) {
    fill(100'000, 61'234);
    mouse(QEvent::MouseMove, over(61'234), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(plot.recordAt(over(61'234)), 61'234u);
    // Records count from 0 in the code and from 1 on screen, so index 61234 is shown as "Record
    // 61235".
    EXPECT_EQ(QToolTip::text(), "Record 61235\nValue 1: 500\nValue 2: 12.3456\nValue 3: 45.3015");
    mouse(QEvent::MouseMove, QPoint(2, 2), Qt::NoButton, Qt::NoButton); // outside the lanes
    EXPECT_FALSE(plot.recordAt(QPoint(2, 2)));
}

// A press and release at one point is a click; the same pair with a move of 100 pixels between
// them is a pan and must leave the signal count at 1.
TEST_F(PlotViewTest, AClickReportsTheRecordAndADragPansWithoutOne) {
    fill(1'000, 400);
    QSignalSpy clicked(&plot, &PlotView::recordClicked);
    mouse(QEvent::MouseButtonPress, over(400), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, over(400), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).value<std::size_t>(), 400u);
    EXPECT_TRUE(plot.isFollowing());

    // Each notch keeps 0.8 of the span, so five leave about 328 of the 1000 records in view and
    // there is room to pan.
    wheel(over(400), 120 * 5); // in: now the newest records are out of sight
    const AxisView zoomed = plot.axisView();
    const QPoint from = over(400);
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, from + QPoint(100, 0), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, from + QPoint(100, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(clicked.count(), 1);
    const AxisView panned = plot.axisView();
    // Dragging right brings older records in: the lower end falls by 100 pixels' worth of records,
    // that is 100 times the span divided by the width. The span itself must not change.
    EXPECT_NEAR(zoomed.lo - panned.lo, 100 * (zoomed.hi - zoomed.lo) / zoomed.width, 1e-6);
    EXPECT_DOUBLE_EQ(panned.hi - panned.lo, zoomed.hi - zoomed.lo);
    EXPECT_EQ(plot.recordAt(from + QPoint(100, 0)), 400u); // the record moved with the drag
}

TEST_F(PlotViewTest, WheelZoomsAboutThePointerAndADoubleClickFollowsAgain) {
    fill(10'000, 2'500);
    const QPoint at = over(2'500);
    wheel(at, 120 * 3);
    EXPECT_FALSE(plot.isFollowing());
    const AxisView zoomed = plot.axisView();
    // Three notches give 0.8 * 0.8 * 0.8 = 0.512, so 5120 of the 10,000 records remain in view.
    EXPECT_NEAR(zoomed.hi - zoomed.lo, 10'000 * 0.512, 1e-6);
    EXPECT_EQ(plot.recordAt(at), 2'500u); // what was under the pointer stays there

    for (int i = 0; i < 500; ++i) // records arriving do not move a view that looks back
        store.append(lineWith("10"));
    plot.recordsAppended();
    EXPECT_DOUBLE_EQ(plot.axisView().lo, zoomed.lo);

    // Following moves the view's end to the newest record, 10,000 + 500, and keeps the zoom rather
    // than showing everything again.
    mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(plot.isFollowing());
    EXPECT_DOUBLE_EQ(plot.axisView().hi, 10'500);
    EXPECT_NEAR(plot.axisView().hi - plot.axisView().lo, 10'000 * 0.512, 1e-6); // zoom kept
    store.append(lineWith("10"));
    plot.recordsAppended();
    EXPECT_DOUBLE_EQ(plot.axisView().hi, 10'501);

    // Ten notches out would widen 5120 records to more than 47,000. The view stops at the 10,501
    // there are, and since the newest is then in sight the plot follows.
    wheel(at, -120 * 10); // out past everything: all records again
    EXPECT_TRUE(plot.isFollowing());
    EXPECT_DOUBLE_EQ(plot.axisView().lo, 0);
}

// Sets a range through the menu and its dialog, has a bad one refused, and goes back to automatic.
// An empty laneRange means automatic.
TEST_F(PlotViewTest, ALanesRangeIsFixedFromItsMenuAndMadeAutomaticAgain) {
    fill(100, 50);
    dialogs->onModal = [](QDialog& d) {
        d.findChild<QLineEdit*>("minimumEdit")->setText("-5");
        d.findChild<QLineEdit*>("maximumEdit")->setText("100");
        d.accept();
    };
    openMenuOver(1);
    EXPECT_TRUE(menuAction("autoRangeAction")->isChecked());
    menuAction("fixedRangeAction")->trigger();
    EXPECT_EQ(plot.laneRange(1), PlotView::Range(std::make_pair(-5.0, 100.0)));
    // The range belongs to the lane the menu was opened over; its neighbour stays automatic.
    EXPECT_FALSE(plot.laneRange(0));

    QString error;
    // Equal limits would leave a range of no height, so they are refused like reversed ones. The
    // message is read inside the handler, while the dialog still exists.
    dialogs->onModal = [&](QDialog& d) {
        d.findChild<QLineEdit*>("minimumEdit")->setText("7");
        d.findChild<QLineEdit*>("maximumEdit")->setText("7");
        d.accept();
        error = d.findChild<QLabel*>("rangeError")->text();
    };
    menuAction("fixedRangeAction")->trigger();
    EXPECT_EQ(error, "The minimum must be below the maximum.");
    // The refused input leaves the earlier range of -5 to 100 in force.
    EXPECT_EQ(plot.laneRange(1), PlotView::Range(std::make_pair(-5.0, 100.0)));

    // Opened again before the check mark is read, so that it reflects the range now set.
    openMenuOver(1);
    EXPECT_FALSE(menuAction("autoRangeAction")->isChecked());
    menuAction("autoRangeAction")->trigger();
    EXPECT_FALSE(plot.laneRange(1));
}

TEST_F(PlotViewTest, ExportWritesWhatIsShownAsPngOrSvg) {
    fill(10'000, 5'000);
    QTemporaryDir dir;
    // One name is used for each export, in this order. The first lacks a suffix on purpose.
    dialogs->saveNames = {dir.filePath("plot"), dir.filePath("plot.svg")};
    menuAction("exportPngAction")->trigger();
    const QImage png(dir.filePath("plot.png")); // the suffix was added
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), plot.size());
    // QImage's comparison fails for differing pixel formats, and a PNG may load in another format
    // than the grab has, so the grab is converted first.
    EXPECT_EQ(png, plot.grab().toImage().convertToFormat(png.format()));

    menuAction("exportSvgAction")->trigger();
    QSvgRenderer svg(dir.filePath("plot.svg"));
    ASSERT_TRUE(svg.isValid());
    // One unit of the SVG equals one pixel of the plot.
    EXPECT_EQ(svg.viewBox(), plot.rect());

    // The folder doesn't exist, so writing fails. Finding exactly one message afterwards also
    // shows that the two earlier exports raised none.
    dialogs->saveNames = {dir.filePath("missing/plot.png")};
    menuAction("exportPngAction")->trigger();
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_TRUE(dialogs->messages[0].text.startsWith("Cannot export the plot to"));
}

// Two runs of records with a flat first value, a pause between them.
struct PauseCase {
    const char* name;
    int perRun;          // records in each run
    std::int64_t stepMs; // between records within a run; 0: no arrival times
    // From the last record of the first run to the first of the second; it replaces the usual step
    // there instead of adding to it.
    std::int64_t pauseMs;
    // Whether the trace is expected to be interrupted over the pause.
    bool breaks;
};

void PrintTo(const PauseCase& c, std::ostream* os) {
    *os << c.name;
}

class PlotPauseTest : public PlotViewTest, public testing::WithParamInterface<PauseCase> {};

// Draws both runs and looks at the column in the middle of the pause: a bridged pause has the flat
// trace there, a broken one has none.
TEST_P(PlotPauseTest, TheTraceBreaksOverAPauseLongForTheRecordsPace) {
    const PauseCase& c = GetParam();
    const std::int64_t start = 1'800'000'000'000;
    std::int64_t t = start;
    for (int i = 0; i < 2 * c.perRun; ++i) {
        store.append(lineWith("10"), c.stepMs ? t : 0);
        // With 10 records a second apart and a pause of 30 s, record 9 is at 9 s and record 10 at
        // 39 s after the start.
        t += i == c.perRun - 1 ? c.pauseMs : c.stepMs;
    }
    fill(0, 0);
    const AxisView view = plot.axisView();
    ASSERT_EQ(view.kind, c.stepMs ? AxisKind::ArrivalTime : AxisKind::RecordNumber);
    // Timed records sit at their arrival time, untimed ones at the middle of their slot on the
    // record-number axis.
    const auto position = [&](int record) {
        return c.stepMs ? static_cast<double>(store.arrivalTime(static_cast<std::size_t>(record)))
                        : record + 0.5;
    };
    const QRect lane = plot.laneRect(0);
    const auto xAt = [&](double at) { return lane.left() + static_cast<int>(view.pixelOf(at)); };
    const int lastBefore = c.perRun - 1, firstAfter = c.perRun;
    // For runs ending at 9 s and resuming at 39 s this is the column at 24 s.
    const int inPause = xAt((position(lastBefore) + position(firstAfter)) / 2);
    // The probe must lie strictly between the two records' columns; if the pause were too narrow
    // on screen, the check would hit a record's own trace.
    ASSERT_GT(inPause, xAt(position(lastBefore)));
    ASSERT_LT(inPause, xAt(position(firstAfter)));

    const QImage image = plot.grab().toImage();
    const auto trace = [](const QColor& color) { return color == FirstTrace; };
    // Both runs must be drawn, or an empty plot would pass as one with a gap.
    EXPECT_TRUE(laneColumnHas(image, lane, xAt(position(c.perRun / 2)), trace));
    EXPECT_TRUE(laneColumnHas(image, lane, xAt(position(c.perRun + c.perRun / 2)), trace));
    EXPECT_EQ(laneColumnHas(image, lane, inPause, trace), !c.breaks);
}

// Neither a fixed time nor a fixed number of steps explains the rows: 60 ms is bridged although it
// is sixty steps of 1 ms, and 3 s is bridged at one record a second, while 500 ms breaks at one
// every 50 ms. A change to the rule must keep these together.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlotPauseTest,
    testing::Values(PauseCase{"AMinuteAmongRecordsEvery10msIsAGap", 400, 10, 60'000, true},
                    PauseCase{"TenStepsAmongRecordsEvery50msAreAGap", 400, 50, 500, true},
                    PauseCase{"FourStepsAmongRecordsEvery50msAreBridged", 400, 50, 200, false},
                    PauseCase{"AHoleBetweenReadsAmongFastRecordsIsBridged", 400, 1, 60, false},
                    PauseCase{"HalfAMinuteAmongRecordsEverySecondIsAGap", 10, 1'000, 30'000, true},
                    PauseCase{"ThreeStepsAmongRecordsEverySecondAreBridged", 10, 1'000, 3'000,
                              false},
                    PauseCase{"RecordsWithoutTimesNeverBreak", 10, 0, 0, false}),
    [](const testing::TestParamInfo<PauseCase>& row) { return std::string(row.param.name); });

TEST_F(PlotViewTest, LaneNamesSitAboveTheLanesAndNeverCoverTheTrace) {
    // The first value swings past a range fixed inside it: its trace fills the whole lane.
    for (std::size_t i = 0; i < 100'000; ++i)
        store.append(lineWith(i % 2 ? "0" : "30"));
    fill(0, 0);
    // The values alternate between 30 and 0, both outside 10 to 20, so the line between neighbours
    // crosses the lane's full height in each column.
    plot.setLaneRange(0, std::make_pair(10.0, 20.0));
    const QImage image = plot.grab().toImage();
    const QColor window = plot.palette().color(QPalette::Window);
    for (int label = 0; label < ValueCount; ++label) {
        const QRect name = plot.laneLabelRect(label);
        ASSERT_TRUE(plot.rect().contains(name)) << label;
        for (int lane = 0; lane < ValueCount; ++lane)
            EXPECT_FALSE(name.intersects(plot.laneRect(lane))) << label << " over " << lane;
        // Fewer background pixels than the area holds means that something is painted there.
        EXPECT_LT(pixelsIn(image, name, window), name.width() * name.height()) << "no name";
        EXPECT_EQ(pixelsIn(image, name, FirstTrace), 0) << label;
    }
    const QRect inside = plot.laneRect(0).adjusted(1, 1, -1, -1);
    // Proves that the trace really fills the lane up to its border, without which finding no trace
    // in the names would say little.
    EXPECT_EQ(pixelsIn(image, inside, FirstTrace), inside.width() * inside.height());
}

// Ways to look back and to follow again.
enum class Gesture {
    Wheel,
    Drag,
    DoubleClick,
    ClickOnNotice,
    WheelOutPastAll,
    DragToTheEnd,
    NewRecordsReplaceTheOld
};

struct FollowCase {
    const char* name;
    // The first gesture must stop the plot from following, the second must make it follow again.
    Gesture lookBack, followAgain;
};

void PrintTo(const FollowCase& c, std::ostream* os) {
    *os << c.name;
}

// Turns a gesture into events at the centre of lane 1, away from the names and the notice, except
// where the notice itself is the target.
class PlotFollowTest : public PlotViewTest, public testing::WithParamInterface<FollowCase> {
  protected:
    void perform(Gesture gesture) {
        const QPoint middle = plot.laneRect(1).center();
        switch (gesture) {
        case Gesture::Wheel:
            wheel(middle, 120 * 3);
            break;
        case Gesture::Drag:
        case Gesture::DragToTheEnd: {
            // A drag to the right goes back to older records. To the left, a full lane width moves
            // by the whole span, about 5120 records after three notches in, which is more than the
            // distance left to the newest.
            const int dx = gesture == Gesture::Drag ? 50 : -plot.laneRect(1).width();
            mouse(QEvent::MouseButtonPress, middle, Qt::LeftButton, Qt::LeftButton);
            mouse(QEvent::MouseMove, middle + QPoint(dx, 0), Qt::NoButton, Qt::LeftButton);
            mouse(QEvent::MouseButtonRelease, middle + QPoint(dx, 0), Qt::LeftButton, Qt::NoButton);
            break;
        }
        case Gesture::DoubleClick:
            mouse(QEvent::MouseButtonDblClick, middle, Qt::LeftButton, Qt::LeftButton);
            break;
        case Gesture::ClickOnNotice: {
            // The rectangle is empty while the plot follows, so this gesture needs a plot that
            // looks back.
            const QPoint at = plot.followNoticeRect().center();
            mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
            break;
        }
        case Gesture::WheelOutPastAll:
            wheel(middle, -120 * 20);
            break;
        case Gesture::NewRecordsReplaceTheOld:
            // The plot is told of the replacement while the store is empty, and of the new records
            // once they are in, so it never works from positions in the old set.
            store.clear();
            plot.recordsReplaced();
            for (int i = 0; i < 100; ++i)
                store.append(lineWith("10"));
            plot.recordsAppended();
            break;
        }
    }
};

// Compares pictures from before, during and after looking back, in the same rectangle, so the
// notice is judged by what is painted as well as by what the plot reports.
TEST_P(PlotFollowTest, ANoticeShowsWhileThePlotDoesNotFollowTheNewestRecords) {
    const FollowCase& c = GetParam();
    fill(10'000, 5'000);
    const QColor notice = plot.palette().color(QPalette::Highlight);
    EXPECT_TRUE(plot.followNoticeRect().isEmpty());
    const QImage following = plot.grab().toImage();

    perform(Gesture::Wheel); // the newest records go out of sight
    // Each case zooms in first, as a view of all the records leaves nothing to pan to; a case that
    // looks back by the wheel is then done.
    if (c.lookBack != Gesture::Wheel) perform(c.lookBack);
    ASSERT_FALSE(plot.isFollowing());
    // Kept for the last check, because the plot reports an empty rectangle once it follows again.
    const QRect shown = plot.followNoticeRect();
    ASSERT_FALSE(shown.isEmpty());
    // The notice shares the strip of the first lane's name, above the lane, and so hides no data.
    EXPECT_TRUE(plot.laneLabelRect(0).contains(shown));
    for (int lane = 0; lane < ValueCount; ++lane)
        EXPECT_FALSE(shown.intersects(plot.laneRect(lane))) << lane;
    EXPECT_EQ(pixelsIn(following, shown, notice), 0);
    // More than half the area must have the highlight colour; the rest is left for the notice's
    // text.
    EXPECT_GT(pixelsIn(plot.grab().toImage(), shown, notice), shown.width() * shown.height() / 2);

    perform(c.followAgain);
    EXPECT_TRUE(plot.isFollowing());
    EXPECT_TRUE(plot.followNoticeRect().isEmpty());
    EXPECT_EQ(pixelsIn(plot.grab().toImage(), shown, notice), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlotFollowTest,
    testing::Values(FollowCase{"ZoomedThenDoubleClicked", Gesture::Wheel, Gesture::DoubleClick},
                    FollowCase{"PannedThenTheNoticeClicked", Gesture::Drag, Gesture::ClickOnNotice},
                    FollowCase{"ZoomedThenZoomedOutPastAll", Gesture::Wheel,
                               Gesture::WheelOutPastAll},
                    FollowCase{"PannedThenDraggedToTheEnd", Gesture::Drag, Gesture::DragToTheEnd},
                    FollowCase{"ZoomedThenTheRecordsReplaced", Gesture::Wheel,
                               Gesture::NewRecordsReplaceTheOld}),
    [](const testing::TestParamInfo<FollowCase>& row) { return std::string(row.param.name); });

class PlotExportTest : public PlotViewTest, public testing::WithParamInterface<const char*> {
  protected:
    struct Picture {
        QByteArray file;
        QImage pixels; // at the plot's size
    };
    // Writes the plot to a file and reads it back both as bytes, for exact comparison, and as
    // pixels, for looking at colours. The parameter is the file's suffix, which selects the
    // format.
    Picture exported(const char* name) {
        const QString path = dir.filePath(QLatin1String(name) + '.' + GetParam());
        plot.writeImage(path);
        Picture picture;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        picture.file = file.readAll();
        picture.pixels = QImage(plot.size(), QImage::Format_RGB32);
        // An SVG is painted on top of this, so what it leaves bare becomes white instead of
        // undefined. Loading a PNG replaces the whole image.
        picture.pixels.fill(Qt::white);
        if (path.endsWith(".svg")) {
            QSvgRenderer svg(picture.file);
            EXPECT_TRUE(svg.isValid());
            // The painter ends with this block, before the picture is returned.
            QPainter painter(&picture.pixels);
            svg.render(&painter);
        } else {
            EXPECT_TRUE(picture.pixels.loadFromData(picture.file));
        }
        return picture;
    }
    QTemporaryDir dir;
};

// The hover line and the notice are the screen's; a picture holds the data alone.
TEST_P(PlotExportTest, APictureHasNoHoverLineNorNoticeWhateverTheScreenShows) {
    fill(10'000, 5'000);
    wheel(over(5'000), 120 * 3);
    ASSERT_FALSE(plot.isFollowing());
    // Taken before the pointer moves over the plot, as the reference for the export made while
    // hovering.
    const Picture untouched = exported("untouched");
    const QRect notice = plot.followNoticeRect();
    const QColor highlight = plot.palette().color(QPalette::Highlight);
    EXPECT_EQ(pixelsIn(untouched.pixels, notice, highlight), 0);

    const QPoint at = over(5'000, 1);
    mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    const std::optional<std::size_t> hovered = plot.recordAt(at);
    ASSERT_TRUE(hovered);
    // Taken from the record found rather than from the pointer, since the two may differ when
    // several records share a column.
    const int x = over(*hovered).x();
    // The first two traces have grey levels of about 88 and 101, well above 50, so they can't be
    // mistaken for the hover line.
    const auto dark = [](const QColor& color) { return qGray(color.rgb()) < 50; };
    const QImage screen = plot.grab().toImage();
    for (int lane = 0; lane < ValueCount; ++lane) {
        const QRect r = plot.laneRect(lane);
        EXPECT_TRUE(laneColumnHas(screen, r, x - 1, dark) || laneColumnHas(screen, r, x, dark) ||
                    laneColumnHas(screen, r, x + 1, dark))
            << "no hover line in lane " << lane;
    }
    // The screen must really show both extras, or an export without them would prove nothing.
    ASSERT_GT(pixelsIn(screen, notice, highlight), 0);

    const Picture hovering = exported("hovering");
    // Equal bytes rule out any trace of the pointer or the notice, in either format.
    EXPECT_TRUE(hovering.file == untouched.file);
    // The trace must be intact in the very column where the screen has the hover line. Its blue
    // exceeds its red by 160, and still by 80 when blended half with white.
    EXPECT_TRUE(laneColumnHas(hovering.pixels, plot.laneRect(0), x, [](const QColor& color) {
        return color.blue() > color.red() + 60; // the first trace, smoothed or not
    }));
}

INSTANTIATE_TEST_SUITE_P(Formats, PlotExportTest, testing::Values("png", "svg"),
                         [](const testing::TestParamInfo<const char*>& row) {
                             return std::string(row.param);
                         });

} // namespace

namespace {

// Each key is compared with the view before it, so the order matters: zoom in, pan, follow, zoom
// out.
TEST_F(PlotViewTest, TheKeysZoomPanAndFollowAsTheWheelAndTheMouseDo) {
    fill(10'000, 5'000);
    // Strong focus lets the plot take the keyboard by Tab as well as by a click; without focus it
    // would get no keys.
    EXPECT_EQ(plot.focusPolicy(), Qt::StrongFocus);
    ASSERT_TRUE(plot.isFollowing());
    const AxisView all = plot.axisView();
    QTest::keyClick(&plot, Qt::Key_Plus);
    const AxisView in = plot.axisView();
    // One press equals one wheel notch: 10,000 records become 8000. The tolerance is a single
    // record.
    EXPECT_NEAR(in.hi - in.lo, (all.hi - all.lo) * 0.8, 1.0);
    EXPECT_NEAR((in.lo + in.hi) / 2, (all.lo + all.hi) / 2, 1.0) << "about the middle";
    EXPECT_FALSE(plot.isFollowing());
    QTest::keyClick(&plot, Qt::Key_Left);
    const AxisView left = plot.axisView();
    // An arrow key pans by an eighth of the span, here 1000 of 8000 records, which just reaches
    // the first record.
    EXPECT_NEAR(left.lo, in.lo - (in.hi - in.lo) / 8, 1.0);
    QTest::keyClick(&plot, Qt::Key_End);
    EXPECT_TRUE(plot.isFollowing());
    QTest::keyClick(&plot, Qt::Key_Minus);
    // Zooming out undoes the step in: 8000 / 0.8 is the full 10,000 again.
    EXPECT_NEAR(plot.axisView().hi - plot.axisView().lo, all.hi - all.lo, 1.0);
}

} // namespace
