#include "forms/WindowSet.h"
#include "forms/MainWindow.h"

#include "FormFixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QSettings>

using namespace testsupport;

namespace {

class Windows : public FormFixture {
  protected:
    QString kept() const {
        return QSettings(path("nivrec.ini"), QSettings::IniFormat).value("Windows/Open").toString();
    }
    static QString portOf(MainWindow* w) { return w->session().link().port(); }
    Pty second;
};

TEST_F(Windows, OnePerPortEachWithItsOwnRecordsAndSettings) {
    WindowSet set(dir.path());
    set.open({pty.path(), second.path()});
    ASSERT_EQ(set.windows().size(), 2);
    MainWindow* one = set.windows()[0];
    MainWindow* two = set.windows()[1];
    EXPECT_TRUE(waitFor([&] { return one->session().isOpen() && two->session().isOpen(); }));
    EXPECT_EQ(portOf(one), pty.path());
    EXPECT_EQ(portOf(two), second.path());
    EXPECT_EQ(two->windowTitle(), "Nivrec 2 - " + second.path());
    EXPECT_EQ(kept(), "1,2");

    second.write(testframes::frameOf(testframes::payloadOf(7)));
    ASSERT_TRUE(waitFor([&] { return two->records().count() == 1; }));
    spin(100);
    EXPECT_EQ(one->records().count(), 0u);
    EXPECT_TRUE(QFile::exists(path("ComCfg-2")));
    EXPECT_TRUE(QFile::exists(path("ComCfg")));
}

TEST_F(Windows, TheWindowsOpenAtTheEndOpenAgainOnTheirPorts) {
    {
        WindowSet set(dir.path());
        set.open({pty.path(), second.path()});
        ASSERT_TRUE(waitFor(
            [&] { return set.windows().size() == 2 && set.windows()[1]->session().isOpen(); }));
    } // the program ends with both open
    WindowSet again(dir.path());
    again.open();
    ASSERT_EQ(again.windows().size(), 2);
    EXPECT_TRUE(waitFor([&] { return again.windows()[1]->session().isOpen(); }));
    EXPECT_EQ(portOf(again.windows()[0]), pty.path());
    EXPECT_EQ(portOf(again.windows()[1]), second.path());

    again.windows()[1]->closeUnattended(); // closed while the other stays: not kept
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // as a loop does
        return again.windows().size() == 1;
    }));
    EXPECT_EQ(kept(), "1");
}

TEST_F(Windows, NewWindowAsksForItsPort) {
    WindowSet set(dir.path());
    set.open();
    ASSERT_EQ(set.windows().size(), 1);
    QString asked;
    dialogs->onModal = [&](QDialog& d) {
        asked = d.windowTitle();
        d.findChild<QComboBox*>("portBox")->setEditText(second.path());
        d.done(QDialog::Accepted);
    };
    set.windows()[0]->findChild<QAction*>("newWindowAction")->trigger();
    ASSERT_EQ(set.windows().size(), 2);
    ASSERT_TRUE(waitFor([&] { return set.windows()[1]->session().isOpen(); }));
    EXPECT_EQ(asked, "Communication Setup");
    EXPECT_EQ(portOf(set.windows()[1]), second.path());
    EXPECT_EQ(portOf(set.windows()[0]), pty.path()); // the first keeps its own
    EXPECT_EQ(set.windows()[1]->windowNumber(), 2);
    EXPECT_EQ(kept(), "1,2");
}

} // namespace
