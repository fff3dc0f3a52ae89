// The filter as a user uses it in every kind of window: typed into the filter bar, it shows only
// the records it lets through, follows new ones as each window gets them (a pseudo-terminal, a
// growing file, a station over a real broker), and Copy, Save As and Export take what is shown.

#include "forms/FilterBar.h"
#include "forms/PlotView.h"
#include "forms/RecordFileWindow.h"
#include "forms/RecordsPane.h"
#include "forms/StationWindow.h"
#include "forms/StatsPanel.h"
#include "recording/RecordTime.h"

#include "../station/StationLab.h"
#include "FormFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// A record's first value, read here apart from the program's own reading.
double firstValueOf(const std::string& fullLine) {
    // The value lies between the first two ", " separators: "06/10/31/07, 1234.567, 12.3456" gives
    // 1234.567. With only one separator the length counted from npos runs past the end, and substr
    // stops at the line's end.
    const std::size_t from = fullLine.find(", ") + 2;
    return std::stod(fullLine.substr(from, fullLine.find(", ", from) - from));
}

// A window and how its records come: add(first, end) sends records first..end-1 its way; line(n)
// is record n's full line.
struct Subject {
    QMainWindow* window = nullptr;
    std::function<void(int first, int end)> add;
    std::function<std::string(int n)> line;
};

// Runs the same tests on each kind of window. The destructor deletes m_other in its body, so the
// window goes before the station and the lab, which are destroyed after it as members, the station
// first. For "Live" m_other stays null and the window belongs to the fixture's form.
class Filtering : public FormFixture, public testing::WithParamInterface<const char*> {
  protected:
    ~Filtering() override { delete m_other; }

    // Builds the window named by the parameter, without any records yet, and returns it with the
    // two functions that feed it and predict its lines. Call it once per test: the returned
    // functions use the fixture's members or a path copied into them, and stay usable as long as
    // the fixture lives.
    Subject subject() {
        const std::string kind = GetParam();
        if (kind == "Live") {
            start();
            return {form.get(),
                    [this](int first, int end) {
                        sendFrames(static_cast<unsigned>(first),
                                   static_cast<unsigned>(end - first));
                    },
                    [](int n) {
                        return formatRecord(
                            testframes::frameOf(testframes::payloadOf(static_cast<unsigned>(n))));
                    }};
        }
        if (kind == "OpenedFile") {
            const QString file = path("run.txt");
            const auto add = [file](int first, int end) {
                QFile f(file);
                if (!f.open(QIODevice::Append)) throw std::runtime_error("cannot write");
                std::string text;
                for (int i = first; i < end; ++i)
                    text +=
                        recordTimeText(1781000000000 + i) + "\t" + stationlab::fullLine(i) + "\r\n";
                f.write(text.data(), static_cast<qint64>(text.size()));
            };
            // Writes nothing, but opening with Append creates the empty file that the window is
            // about to open.
            add(0, 0);
            auto* window = new RecordFileWindow;
            m_other = window;
            QString error;
            if (!window->open(file, &error)) throw std::runtime_error(error.toStdString());
            window->show();
            return {window, add, &stationlab::fullLine};
        }
        m_lab = std::make_unique<stationlab::Lab>(std::vector<std::string>{"lab1"});
        m_station = std::make_unique<stationlab::Station>(*m_lab, "lab1");
        m_station->record(0, 0);
        m_station->start();
        StationFeed::Start everything;
        everything.kind = StationFeed::Start::Kind::Everything;
        m_other = StationWindow::openWindow(m_lab->viewer(), "lab1", everything);
        return {m_other, [this](int first, int end) { m_station->record(first, end); },
                &stationlab::fullLine};
    }

    static RecordsPane* paneOf(QMainWindow* w) {
        return w->findChild<RecordsPane*>(QStringLiteral("recordsPane"));
    }
    static QString shownText(QMainWindow* w) {
        return w->findChild<QLabel*>(QStringLiteral("shownLabel"))->text();
    }
    // The full lines the list shows, in order.
    static std::vector<std::string> shownLines(const RecordsPane& pane) {
        // Rows and records are numbered apart: recordAt turns a row of the filtered list into the
        // index of the stored record, and only that index may be given to fullLine.
        std::vector<std::string> lines;
        for (std::size_t r = 0; r < pane.list().count(); ++r)
            lines.emplace_back(pane.records().fullLine(pane.list().recordAt(r)));
        return lines;
    }

