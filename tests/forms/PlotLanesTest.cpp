// What the plot's lanes say in a window: labels on every axis at any window size, and the names
// the user gives the lanes, kept across a restart in each kind of window.

#include "forms/PlotView.h"
#include "forms/RecordsPane.h"

#include "EnvironmentScope.h"
#include "FormFixture.h"
#include "WindowKinds.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QInputDialog>
#include <QMenu>
#include <QMouseEvent>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

using namespace testsupport;

namespace {

// The i-th of a run of records: its line and arrival time (0: none).
struct RecordsCase {
    // Becomes the first part of the test's name, so it may hold only letters, digits and
    // underscores and must differ from the other rows' names.
    const char* name;
    int count;
    std::function<std::string(int i)> values; // the line's three values
    std::int64_t stepMs;                      // between arrivals; 0: no arrival times
};

// GoogleTest finds this overload through the argument's namespace and prints the row by its name;
// without it a failure would show the struct as raw bytes.
void PrintTo(const RecordsCase& c, std::ostream* os) {
    *os << c.name;
}

// axesCaseName uses the enumerator's position as an index into its table of names, so the two must
// keep the same order.
enum class WindowSize { Smallest, AsStarted, Large };

class PlotAxesInAWindow : public FormFixture,
                          public testing::WithParamInterface<std::tuple<RecordsCase, WindowSize>> {
};

// Feeds the records through the pane, sizes the window, paints once and then checks the labels the
// plot reports for that paint. Geometry is compared in the plot's own coordinates.
TEST_P(PlotAxesInAWindow, EveryLaneAndTheTimeAxisShowTwoOrMoreLabelsThatNeverOverlap) {
    const auto& [c, size] = GetParam();
    start();
    auto* plot = child<PlotView>("plotView");
    auto* pane = form->findChild<RecordsPane*>();
    pane->setPlotShown(true);
    // With a step, record i arrives i steps after the first: at 100 ms, record 2 comes 200 ms
    // after record 0. A step of 0 passes 0 for each record, which means no arrival time.
    for (int i = 0; i < c.count; ++i)
        pane->recordArrived(c.stepMs ? 1'797'413'400'123 + i * c.stepMs : 0,
                            "06/10/31/07, " + c.values(i));
    pane->batchEnded();
    if (size == WindowSize::Smallest) form->resize(1, 1); // as small as it lets itself be
    if (size == WindowSize::Large) form->resize(1600, 1000);
    spin(50);
    ASSERT_TRUE(plot->isVisible());
    // Must come after the resize and before the labels are read, so that they belong to the size
    // under test.
    plot->grab(); // paints

    // Collects labels across the lanes and the time axis, so that a label is also checked against
    // those of the axes before it.
    std::vector<QRect> all;
    // Lane -1 stands for the shared horizontal axis; the lanes proper count from 0.
    for (int lane = -1; lane < ValueCount; ++lane) {
        const auto& labels = plot->axisLabels(lane);
        EXPECT_GE(labels.size(), 2u)
            << "lane " << lane << " at " << plot->width() << "x" << plot->height();
        // Begins empty for each axis: two lanes may both show "0", but one axis showing a text
        // twice would have labels too coarse to tell its ticks apart.
        std::set<QString> texts;
        for (const PlotView::AxisLabel& label : labels) {
            EXPECT_TRUE(texts.insert(label.text).second) << "twice: " << label.text.toStdString();
            EXPECT_TRUE(plot->rect().contains(label.rect)) << label.text.toStdString();
            // Runs before the label joins the list, as a rectangle would otherwise be found to
            // overlap itself.
            for (const QRect& other : all)
                EXPECT_FALSE(label.rect.intersects(other))
                    << label.text.toStdString() << " overlaps";
            all.push_back(label.rect);
            if (lane >= 0) { // beside its lane
                const QRect r = plot->laneRect(lane);
                // The label is taken to be centred on its tick: with a top of 100 and a height of
                // 15 the tick is at 107. The text may reach past the lane's edge, but the tick may
                // not.
                const int tickY = label.rect.top() + label.rect.height() / 2;
                EXPECT_GE(tickY, r.top()) << label.text.toStdString();
                EXPECT_LE(tickY, r.bottom()) << label.text.toStdString();
                EXPECT_LT(label.rect.right(), r.left()) << label.text.toStdString();
            }
        }
    }
}

// Joins the row's name and the size, as in "OneRecord_Large". The combinations need distinct
// names, which the pair guarantees while the row names differ.
std::string axesCaseName(const testing::TestParamInfo<std::tuple<RecordsCase, WindowSize>>& p) {
    const char* const sizes[] = {"Smallest", "AsStarted", "Large"};
    return std::string(std::get<0>(p.param).name) + "_" +
           sizes[static_cast<int>(std::get<1>(p.param))];
}

// Pairs each of the five runs of records with each of the three sizes, giving fifteen tests.
INSTANTIATE_TEST_SUITE_P(
    RecordsAndSizes, PlotAxesInAWindow,
    testing::Combine(
        testing::Values(RecordsCase{"ThreeLanesByRecordNumber", 300,
                                    [](int i) {
                                        // std::to_string writes a double with six decimals, so
                                        // record 1 reads "1000.500000, 0.010000, -1".
                                        return std::to_string(1000 + i / 2.0) + ", " +
                                               std::to_string((i % 17) * 0.01) + ", " +
                                               std::to_string(-i);
                                    },
                                    0},
                        RecordsCase{"TwoLanesOfNumbersOneOfText", 300,
                                    [](int i) {
                                        // The third value is never a number here, yet its lane is
                                        // held to the same minimum of two labels as the others.
                                        return std::to_string(20 + i % 7) + ", " +
                                               std::to_string(0.5 + i * 1e-4) + ", noise";
                                    },
                                    100},
                        RecordsCase{"FlatLanesOverTime", 50,
                                    [](int) { return std::string("10, 0, -3.5"); }, 1000},
                        RecordsCase{"OneRecord", 1,
                                    [](int) { return std::string("1234.567, 12.3456, 45.3"); },
                                    100},
                        RecordsCase{"LargeAndTinyValues", 200,
                                    [](int i) {
                                        // The largest first value, 1234567890 + 199000, still fits
                                        // a 32-bit int. The second steps by 0.000001, the smallest
                                        // difference that std::to_string's six decimals can carry.
                                        return std::to_string(1234567890 + i * 1000) + ", " +
                                               std::to_string(0.000012 + (i % 3) * 0.000001) +
                                               ", " + std::to_string(-98765.4321 - i);
                                    },
                                    5}),
        testing::Values(WindowSize::Smallest, WindowSize::AsStarted, WindowSize::Large)),
    axesCaseName);

// --- names ---------------------------------------------------------------------------------

enum class Naming { FromTheMenu, DoubleClickOnTheLanesName };

struct NameCase {
    const char* name;
    // May return null, which open() passes on and the test turns into a failure.
    std::function<std::unique_ptr<QMainWindow>(const QString& folder)> make;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class LaneNamesInAWindow : public FormFixture, public testing::WithParamInterface<NameCase> {
  protected:
    // The setting is made after the base class's set-up and before a window is built, since the
    // windows are to read their choices from this folder.
    void SetUp() override {
        FormFixture::SetUp();
        // A window without a line of its own keeps its choices in the user's settings.
        config.emplace("XDG_CONFIG_HOME", path("config").toLocal8Bit());
    }

    // The window anew, as after a restart, with its plot shown.
    PlotView* open() {
        window.reset(); // as after a restart: the old window is gone before the new one reads
        window = GetParam().make(dir.path());
        if (!window) return nullptr;
        window->findChild<RecordsPane*>()->setPlotShown(true);
        window->show();
        auto* plot = window->findChild<PlotView*>("plotView");
        // A fixed size makes the label rectangles that name() clicks on independent of the
        // window's layout.
        plot->resize(800, 420);
        return plot;
    }

    // Names lane as a user does, typing `typed` into the dialog that asks.
    void name(PlotView& plot, int lane, const QString& typed, Naming how) {
        // The handler must be in place before the event is sent, because the dialog opens and
        // closes inside that call. It refers to this call's locals, so each call installs its own.
        QString asked;
        dialogs->onModal = [&](QDialog& d) {
            // Casting to a reference throws std::bad_cast if some other dialog comes up, so a
            // wrong dialog can't pass for the right one.
            auto& input = dynamic_cast<QInputDialog&>(d);
            asked = input.labelText();
            input.setTextValue(typed);
            d.accept();
        };
        const QPoint at = plot.laneLabelRect(lane).center();
        if (how == Naming::FromTheMenu) {
            QContextMenuEvent e(QContextMenuEvent::Mouse, at, plot.mapToGlobal(at));
            QCoreApplication::sendEvent(&plot, &e);
            // The popup is closed first, and the action is then triggered directly, without
            // depending on where the menu drew its entry.
            plot.contextMenu()->hide();
            plot.contextMenu()->findChild<QAction*>("nameLaneAction")->trigger();
        } else {
            QMouseEvent e(QEvent::MouseButtonDblClick, at, plot.mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&plot, &e);
        }
        // Shows that the dialog opened and was for the intended lane: lane 1 must be asked about
        // as "Value 2". Had no dialog come up, the text would still be empty.
        EXPECT_TRUE(asked.contains(QStringLiteral("Value %1").arg(lane + 1)))
            << asked.toStdString();
    }

    // Declared before the window, so it is destroyed after it: whatever the window saves on
    // closing still goes to the test's folder.
    std::optional<EnvironmentScope> config;
    std::unique_ptr<QMainWindow> window;
};

TEST_P(LaneNamesInAWindow, ANamedLaneKeepsItsNameAcrossARestart) {
    PlotView* plot = open();
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->laneTitle(1), "Value 2");
    // The name is cleaned on the way in: outer spaces go, the line break becomes a space and the
    // escape character is dropped.
    name(*plot, 1, QStringLiteral("  Inlet\npressure\x1b "), Naming::FromTheMenu);
    EXPECT_EQ(plot->laneName(1), "Inlet pressure");
    EXPECT_EQ(plot->laneTitle(1), "Inlet pressure (Value 2)");
    // These 51 characters are cut to the first 40, which leaves "Temperature of the coolant at the
    // outlet".
    const QString tooLong = QStringLiteral("Temperature of the coolant at the outlet, in kelvin");
    name(*plot, 2, tooLong, Naming::DoubleClickOnTheLanesName);
    EXPECT_EQ(plot->laneName(2), tooLong.left(40));
    EXPECT_TRUE(plot->isFollowing()); // a double click on a name only names

