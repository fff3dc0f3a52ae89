// Stations read over MQTT in the windows, as a user reaches them: Communication > Open Station...
// and Communication > Stations from the main window, against a real broker with the lab's access
// list and real publishers.

#include "forms/StationWindow.h"
#include "forms/OpenStationDialog.h"
#include "forms/StationsWindow.h"
#include "wire/RecordMessage.h"

#include "../station/StationLab.h"
#include "FormFixture.h"
#include "RawMqttClient.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

namespace {

using namespace stationlab;
using testsupport::waitFor;

// Walks Qt's own list of top-level widgets, so a test can reach a window that the program opened
// by itself and handed to nobody. Hidden windows are left out. The order is whatever Qt gives, so
// the tests check the size before they take front().
template <typename W> std::vector<W*> windowsOf() {
    std::vector<W*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<W*>(w); s && !s->isHidden()) found.push_back(s);
    return found;
}

class StationWindows : public testsupport::FormFixture {
  protected:
    // Windows opened by an action or by openWindow() have no owner in the test. They are deleted
    // in the destructor's body because the members go only after it: lab and its broker still
    // exist while the windows shut down.
    ~StationWindows() override {
        std::vector<QPointer<QWidget>> opened;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<StationWindow*>(w) || qobject_cast<StationsWindow*>(w))
                opened.emplace_back(w);
        // Deleting one window may take another on the list with it. A QPointer turns null when
        // that happens, and deleting null does nothing.
        for (const QPointer<QWidget>& w : opened)
            delete w.data();
    }
    // The URL carries the user but no password, so each test has to give ViewerPassword on its
    // own.
    QString viewerUrl() const {
        return QStringLiteral("mqtt://viewer@127.0.0.1:%1").arg(lab.broker.port());
    }
    // The station's records, as the list has them, are records first.. of the station.
    void expectRecordsFrom(const RecordStore& records, int first, const Station& station) {
        // Record n is the station's own number and i the place in the list: with first = 100, row
        // 0 must be record 100. The number of rows is not checked and an empty list passes, so
        // callers check count() before this.
        for (std::size_t i = 0; i < records.count(); ++i) {
            const int n = first + static_cast<int>(i);
            ASSERT_EQ(records.fullLine(i), fullLine(n)) << i;
            ASSERT_EQ(records.arrivalTime(i), station.timeOf(n)) << i;
        }
    }

    Lab lab{{"lab1", "lab2", "lab3"}};
};

TEST_F(StationWindows, OpenStationListsTheBrokersStationsAndOpensTheChosenOne) {
    Station lab1(lab, "lab1");
    // The bounds are the first record and one past the last: (0, 50) makes records 0 to 49, and
    // (50, 60) later adds ten more, 60 in all.
    lab1.record(0, 50);
    lab1.start();
    start();
    QString listed;
    // Set before the action is triggered, since it is what fills in and accepts the dialog while
    // that is up. The lines after trigger() count on the dialog being done.
    dialogs->onModal = [&](QDialog& d) {
        d.findChild<QLineEdit*>(QStringLiteral("urlEdit"))->setText(viewerUrl());
        auto* password = d.findChild<QLineEdit*>(QStringLiteral("passwordEdit"));
        password->setText(QString::fromLatin1(ViewerPassword));
        // setText() does not emit editingFinished(), which a user causes by leaving the field, so
        // the test emits it to have the typed settings used.
        Q_EMIT password->editingFinished();
        auto* list = d.findChild<QListWidget*>(QStringLiteral("stationList"));
        // The result is not checked here. If the list never fills, listed stays empty, item(0) is
        // not touched, and the comparison after the dialog reports it.
        waitFor([&] { return list->count() == 1; }, Patience);
        listed = list->count() == 1 ? list->item(0)->text() : QString();
        list->setCurrentRow(0);
        d.findChild<QRadioButton*>(QStringLiteral("everythingButton"))->setChecked(true);
        d.accept();
    };
    action("openStationAction")->trigger();
    EXPECT_EQ(listed, "lab1 (online)");
    const auto windows = windowsOf<StationWindow>();
    ASSERT_EQ(windows.size(), 1u);
    StationWindow* w = windows.front();
    EXPECT_EQ(w->windowTitle(), "lab1 - Nivrec");
    // Its history first, then what it records while the window is open.
    lab1.record(50, 60);
    // Waiting for at least 60 and then checking for exactly 60 tells a loss from a duplicate: with
    // 59 the wait runs out, with 61 it ends and the next check fails.
    ASSERT_TRUE(waitFor([&] { return w->records().count() >= 60; }, Patience));
    EXPECT_EQ(w->records().count(), 60u);
    expectRecordsFrom(w->records(), 0, lab1);
    const QLabel* count = w->findChild<QLabel*>(QStringLiteral("countLabel"));
    // The label may follow the list a little later, so it is polled, and the expected text is
    // built anew from the count on each try.
    EXPECT_TRUE(waitFor([&] {
        return count->text() == QStringLiteral("Records: %1").arg(w->records().count());
    })) << count->text().toStdString();
    // An empty notice means that the history and the live records joined without a gap at record
    // 50.
    EXPECT_TRUE(w->holeNotice().isEmpty());
}