    QMainWindow* m_other = nullptr;
    std::unique_ptr<stationlab::Lab> m_lab;
    std::unique_ptr<stationlab::Station> m_station;
};

// Takes one window through a whole use of the filter: a broken expression, a valid one, new
// records while it is active, then copy, save, export and removal. The expected lines are worked
// out from s.line and the threshold, not from the pane, so a mistake in the filter can't hide in
// both.
TEST_P(Filtering, ShowsWhatTheExpressionLetsThroughFollowsNewRecordsAndFeedsCopySaveExport) {
    const Subject s = subject();
    RecordsPane* pane = paneOf(s.window);
    ASSERT_NE(pane, nullptr);
    // Live records are numbered from 1, the others from 0, so each index below is counted from
    // first.
    const int first = GetParam() == std::string("Live") ? 1 : 0;
    s.add(first, first + 20);
    ASSERT_TRUE(waitFor([&] { return pane->records().count() == 20; }, 10000));

    // The user types a filter that keeps the records above the tenth's first value.
    const std::string pivot = s.line(first + 9);
    const double threshold = firstValueOf(pivot);
    const std::size_t from = pivot.find(", ") + 2;
    // The number is copied as text from the record's own line, so no digit is lost and the strict
    // > leaves the tenth record itself out. In an opened file that record is number 9 and the
    // expression reads "v1 > 1009.567", which keeps 10 of the first 20.
    const QString expression = QStringLiteral("v1 > %1").arg(
        QString::fromStdString(pivot.substr(from, pivot.find(", ", from) - from)));
    pane->filterAction()->trigger();
    auto* text = s.window->findChild<QLineEdit*>(QStringLiteral("filterText"));
    ASSERT_TRUE(text->isVisible());
    // An expression that stops after the operator can't be parsed: the status label reports it and
    // the list stays as it was.
    QTest::keyClicks(text, QStringLiteral("v1 >"));
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_TRUE(
        s.window->findChild<QLabel*>(QStringLiteral("filterStatus"))->text().startsWith("Column "));
    EXPECT_EQ(pane->list().count(), 20u) << "a filter that does not parse changes nothing";
    text->clear();
    QTest::keyClicks(text, expression);
    QTest::keyClick(text, Qt::Key_Return);

    // The full lines of records first to end-1 that pass, in the order they were sent. It is
    // called again with a larger end once more records have been added.
    const auto expected = [&](int end) {
        std::vector<std::string> lines;
        for (int n = first; n < end; ++n)
            if (firstValueOf(s.line(n)) > threshold) lines.push_back(s.line(n));
        return lines;
    };
    ASSERT_TRUE(waitFor([&] { return pane->filterCaughtUp(); }));
    EXPECT_EQ(shownLines(*pane), expected(first + 20));
    EXPECT_EQ(shownText(s.window),
              QStringLiteral("%1 of 20 records shown").arg(expected(first + 20).size()));

    s.add(first + 20, first + 30);
    // Being caught up is not enough alone, since the filter may still be so from the first 20
    // records before any new one arrives. The count of 30 shows that the new ones are in.
    ASSERT_TRUE(
        waitFor([&] { return pane->records().count() == 30 && pane->filterCaughtUp(); }, 10000));
    ASSERT_TRUE(waitFor([&] { return shownLines(*pane) == expected(first + 30); }));
    const std::vector<std::string> shown = expected(first + 30);
    ASSERT_GT(shown.size(), 0u);
    ASSERT_LT(shown.size(), 30u);
    EXPECT_TRUE(waitFor([&] {
        return shownText(s.window) == QStringLiteral("%1 of 30 records shown").arg(shown.size());
    }));

    // Copy and Save As take the lines shown (full lines: View Extra).
    pane->fullLinesAction()->trigger();
    pane->selectAllAction()->trigger();
    pane->copyAction()->trigger();
    QString joined, saved;
    // The clipboard text has "\n" between lines and none after the last, while the saved file ends
    // each line, the last included, with "\r\n".
    for (const std::string& l : shown) {
        joined += (joined.isEmpty() ? QString() : QStringLiteral("\n")) + QString::fromStdString(l);
        saved += QString::fromStdString(l) + QStringLiteral("\r\n");
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), joined);
    dialogs->saveNames = {path("shown.TXT")};
    pane->saveAsAction()->trigger();
    QFile savedFile(path("shown.TXT"));
    ASSERT_TRUE(savedFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(savedFile.readAll()), saved);

    // Export of "all" is of the records shown.
    dialogs->onModal = [](QDialog& d) {
        // Runs when the export shows its own dialog: it picks all records instead of any narrower
        // choice and accepts. The file name is then answered from saveNames.
        d.findChild<QRadioButton*>(QStringLiteral("allButton"))->setChecked(true);
        d.done(QDialog::Accepted);
    };
    dialogs->saveNames = {path("shown.csv")};
    pane->exportAction()->trigger();
    QFile exported(path("shown.csv"));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = exported.readAll().split('\n');
    // With 20 records shown, splitting at the newlines gives 22 parts. A hidden record exported by
    // mistake would raise the number, which the search for the shown values below would not
    // notice.
    EXPECT_EQ(rows.size(), static_cast<qsizetype>(shown.size()) + 2); // the header, a last ""
    for (const std::string& l : shown) {
        const std::size_t v = l.find(", ") + 2;
        EXPECT_TRUE(
            rows.join('\n').contains(QByteArray::fromStdString(l.substr(v, l.find(", ", v) - v))));
    }

    // Escape empties the filter: every record again.
    QTest::keyClick(text, Qt::Key_Escape);
    EXPECT_FALSE(text->isVisible());
    EXPECT_EQ(pane->list().count(), 30u);
    EXPECT_FALSE(s.window->findChild<QLabel*>(QStringLiteral("shownLabel"))->isVisible());
}

