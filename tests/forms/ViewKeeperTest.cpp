// How the user left a kind of window comes back with the next window of that kind, as after a
// restart of the program: list options, plot and its lanes, statistics, filter and find texts,
// size and docks.

#include "forms/DialogFolders.h"
#include "forms/FilterBar.h"
#include "forms/FindBar.h"
#include "forms/PlotDock.h"
#include "forms/PlotView.h"
#include "forms/RecordFileWindow.h"
#include "forms/RecordsPane.h"
#include "forms/StationWindow.h"
#include "forms/StatsPanel.h"

#include "FormFixture.h"
#include "WindowKinds.h"

#include <QSettings>

#include <functional>
#include <memory>

using namespace testsupport;

namespace {

// The test calls make twice on one folder. The second window shares no object with the first, so
// what it knows of the earlier view must come from the settings.
struct KindCase {
    const char* name;
    std::function<std::unique_ptr<QMainWindow>(const QString& programFolder)> make;
};

// GoogleTest finds this by the argument's type and uses it to print the parameter. Without it a
// failure would show the raw bytes of the struct.
void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.name;
}

// Serves both TEST_P and TEST_F. A TEST_F runs once and has no parameter, so it must not call
// GetParam().
class KeptView : public FormFixture, public testing::WithParamInterface<KindCase> {
  protected:
    // Goes by object name because the kinds of window are known here only as QMainWindow.
    static RecordsPane* paneOf(QMainWindow& w) {
        return w.findChild<RecordsPane*>(QStringLiteral("recordsPane"));
    }
};

TEST_P(KeptView, ComesBackWithTheNextWindowOfItsKind) {
    QSize left;
    {
        const std::unique_ptr<QMainWindow> first = GetParam().make(dir.path());
        RecordsPane* pane = paneOf(*first);
        // The actions below are toggles. They switch things on only if the window starts plain; a
        // view left over from elsewhere would be switched off instead.
        EXPECT_FALSE(pane->isFiltered()) << "a first window starts plain";
        EXPECT_FALSE(pane->plotAction()->isChecked());
        first->show();
        pane->fullLinesAction()->trigger();
        pane->arrivalTimesAction()->trigger();
        pane->plotAction()->trigger();
        pane->statsAction()->trigger();
        // Only lane 1 gets a range. Lane 0 is left alone, so the next window must bring back the
        // absence of a range as well.
        pane->plotView()->setLaneRange(1, std::make_pair(-2.5, 40.0));
        ASSERT_TRUE(pane->setFilter(QStringLiteral("v1 > 5 and not ERR"), true));
        pane->findBar()->setText(QStringLiteral("12.34"));
        first->addDockWidget(Qt::LeftDockWidgetArea,
                             first->findChild<PlotDock*>(QStringLiteral("plotDock")));
        // Away from the size a new window takes by itself, or the size check at the end would pass
        // with nothing kept.
        first->resize(first->size() + QSize(60, 40));
        // Lets the dock's move and the new size settle, so that the size noted is the one the
        // window closes with.
        spin(20);
        left = first->size();
        first->close();
    }
    const std::unique_ptr<QMainWindow> next = GetParam().make(dir.path());
    RecordsPane* pane = paneOf(*next);
    next->show();
    spin(20);
    EXPECT_TRUE(pane->fullLinesAction()->isChecked());
    // The action's tick and the list's own state are checked apart, since a restored tick alone
    // would not change what the list shows.
    EXPECT_TRUE(pane->list().showsFullLines());
    EXPECT_TRUE(pane->list().showsArrivalTimes());
    EXPECT_TRUE(pane->isPlotShown());
    EXPECT_TRUE(next->findChild<StatsPanel*>(QStringLiteral("statsDock"))->isVisible());
    EXPECT_EQ(pane->plotView()->laneRange(1), std::make_optional(std::make_pair(-2.5, 40.0)));
    EXPECT_EQ(pane->plotView()->laneRange(0), std::nullopt);
    EXPECT_TRUE(pane->isFiltered());
    EXPECT_EQ(pane->filterBar()->expression(), "v1 > 5 and not ERR");
    EXPECT_TRUE(pane->filterBar()->matchCase());
    EXPECT_EQ(pane->findBar()->text(), "12.34");
    EXPECT_EQ(next->size(), left);
    EXPECT_EQ(next->dockWidgetArea(next->findChild<PlotDock*>(QStringLiteral("plotDock"))),
              Qt::LeftDockWidgetArea);
}

INSTANTIATE_TEST_SUITE_P(EachKind, KeptView,
                         testing::Values(KindCase{"Live", liveWindow},
                                         KindCase{"OpenedFile", fileWindow},
                                         KindCase{"Station", stationWindow}),
                         [](const testing::TestParamInfo<KindCase>& p) {
                             return std::string(p.param.name);
                         });

TEST_F(KeptView, AKindKeepsItsOwnAndAHandEditedRangeIsLeftOut) {
    {
        RecordFileWindow file;
        file.show();
        paneOf(file)->plotAction()->trigger();
        file.close();
    }
    // Made after the file window has kept its plot as shown, so a view shared between the kinds
    // would show up here.
    StationWindow station(BrokerSettings{}, "lab1");
    EXPECT_FALSE(paneOf(station)->isPlotShown()) << "the file window's view is its own";

    // The unnamed QSettings writes the file when it is destroyed at the end of the statement,
    // before the next window reads it. One of the two bounds is not a number.
    QSettings(DialogFolders::programSettingsFile(), QSettings::IniFormat)
        .setValue(QStringLiteral("FileView/LaneRange1"), QStringLiteral("5 nan"));
    RecordFileWindow again;
    // The bad range must not cost the rest of the kept view: the plot is still shown.
    EXPECT_TRUE(paneOf(again)->isPlotShown());
    EXPECT_EQ(paneOf(again)->plotView()->laneRange(0), std::nullopt);
}

} // namespace