TEST_F(StationWindows, TheOverviewShowsEveryStationLiveAndOpensOneOnADoubleClick) {
    Station lab1(lab, "lab1"), lab2(lab, "lab2");
    lab1.record(0, 20);
    lab2.record(0, 20);
    lab1.start();
    lab2.start();
    start();
    action("stationsAction")->trigger();
    const auto overviews = windowsOf<StationsWindow>();
    ASSERT_EQ(overviews.size(), 1u);
    StationsWindow* overview = overviews.front();
    // The window's own publish settings name no broker: the user gives the viewer's.
    overview->findChild<QLineEdit*>(QStringLiteral("urlEdit"))->setText(viewerUrl());
    overview->findChild<QLineEdit*>(QStringLiteral("passwordEdit"))
        ->setText(QString::fromLatin1(ViewerPassword));
    QTest::mouseClick(overview->findChild<QPushButton*>(QStringLiteral("watchButton")),
                      Qt::LeftButton);
    auto* table = overview->findChild<QTableWidget*>(QStringLiteral("stationTable"));
    // item() is null for a cell that does not exist yet. An empty text in its place lets the
    // polling start before the rows have arrived.
    const auto cell = [&](int row, int column) {
        const QTableWidgetItem* item = table->item(row, column);
        return item ? item->text() : QString();
    };
    // Name and state are read in the same try, so a state is not credited to the wrong station if
    // rows move. The result is returned, which lets the caller choose between ASSERT and EXPECT.
    const auto rowShows = [&](int row, const QString& station, const QString& state) {
        return waitFor(
            [&] {
                return cell(row, StationsWindow::NameColumn) == station &&
                       cell(row, StationsWindow::StateColumn) == state;
            },
            Patience);
    };
    // These two are ASSERTs because the colour checks below read the items of rows 0 and 1
    // directly.
    ASSERT_TRUE(rowShows(0, "lab1", "online"));
    ASSERT_TRUE(rowShows(1, "lab2", "online"));

    // Stale and offline stand out, each its own way; online looks as any row does.
    lab1.publisher().setStale(true);
    // lab1 goes on running and only reports itself stale, while lab2 really stops, so the two rows
    // reach their states by different ways.
    lab2.stop();
    EXPECT_TRUE(rowShows(0, "lab1", "stale"));
    EXPECT_TRUE(rowShows(1, "lab2", "offline"));
    // The background of a fresh item is what a cell has when nobody has coloured it, so it serves
    // as the measure for an online row.
    const QBrush plain = QTableWidgetItem().background();
    // Read only after both states have shown, as the colours before that belong to the online
    // rows.
    const QBrush stale = table->item(0, 0)->background(), offline = table->item(1, 0)->background();
    EXPECT_EQ(offline.color(), QColor(0xc0, 0x1c, 0x28));
    // A stale row never looks like a selected one, in either state of the window.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        EXPECT_NE(stale.color(), table->palette().color(group, QPalette::Highlight));
    // Whole brushes are compared here: a default brush paints nothing but still reports black as
    // its colour, so the colour alone would not tell filled from unfilled.
    EXPECT_NE(stale, plain);
    EXPECT_NE(stale.color(), offline.color());

    // This station first starts while the overview is already watching, so its row must appear
    // without another click on the button.
    Station lab3(lab, "lab3");
    lab3.record(0, 5);
    lab3.start();
    EXPECT_TRUE(rowShows(2, "lab3", "online"));
    EXPECT_EQ(table->item(2, 0)->background(), plain);

    // The click is aimed by the cell's place on the screen, so the window has to be up and laid
    // out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overview));
    // visualItemRect() answers in the viewport's coordinates, which is why the clicks below go to
    // the viewport and not to the table.
    const QRect lab3Cell = table->visualItemRect(table->item(2, StationsWindow::NameColumn));
    // As a pointer does it: a click, then the second press comes as a double click.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, lab3Cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, lab3Cell.center());
    // Exactly one window: the single click before the double click must not open one of its own.
    const auto windows = windowsOf<StationWindow>();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows.front()->windowTitle(), "lab3 - Nivrec");
}