// Mean, least, greatest and sample standard deviation of the first values of lines, in two
// plain passes.
struct Figures {
    double mean = 0, min = 0, max = 0, sd = 0;
};
// Needs at least two lines: the least and greatest are read through iterators that must point at a
// value, and the deviation divides by the count less one. For 1, 2 and 3 the mean is 2 and the
// deviation is the root of (1 + 0 + 1) / 2, which is 1.
Figures figuresOf(const std::vector<std::string>& lines) {
    std::vector<double> v;
    for (const std::string& l : lines)
        v.push_back(firstValueOf(l));
    Figures f;
    f.min = *std::min_element(v.begin(), v.end());
    f.max = *std::max_element(v.begin(), v.end());
    for (double x : v)
        f.mean += x / static_cast<double>(v.size());
    // The mean must be complete before this second pass, as each term is a distance from it.
    for (double x : v)
        f.sd += (x - f.mean) * (x - f.mean) / static_cast<double>(v.size() - 1);
    f.sd = std::sqrt(f.sd);
    return f;
}

void expectFigures(const StatsPanel& panel, const std::vector<std::string>& lines) {
    const RecordStats& s = panel.stats();
    // A wrong count ends only this helper, not the test that called it, and spares the comparisons
    // below from figures of different records.
    ASSERT_EQ(s.count(), lines.size());
    const Figures f = figuresOf(lines);
    EXPECT_DOUBLE_EQ(s.value(0).min, f.min);
    EXPECT_DOUBLE_EQ(s.value(0).max, f.max);
    // Least and greatest are values taken over as they are, but mean and deviation are sums whose
    // rounding depends on how they are added up, hence a tolerance relative to their size.
    EXPECT_NEAR(s.value(0).mean, f.mean, 1e-9 * std::abs(f.mean));
    EXPECT_NEAR(s.value(0).standardDeviation(), f.sd, 1e-9 * f.sd);
}

