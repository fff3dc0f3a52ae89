#include "forms/PlotView.h"
#include "store/RecordStore.h"

#include "ScriptedDialogs.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <string>

using testsupport::ScriptedDialogsScope;

namespace {

std::string lineWith(const std::string& first) {
    return "06/10/31/07, " + first + ", 12.3456, 45.3015";
}

// A plot of `records` untimed records (a record-number axis), the first value flat at 10 but
// for a spike of 500 at record `spike`.
class PlotViewTest : public testing::Test {
  protected:
    void fill(std::size_t records, std::size_t spike) {
        for (std::size_t i = 0; i < records; ++i)
            store.append(lineWith(i == spike ? "500" : "10"));
        plot.setStore(&store);
        plot.resize(800, 420);
        plot.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
    }
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, plot.mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&plot, &e);
    }
    void wheel(QPoint at, int angle) {
        QWheelEvent e(at, plot.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&plot, &e);
    }
    // The point over the middle of record r in lane `lane`, near its top.
    QPoint over(std::size_t r, int lane = 0) const {
        const AxisView view = plot.axisView();
        const QRect lr = plot.laneRect(lane);
        return {lr.left() + static_cast<int>(view.pixelOf(static_cast<double>(r) + 0.5)),
                lr.top() + 5};
    }
    QAction* menuAction(const char* name) const {
        return plot.contextMenu()->findChild<QAction*>(QLatin1String(name));
    }
    void openMenuOver(int lane) {
        const QPoint at = plot.laneRect(lane).center();
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, plot.mapToGlobal(at));
        QCoreApplication::sendEvent(&plot, &e);
        plot.contextMenu()->hide();
    }

    ScriptedDialogsScope dialogs;
    RecordStore store;
    PlotView plot;
};

TEST_F(PlotViewTest, ASpikeAmongManyRecordsShowsInItsColumn) {
    fill(1'000'000, 612'345);
    const QImage image = plot.grab().toImage();
    const QRect lane = plot.laneRect(0);
    const int spikeX = over(612'345).x();
    // The trace reaches the lane's top band only at the spike's column.
    const auto topBandHasTrace = [&](int x) {
        for (int y = lane.top() + 1; y < lane.top() + lane.height() / 10; ++y)
            if (image.pixelColor(x, y) == QColor(0x1f, 0x5f, 0xbf)) return true;
        return false;
    };
    EXPECT_TRUE(topBandHasTrace(spikeX) || topBandHasTrace(spikeX - 1) ||
                topBandHasTrace(spikeX + 1));
    for (int x = lane.left() + 1; x < lane.right() - 1; ++x)
        if (std::abs(x - spikeX) > 1) {
            EXPECT_FALSE(topBandHasTrace(x)) << "column " << x;
        }
}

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
    for (std::size_t record : {100u, 390u, 610u, 900u})
        EXPECT_TRUE(traceIn(0, first, record)) << record;
    for (std::size_t record : {410u, 500u, 590u}) {
        EXPECT_FALSE(traceIn(0, first, record)) << record;
        EXPECT_TRUE(traceIn(1, second, record)) << record;
    }
}

TEST_F(PlotViewTest, HoverTellsTheRecordUnderThePointer) {
    fill(100'000, 61'234);
    mouse(QEvent::MouseMove, over(61'234), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(plot.recordAt(over(61'234)), 61'234u);
    EXPECT_EQ(QToolTip::text(), "Record 61235\nValue 1: 500\nValue 2: 12.3456\nValue 3: 45.3015");
    mouse(QEvent::MouseMove, QPoint(2, 2), Qt::NoButton, Qt::NoButton); // outside the lanes
    EXPECT_FALSE(plot.recordAt(QPoint(2, 2)));
}

TEST_F(PlotViewTest, AClickReportsTheRecordAndADragPansWithoutOne) {
    fill(1'000, 400);
    QSignalSpy clicked(&plot, &PlotView::recordClicked);
    mouse(QEvent::MouseButtonPress, over(400), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, over(400), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).value<std::size_t>(), 400u);
    EXPECT_TRUE(plot.isFollowing());

    wheel(over(400), 120 * 5); // in: now the newest records are out of sight
    const AxisView zoomed = plot.axisView();
    const QPoint from = over(400);
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, from + QPoint(100, 0), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, from + QPoint(100, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(clicked.count(), 1);
    const AxisView panned = plot.axisView();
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
    EXPECT_NEAR(zoomed.hi - zoomed.lo, 10'000 * 0.512, 1e-6);
    EXPECT_EQ(plot.recordAt(at), 2'500u); // what was under the pointer stays there

    for (int i = 0; i < 500; ++i) // records arriving do not move a view that looks back
        store.append(lineWith("10"));
    plot.recordsAppended();
    EXPECT_DOUBLE_EQ(plot.axisView().lo, zoomed.lo);

    mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(plot.isFollowing());
    EXPECT_DOUBLE_EQ(plot.axisView().hi, 10'500);
    EXPECT_NEAR(plot.axisView().hi - plot.axisView().lo, 10'000 * 0.512, 1e-6); // zoom kept
    store.append(lineWith("10"));
    plot.recordsAppended();
    EXPECT_DOUBLE_EQ(plot.axisView().hi, 10'501);

    wheel(at, -120 * 10); // out past everything: all records again
    EXPECT_TRUE(plot.isFollowing());
    EXPECT_DOUBLE_EQ(plot.axisView().lo, 0);
}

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
    EXPECT_FALSE(plot.laneRange(0));

    QString error;
    dialogs->onModal = [&](QDialog& d) {
        d.findChild<QLineEdit*>("minimumEdit")->setText("7");
        d.findChild<QLineEdit*>("maximumEdit")->setText("7");
        d.accept();
        error = d.findChild<QLabel*>("rangeError")->text();
    };
    menuAction("fixedRangeAction")->trigger();
    EXPECT_EQ(error, "The minimum must be below the maximum.");
    EXPECT_EQ(plot.laneRange(1), PlotView::Range(std::make_pair(-5.0, 100.0)));

    openMenuOver(1);
    EXPECT_FALSE(menuAction("autoRangeAction")->isChecked());
    menuAction("autoRangeAction")->trigger();
    EXPECT_FALSE(plot.laneRange(1));
}

TEST_F(PlotViewTest, ExportWritesWhatIsShownAsPngOrSvg) {
    fill(10'000, 5'000);
    QTemporaryDir dir;
    dialogs->saveNames = {dir.filePath("plot"), dir.filePath("plot.svg")};
    menuAction("exportPngAction")->trigger();
    const QImage png(dir.filePath("plot.png")); // the suffix was added
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), plot.size());
    EXPECT_EQ(png, plot.grab().toImage().convertToFormat(png.format()));

    menuAction("exportSvgAction")->trigger();
    QSvgRenderer svg(dir.filePath("plot.svg"));
    ASSERT_TRUE(svg.isValid());
    EXPECT_EQ(svg.viewBox(), plot.rect());

    dialogs->saveNames = {dir.filePath("missing/plot.png")};
    menuAction("exportPngAction")->trigger();
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_TRUE(dialogs->messages[0].text.startsWith("Cannot export the plot to"));
}

} // namespace