TEST_F(StationWindows, WhatTheStationNoLongerHasShowsAsAHole) {
    Station lab1(lab, "lab1");
    // Two files: records 0 to 99 in the first, 100 to 149 in a second one that begins at 100.
    // Removing the first file then loses a known range.
    lab1.record(0, 100);
    lab1.record(100, 150, lab1.fileStartingWith(100));
    lab1.start();
    // All 150 must be published before the file goes, since the hole expected below rests on the
    // seqs given out by then.
    ASSERT_TRUE(waitFor([&] { return lab1.published(150); }, Patience));
    ASSERT_TRUE(QFile::remove(QDir(lab1.folder()).filePath(lab1.fileStartingWith(0))));
    // The history server numbers the folder's records from the position it read at its start.
    lab1.stop();
    lab1.start();

    // Seqs count from 1 and records from 0, so record n has seq n + 1. Asking from seq 1 asks for
    // records 0 to 99 too, and these come back as the hole 1 to 100.
    StationFeed::Start fromFirst;
    fromFirst.kind = StationFeed::Start::Kind::Seq;
    fromFirst.seq = 1;
    StationWindow* w = StationWindow::openWindow(lab.viewer(), "lab1", fromFirst);
    ASSERT_TRUE(w);
    // Only records 100 to 149 are left, 50 in all, and row 0 of the list must be record 100.
    ASSERT_TRUE(waitFor([&] { return w->records().count() >= 50; }, Patience));
    EXPECT_EQ(w->records().count(), 50u);
    expectRecordsFrom(w->records(), 100, lab1);
    const QLabel* notice = w->findChild<QLabel*>(QStringLiteral("holeLabel"));
    // isVisible() is true only when the window is shown as well, so this also covers that
    // openWindow() shows it. The notice may come after the records, hence the wait.
    EXPECT_TRUE(waitFor([&] { return notice->isVisible(); }));
    EXPECT_EQ(notice->text(), "Missing records 1 to 100: the station no longer has them");
}