// Goes through the three scopes in turn, all records, those shown and those selected, and compares
// the panel with figures worked out separately from the same lines.
TEST_P(Filtering, StatisticsOfAllOfTheShownAndOfTheSelectedFollowNewRecords) {
    const Subject s = subject();
    RecordsPane* pane = paneOf(s.window);
    const int first = GetParam() == std::string("Live") ? 1 : 0;
    s.add(first, first + 20);
    ASSERT_TRUE(waitFor([&] { return pane->records().count() == 20; }, 10000));
    const auto lines = [&](int from, int end, const std::function<bool(double)>& keep) {
        std::vector<std::string> out;
        for (int n = from; n < end; ++n)
            if (keep(firstValueOf(s.line(n)))) out.push_back(s.line(n));
        return out;
    };
    const auto every = [](double) { return true; };

    QTest::keyClick(s.window, Qt::Key_F8);
    auto* panel = s.window->findChild<StatsPanel*>(QStringLiteral("statsDock"));
    ASSERT_TRUE(panel->isVisible());
    ASSERT_TRUE(waitFor([&] { return panel->caughtUp(); }));
    expectFigures(*panel, lines(first, first + 20, every));

    const double threshold = firstValueOf(s.line(first + 14));
    const auto above = [threshold](double v) { return v > threshold; };
    std::ostringstream expression;
    // Seventeen significant digits bring a double back unchanged. The default six would turn
    // 1014.567 into 1014.57, and the pane would then filter by another number than above does.
    expression.precision(17);
    expression << "v1 > " << threshold;
    ASSERT_TRUE(pane->setFilter(QString::fromStdString(expression.str())));
    panel->setScope(StatsPanel::Scope::Shown);
    ASSERT_TRUE(waitFor([&] { return panel->caughtUp() && pane->filterCaughtUp(); }));
    expectFigures(*panel, lines(first, first + 20, above));

    s.add(first + 20, first + 25); // taken in as they come
    // Five of the first 20 records lie above the fifteenth's value, and the five new ones do too,
    // which makes 10.
    ASSERT_TRUE(waitFor([&] { return panel->stats().count() == 10; }, 10000));
    expectFigures(*panel, lines(first, first + 25, above));

    panel->setScope(StatsPanel::Scope::Selection);
    auto* list = s.window->findChild<RecordView*>(QStringLiteral("recordView"));
    // The positions are rows of the filtered list, so the expected lines are picked from shown by
    // the same numbers, not by record number.
    list->select({2, 0}, {4, 3}); // rows 2 to 4 of those shown
    ASSERT_TRUE(waitFor([&] { return panel->stats().count() == 3; }));
    const std::vector<std::string> shown = lines(first, first + 25, above);
    expectFigures(*panel, {shown[2], shown[3], shown[4]});

    s.window->findChild<QPushButton*>(QStringLiteral("statsCopy"))->click();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("Records\t3\n"));
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, Filtering, testing::Values("Live", "OpenedFile", "Station"),
                         [](const testing::TestParamInfo<const char*>& p) {
                             return std::string(p.param);
                         });

// A bare pane in a plain window, filled with 5000 records. Record i has the first value 1000.567 +
// i, so "v1 < 1002" keeps records 0 and 1, and the numbers expected in the tests follow from that.
class FilteredPane : public FormFixture {
  protected:
    FilteredPane() {
        window.resize(600, 400);
        window.show();
        for (int i = 0; i < 5000; ++i)
            pane->recordArrived(i, stationlab::fullLine(i));
        pane->batchEnded();
        spin(50);
    }
    QMainWindow window;
    // The order of these members matters: the pane needs the window, and list is found only once
    // the pane has built its children.
    RecordsPane* pane = new RecordsPane(&window);
    RecordView* list = window.findChild<RecordView*>(QStringLiteral("recordView"));
};

// The list keeps its place by record, not by row. Row 200 of every tenth record is record 10 * 200
// + 3 = 2003, which must still be on top when all are shown. The next filter hides 2003, so the
// first record it keeps after that, 2005 with 3005.567, takes the top.
TEST_F(FilteredPane, EmptyingTheFilterShowsEveryRecordAtTheSamePlace) {
    // Every tenth record: "1003.567", "1013.567", ...
    ASSERT_TRUE(pane->setFilter(QStringLiteral("/^06\\/10\\/31\\/07, \\d*3\\./")));
    ASSERT_TRUE(waitFor([&] { return pane->filterCaughtUp(); }));
    ASSERT_EQ(pane->list().count(), 500u);
    list->scrollTo(200);
    const std::size_t record = pane->list().recordAt(list->topRecord());
    EXPECT_EQ(record, 2003u);
    ASSERT_TRUE(pane->setFilter(QString()));
    EXPECT_EQ(pane->list().count(), 5000u);
    EXPECT_EQ(list->topRecord(), record);
    ASSERT_TRUE(pane->setFilter(QStringLiteral("v1 >= 3005")));
    ASSERT_TRUE(waitFor([&] { return pane->filterCaughtUp(); }));
    EXPECT_EQ(pane->list().recordAt(list->topRecord()), 2005u) << "the first shown after it";
}

