/*
 * Tests the plot inside the main window: showing it by key, selecting a record by clicking it, and
 * clearing. Each test starts the window through the fixture, and records reach it as frames sent
 * from outside, so a test must wait for them before it looks at the plot. Restarts are played by
 * destroying the form and starting again within one test.
 */
#include "forms/PlotDock.h"
#include "forms/PlotView.h"

#include "FormFixture.h"

#include <QMouseEvent>
#include <QTest>

using namespace testsupport;

namespace {

class PlotWindow : public FormFixture {
  protected:
    PlotDock* dock() const { return child<PlotDock>("plotDock"); }
    PlotView* plot() const { return child<PlotView>("plotView"); }
    // The key press is meant for a shortcut, which Qt delivers only in an active window, so
    // activation is awaited first.
    void pressF9() {
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        QTest::keyClick(form.get(), Qt::Key_F9);
    }
};

TEST_F(PlotWindow, F9ShowsThePlotUnderTheListAndTheChoiceIsKept) {
    start();
    EXPECT_TRUE(dock()->isHidden());
    EXPECT_FALSE(action("plotAction")->isChecked());
    pressF9();
    EXPECT_TRUE(dock()->isVisible());
    EXPECT_TRUE(action("plotAction")->isChecked());
    EXPECT_EQ(form->dockWidgetArea(dock()), Qt::BottomDockWidgetArea);

    // The old window must be gone before the next one starts, so that its choice is stored by
    // then.
    form.reset();
    start(); // the next start shows it again
    EXPECT_TRUE(dock()->isVisible());
    EXPECT_TRUE(action("plotAction")->isChecked());
    pressF9();
    EXPECT_TRUE(dock()->isHidden());

    form.reset();
    start();
    EXPECT_TRUE(dock()->isHidden());
    EXPECT_FALSE(action("plotAction")->isChecked());
}

TEST_F(PlotWindow, AClickOnThePlotSelectsThatRecordInTheListAndScrollsToIt) {
    start();
    action("plotAction")->trigger();
    form->resize(800, 700);
    // Sends 400 records in four lots and waits for each, so that no lot is written before the last
    // one is read.
    for (unsigned n = 0; n < 400; n += 100) { // a pseudo-terminal holds a few kB
        sendFrames(n + 1, 100);
        ASSERT_TRUE(waitForRecords(n + 100));
    }
    ASSERT_TRUE(waitFor([&] { return view()->showsLastRecord() && !view()->newsPending(); }));

    // Records arrived in bursts: the time axis shows them in clusters. The first one from
    // the left.
    const QRect lane = plot()->laneRect(1);
    QPoint at(lane.left(), lane.center().y() + 3);
    std::optional<std::size_t> record;
    // The step to the right also runs after the pixel that hits a record, so the point ends one
    // too far and is moved back below.
    for (; !record && at.x() < lane.right(); at.rx() += 1)
        record = plot()->recordAt(at);
    at.rx() -= 1;
    ASSERT_TRUE(record);
    // The leftmost cluster is the first lot of 100, far enough from the end that selecting in it
    // has to scroll the list.
    ASSERT_LT(*record, 100u);
    QTest::mouseClick(plot(), Qt::LeftButton, {}, at);

    EXPECT_EQ(view()->selectedText().toStdString(),
              form->recordsPane().list().visibleLine(*record));
    EXPECT_LE(view()->topRecord(), *record);
    EXPECT_FALSE(view()->showsLastRecord());
    EXPECT_TRUE(plot()->describe(*record).startsWith(
        QStringLiteral("Record %1\nArrived ").arg(*record + 1)));
}

TEST_F(PlotWindow, ClearEmptiesThePlotToo) {
    start();
    action("plotAction")->trigger();
    sendFrames(1, 50);
    ASSERT_TRUE(waitForRecords(50));
    // Queued beforehand, because the question is asked while the action runs.
    dialogs->answers = {QMessageBox::Yes};
    action("clearAction")->trigger();
    sendFrames(100, 3);
    ASSERT_TRUE(waitForRecords(3));
    ASSERT_TRUE(waitFor([&] { return !view()->newsPending(); }));
    // Only the new records are under the pointer anywhere.
    const QRect lane = plot()->laneRect(0);
    int found = 0;
    for (int x = lane.left(); x <= lane.right(); ++x)
        if (const auto r = plot()->recordAt(QPoint(x, lane.center().y()))) {
            EXPECT_LT(*r, 3u);
            ++found;
        }
    // Without a hit the loop above would have checked nothing.
    EXPECT_GT(found, 0);
}

} // namespace