// While the viewer cannot reach the broker, the overview says so on every row instead of
// calling the stations offline; once it can again, each row says what its station does.
TEST_F(StationWindows, TheOverviewTellsABrokerItCannotReachFromAStationOffline) {
    Station lab1(lab, "lab1"), lab2(lab, "lab2");
    lab1.record(0, 5);
    lab2.record(0, 5);
    lab1.start();
    lab2.start();
    // Known to the broker before it goes: its last word, "offline", stays there.
    ASSERT_TRUE(waitFor([&] { return lab2.published(5); }, Patience));
    lab2.stop();
    // Made with its settings, so nothing is typed or clicked here. It lives on the stack and is
    // gone before the fixture looks for windows to delete.
    StationsWindow overview({viewerUrl(), {}, QString::fromLatin1(ViewerPassword)});
    auto* table = overview.findChild<QTableWidget*>(QStringLiteral("stationTable"));
    const auto* label = overview.findChild<QLabel*>(QStringLiteral("connectionLabel"));
    // All rows are read into one list, so comparing it also fails on a missing row, an extra row
    // or a changed order.
    const auto states = [&] {
        QStringList texts;
        for (int r = 0; r < table->rowCount(); ++r)
            texts << table->item(r, StationsWindow::StateColumn)->text();
        return texts;
    };
    const QStringList known{QStringLiteral("online"), QStringLiteral("offline")};
    ASSERT_TRUE(waitFor([&] { return states() == known; }, Patience))
        << states().join(',').toStdString();

    // lab1 loses the broker along with the viewer, but its row must not claim that: the viewer can
    // no longer know what any station does.
    lab.broker.stop();
    const QStringList unknown{QStringLiteral("broker unreachable"),
                              QStringLiteral("broker unreachable")};
    EXPECT_TRUE(waitFor([&] { return states() == unknown; }, Patience))
        << states().join(',').toStdString();
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("Broker unreachable: ")))
        << label->text().toStdString();
    // This is the colour the offline row has in the overview test. An unreachable broker must not
    // borrow it.
    for (int r = 0; r < table->rowCount(); ++r)
        EXPECT_NE(table->item(r, 0)->background().color(), QColor(0xc0, 0x1c, 0x28));

    // lab2 stays stopped, so nothing publishes its state anew and its "offline" has to outlast the
    // broker's restart. lab1 still runs and has to come back as online.
    lab.broker.start();
    EXPECT_TRUE(waitFor([&] { return states() == known; }, Patience))
        << states().join(',').toStdString();
}

// A station of its own making that skips every other seq and says each skipped one is gone:
// each hole costs the window the same, and the notice and its tooltip stay short.
TEST_F(StationWindows, ManyHolesKeepTheNoticeShort) {
    // With 2000 holes Last is 4001: the odd seqs 1 to 4001 are sent, 2001 records, and the even
    // seqs 2 to 4000 are the holes, each one seq long.
    constexpr std::uint64_t Holes = 2000, Last = 2 * Holes + 1;
    testsupport::RawMqttClient station(lab.broker.port(), "lab3", passwordOf("lab3"));
    ASSERT_TRUE(station.publish("nivrec/lab3/status", "online", {{}, {}, true}));
    // Just enough JSON reading for the requests: it finds the quoted key with its colon, which is
    // key.size() + 3 characters, and reads the digits after it. A missing key gives 0, which
    // cannot be mistaken for a seq as those start at 1.
    const auto number = [](const std::string& text, const std::string& key) -> std::uint64_t {
        const std::size_t at = text.find("\"" + key + "\":");
        return at == std::string::npos ? 0 : std::stoull(text.substr(at + key.size() + 3));
    };
    // Set before subscribe(), so that no request can come in while nobody answers.
    station.onMessage(
        [&](testsupport::RawMqttClient& self, const testsupport::RawMqttClient::Message& m) {
            if (m.topic != "nivrec/lab3/history") return;
            const std::uint64_t from = number(m.payload, "from"), to = number(m.payload, "to");
            std::string answer = "{\"from\":1,\"count\":0,\"next\":1,\"newest\":0}";
            // A request for a closed range is answered with all of it gone. Asked for 2 to 2, the
            // station says from 3, count 0, next 3, newest 4001, gone [2,2]. A request with a
            // start but no end gets an empty answer that leaves next where it was.
            if (from > 0 && to >= from)
                answer = "{\"from\":" + std::to_string(to + 1) +
                         ",\"count\":0,\"next\":" + std::to_string(to + 1) +
                         ",\"newest\":" + std::to_string(Last) + ",\"gone\":[" +
                         std::to_string(from) + "," + std::to_string(to) + "]}";
            else if (from > 0)
                answer = "{\"from\":" + std::to_string(from) +
                         ",\"count\":0,\"next\":" + std::to_string(from) +
                         ",\"newest\":" + std::to_string(Last) + "}";
            // The answer goes to the topic the request named and carries its correlation data
            // back, which is how an MQTT requester matches the two.
            self.send(m.responseTopic, answer, {{}, m.correlation, false});
        });
    ASSERT_TRUE(station.subscribe("nivrec/lab3/history"));

    StationWindow w(lab.viewer(), "lab3");
    QString error;
    ASSERT_TRUE(w.start({}, &error)) << error.toStdString();
    // Records published before the window listens could pass it by, so the feed must be live
    // before the first one is sent.
    ASSERT_TRUE(waitFor([&] { return w.feed().state() == StationFeed::State::Live; }, Patience));
    // The step of two makes the holes. The line is that of record seq - 1, as seqs start at 1, and
    // the time rises with the seq.
    for (std::uint64_t seq = 1; seq <= Last; seq += 2)
        station.send("nivrec/lab3/records",
                     recordPayload(seq, 1797413400000 + static_cast<std::int64_t>(seq),
                                   fullLine(static_cast<int>(seq) - 1)));
    ASSERT_TRUE(waitFor([&] { return w.records().count() == Holes + 1; }, Patience))
        << w.records().count();
    // The text names only the newest hole, 4000, and gives the number of all, 2000, so its length
    // does not grow with them.
    EXPECT_TRUE(waitFor([&] {
        return w.holeNotice() ==
               QStringLiteral("Missing record %1: the station no longer has them (%2 holes)")
                   .arg(Last - 1)
                   .arg(Holes);
    })) << w.holeNotice().toStdString();
    const QLabel* notice = w.findChild<QLabel*>(QStringLiteral("holeLabel"));
    // The limit depends on ListedHoles and not on the 2000 holes: at most that many line breaks
    // and two more.
    EXPECT_LE(notice->toolTip().count(QLatin1Char('\n')),
              static_cast<int>(StationWindow::ListedHoles) + 2)
        << notice->toolTip().toStdString();
    // The newest hole ends the tooltip, written as a range even for one seq: arg() fills both %1,
    // giving 4000-4000.
    EXPECT_TRUE(notice->toolTip().endsWith(QStringLiteral("%1-%1").arg(Last - 1)));
}

