/*
 * Runs the find bar from the keyboard and checks what it reports. The window tests write frames to
 * the serial line, wait until they are records, then send keys to whichever widget has the focus
 * and read back the status label and the view's selection. Counting goes on beside the keys, so a
 * total is waited for, while the result of a step to a match is checked at once. The last test
 * does without the window: it puts a bar over a hand-filled store and listens to its signal.
 */
#include "forms/FindBar.h"
#include "FormFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

using namespace testsupport;

namespace {

class FindWindow : public FormFixture {
  protected:
    // press() and type() look up the focus widget, which is null while no window of the program is
    // active, so a test calls this before it sends a key. A failed ASSERT here leaves this helper,
    // not the test that called it.
    void startActive() {
        start();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // Keys go where the user's focus is.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    void type(const QString& text) const { QTest::keyClicks(QApplication::focusWidget(), text); }
    QWidget* bar() const { return child<QWidget>("findBar"); }
    QString status() const { return label("findStatus"); }
    // Gives false when the wait runs out, so callers print the status they found instead.
    bool statusBecomes(const QString& text) const {
        return waitFor([&] { return status() == text; });
    }
};

// Records 8, 9 and 10 hold the matches "0.0104", "0.0117" and "0.0130".
TEST_F(FindWindow, KeysOpenTheBarAndWalkTheMatchesAroundBothWays) {
    startActive();
    sendFrames(1, 10);
    ASSERT_TRUE(waitForRecords(10));
    EXPECT_FALSE(bar()->isVisible());

    press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(bar()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), child<QLineEdit>("findText"));
    QTest::mouseClick(child<QCheckBox>("findRegex"), Qt::LeftButton);
    // The click may have moved the focus to the check box, and type() would then send the pattern
    // there.
    child<QLineEdit>("findText")->setFocus();
    type("0\\.01\\d\\d");
    ASSERT_TRUE(statusBecomes("3 matches")) << status().toStdString();

    press(Qt::Key_Return);
    EXPECT_EQ(view()->selectedText(), "0.0104");
    EXPECT_EQ(status(), "1 of 3");
    press(Qt::Key_F3);
    EXPECT_EQ(view()->selectedText(), "0.0117");
    EXPECT_EQ(status(), "2 of 3");
    press(Qt::Key_F3);
    EXPECT_EQ(view()->selectedText(), "0.0130");
    // The third match is the last one, so this step goes around to the first.
    press(Qt::Key_F3);
    EXPECT_EQ(view()->selectedText(), "0.0104");
    EXPECT_EQ(status(), "1 of 3");
    press(Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(view()->selectedText(), "0.0130");
    EXPECT_EQ(status(), "3 of 3");

    press(Qt::Key_Escape);
    EXPECT_FALSE(bar()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), view());
    press(Qt::Key_F3); // a closed bar takes no keys
    EXPECT_EQ(view()->selectedText(), "0.0130");

    press(Qt::Key_F, Qt::ControlModifier); // the old text is selected: typing replaces it
    type("(");
    // An unclosed group cannot be compiled; the status shows the reason in place of a count, and
    // Return then leaves the old selection alone.
    EXPECT_TRUE(status().startsWith("Bad regular expression: ")) << status().toStdString();
    EXPECT_TRUE(status().contains("missing closing parenthesis")) << status().toStdString();
    press(Qt::Key_Return);
    EXPECT_EQ(view()->selectedText(), "0.0130");
}

TEST_F(FindWindow, CountsWhatTheListShowsAndRecordsArrivingMeanwhile) {
    startActive();
    sendFrames(1, 10); // stamps 06/10/31/08 to 06/10/31/17
    ASSERT_TRUE(waitForRecords(10));
    press(Qt::Key_F, Qt::ControlModifier);
    type("31/1");
    ASSERT_TRUE(statusBecomes("No matches")) << status().toStdString(); // short lines

    action("fullLinesAction")->trigger(); // View Extra: the stamps show
    // Of the ten stamps, 08 and 09 do not contain "31/1"; 10 to 17 do, which makes 8. Records 11
    // and 12 bring stamps 18 and 19, hence 10 below.
    ASSERT_TRUE(statusBecomes("8 matches")) << status().toStdString();
    sendFrames(11, 2);
    ASSERT_TRUE(waitForRecords(12));
    ASSERT_TRUE(statusBecomes("10 matches")) << status().toStdString();
    press(Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(status(), "10 of 10");
    EXPECT_EQ(view()->selectedText(), "31/1");

    // The time put before a line is written with dashes and colons, so it adds no match of its own
    // and the total stays 10.
    action("arrivalTimesAction")->trigger(); // the count starts over on the new lines
    ASSERT_TRUE(statusBecomes("10 matches")) << status().toStdString();
    press(Qt::Key_Return);
    EXPECT_EQ(status(), "1 of 10");
    EXPECT_EQ(view()->selectedText(), "31/1");
}

// A search longer than a step goes on in steps; it ends at the match all the same.
TEST(FindBar, ALongSearchEndsAtTheMatch) {
    RecordStore store;
    for (int n = 0; n < 300'000; ++n)
        store.append("06/10/31/07, 1234.567, 12.3456, 45.3015");
    // The loop fills indexes 0 to 299,999, so this record has index 300,000.
    store.append("06/10/31/07, 1234.567, needle, 45.3015");
    const RecordList list(store);
    FindBar bar(list);
    std::optional<RecordFinder::Match> found;
    QObject::connect(&bar, &FindBar::matchFound, &bar, [&](std::size_t record, int s, int e) {
        found = RecordFinder::Match{record, s, e};
    });
    bar.open();
    QTest::keyClicks(bar.findChild<QLineEdit*>("findText"), "needle");
    QTest::keyClick(bar.findChild<QLineEdit*>("findText"), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return found.has_value(); }));
    EXPECT_EQ(found->record, 300'000u);
    // Positions count in the short line, without the stamp: "1234.567, " takes 10 characters, and
    // "needle" runs from 10 up to, not including, 16.
    EXPECT_EQ(found->start, 10);
    EXPECT_EQ(found->end, 16);
    // The total needs the whole list counted, which may end after the match is found, so it gets
    // its own wait.
    EXPECT_TRUE(waitFor([&] { return bar.findChild<QLabel*>("findStatus")->text() == "1 of 1"; }));
}

} // namespace