    plot = open(); // a restart
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->laneName(0), "");
    EXPECT_EQ(plot->laneTitle(0), "Value 1");
    EXPECT_EQ(plot->laneName(1), "Inlet pressure");
    EXPECT_EQ(plot->laneName(2), tooLong.left(40));
    // A fixed range is added to the title beside the value's number, while the name itself stays
    // as it was.
    plot->setLaneRange(1, std::make_pair(0.0, 5.0));
    EXPECT_EQ(plot->laneTitle(1), "Inlet pressure (Value 2, fixed)");

    // A lone space is empty once trimmed, and an empty name brings back the plain title. The
    // restart below checks that the removal was stored too, and that lane 2 kept its name.
    name(*plot, 1, QStringLiteral(" "), Naming::DoubleClickOnTheLanesName); // no name again
    EXPECT_EQ(plot->laneName(1), "");
    plot = open();
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->laneName(1), "");
    EXPECT_EQ(plot->laneTitle(1), "Value 2");
    EXPECT_EQ(plot->laneName(2), tooLong.left(40));
}

INSTANTIATE_TEST_SUITE_P(Windows, LaneNamesInAWindow,
                         testing::Values(NameCase{"Live", liveWindow},
                                         NameCase{"OpenedFile", fileWindow},
                                         NameCase{"Station", stationWindow}),
                         [](const testing::TestParamInfo<NameCase>& p) {
                             return std::string(p.param.name);
                         });

} // namespace