// The station is offline as the window opens on everything it has: the window says the history is
// unavailable, and once the station is back every record it has arrives.
TEST_F(StationWindows, AStationOfflineAtTheStartShowsEverythingOnceItIsBack) {
    Station lab1(lab, "lab1");
    lab1.record(0, 200);
    lab1.start();
    // Stopping earlier could leave records that the station has not yet published, and the test is
    // about a station that had finished its work.
    ASSERT_TRUE(waitFor([&] { return lab1.published(200); }, Patience));
    lab1.stop();

    StationWindow w(lab.viewer(), "lab1");
    // Set before start(), so that the first request already uses it and a station that cannot
    // answer is given up after a second.
    w.feed().setHistoryTimeoutMs(1000);
    StationFeed::Start everything;
    everything.kind = StationFeed::Start::Kind::Everything;
    QString error;
    ASSERT_TRUE(w.start(everything, &error)) << error.toStdString();
    const QLabel* notice = w.findChild<QLabel*>(QStringLiteral("holeLabel"));
    EXPECT_TRUE(waitFor(
        [&] {
            return notice->text() ==
                   "history unavailable: the station is offline; asked again when it is back";
        },
        Patience))
        << notice->text().toStdString();
    // isHidden() tells whether the label itself is hidden. isVisible() would also need the window
    // on the screen, and this test does not show w itself.
    EXPECT_FALSE(notice->isHidden());

    lab1.start();
    // Recorded right after the start, without a wait, so live records may arrive while the history
    // is still being fetched. The list must still end with 210 records, in order and each once.
    lab1.record(200, 210);
    ASSERT_TRUE(waitFor([&] { return w.records().count() >= 210; }, Patience))
        << w.records().count();
    EXPECT_EQ(w.records().count(), 210u);
    expectRecordsFrom(w.records(), 0, lab1);
    EXPECT_TRUE(waitFor([&] { return notice->isHidden(); }));
    EXPECT_TRUE(w.holeNotice().isEmpty());
}

} // namespace