TEST_F(FilteredPane, ClearingTheRecordsLooksAgainAndFollowsWhatComesNext) {
    ASSERT_TRUE(pane->setFilter(QStringLiteral("v1 < 1002")));
    ASSERT_TRUE(waitFor([&] { return pane->filterCaughtUp(); }));
    EXPECT_EQ(pane->list().count(), 2u);
    // Clearing the store alone does not tell the pane; recordsReplaced does, and the list must be
    // empty right after it. Numbering starts again, so of the two new records the first, 1005.567,
    // is hidden and the second, 1000.567, is shown as record 1.
    pane->store().clear();
    pane->recordsReplaced();
    EXPECT_EQ(pane->list().count(), 0u);
    pane->recordArrived(1, stationlab::fullLine(5));
    pane->recordArrived(2, stationlab::fullLine(0));
    pane->batchEnded();
    ASSERT_TRUE(waitFor([&] { return pane->filterCaughtUp(); }));
    ASSERT_EQ(pane->list().count(), 1u);
    EXPECT_EQ(pane->list().recordAt(0), 1u);
}

TEST_F(FilteredPane, SaveAsWritesWhatIsShownButASaveNeverLeavesOutWhatIsHidden) {
    ASSERT_TRUE(pane->setFilter(QStringLiteral("v1 < 1003")));
    const auto lines = [this](const char* name) {
        // A file that can't be opened counts as -1, which keeps it apart from one that is there
        // but empty.
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : -1;
    };
    dialogs->saveNames = {path("shown.TXT")};
    pane->saveAsAction()->trigger();
    EXPECT_EQ(lines("shown.TXT"), 3);
    EXPECT_TRUE(pane->isModified()) << "what the filter hides was not saved";
    ASSERT_TRUE(pane->saveTo(path("all.TXT"))); // File > Save, and the save at closing
    EXPECT_EQ(lines("all.TXT"), 5000);
    EXPECT_FALSE(pane->isModified());
}

TEST_F(FilteredPane, ThePlotShowsTheRecordsShownAndAClickSelectsTheRowItShows) {
    pane->setPlotShown(true);
    window.resize(800, 700);
    ASSERT_TRUE(pane->setFilter(QStringLiteral("v1 >= 5990")));
    ASSERT_TRUE(waitFor([&] { return pane->filterCaughtUp(); }));
    ASSERT_EQ(pane->list().count(), 10u); // records 4990..4999
    PlotView* plot = pane->plotView();
    spin(250);
    // Both numbers are rows of the filtered list, so the ten records 4990 to 4999 appear as 0 to
    // 10, the end not included.
    EXPECT_EQ(plot->visibleRecords(), std::make_pair(std::size_t{0}, std::size_t{10}));
    const QRect lane = plot->laneRect(0);
    QPoint at(lane.left(), lane.center().y());
    std::optional<std::size_t> shown;
    // Moves right along the middle of the lane until a pixel belongs to a record. The step is
    // still taken after the hit, before the condition is tested, so the line after the loop goes
    // back by one: a hit at x = 12 leaves the loop at 13.
    for (; !shown && at.x() < lane.right(); at.rx() += 1)
        shown = plot->recordAt(at);
    at.rx() -= 1;
    ASSERT_TRUE(shown);
    QTest::mouseClick(plot, Qt::LeftButton, {}, at);
    ASSERT_TRUE(list->selectedRecords());
    EXPECT_EQ(list->selectedRecords()->first, *shown);
    // The plot and the list must agree on the row, and the row must lead to the right record: row
    // 3 is record 4993, whose first value is 5993.567.
    EXPECT_EQ(pane->list().recordAt(*shown), 4990u + *shown);
    EXPECT_TRUE(plot->describe(*shown).contains(QString::number(5990 + *shown) + ".567"))
        << plot->describe(*shown).toStdString();

    ASSERT_TRUE(pane->setFilter(QString()));
    spin(250);
    EXPECT_EQ(plot->visibleRecords().second, 5000u) << "every record again";
}

} // namespace
