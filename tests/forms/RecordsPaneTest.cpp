// What every window with records has of RecordsPane: one set of list commands, one way records
// come in, one way a failure shows.

#include "forms/RecordsPane.h"
#include "forms/RecordFileWindow.h"
#include "forms/StationWindow.h"

#include "FormFixture.h"

#include <QFile>
#include <QMainWindow>
#include <QTest>

#include <functional>
#include <memory>

using namespace testsupport;

namespace {

// One kind of window under test. make builds it, given a folder it may write to, and returns null
// when the window's file cannot be written or opened.
struct WindowCase {
    const char* name;
    std::function<std::unique_ptr<QMainWindow>(const QString& folder)> make;
    // Whether the window has a clearAction: the test wants exactly one if true and none if false.
    bool clears;
};

// googletest finds this through argument-dependent lookup, so it has to stay in the namespace of
// WindowCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

class ListCommands : public FormFixture, public testing::WithParamInterface<WindowCase> {};

TEST_P(ListCommands, AreTheSameInEveryWindowWithRecords) {
    const std::unique_ptr<QMainWindow> window = GetParam().make(dir.path());
    struct Command {
        const char* name;
        const char* text;
        QKeySequence keys;
    };
    const Command commands[] = {
        {"copyAction", "Copy(&C)", QKeySequence("Ctrl+C")},
        {"selectAllAction", "Select All(&S)", QKeySequence("Ctrl+A")},
        {"findAction", "Find(&F)...", QKeySequence("Ctrl+F")},
        {"filterAction", "Filter(&I)...", QKeySequence("Ctrl+Shift+F")},
        {"fullLinesAction", "View Extra", QKeySequence()},
        {"arrivalTimesAction", "Arrival Times(&A)", QKeySequence()},
        {"plotAction", "Plot", QKeySequence("F9")},
        {"saveAsAction", "Save As(&A)...", QKeySequence("Ctrl+Shift+S")},
        {"exportAction", "Export(&E)...", QKeySequence("Ctrl+E")},
    };
    for (const Command& c : commands) {
        // The search covers all descendants, so a second action of the same name anywhere in the
        // window makes the size 2 and fails the case.
        const QList<QAction*> found = window->findChildren<QAction*>(QLatin1String(c.name));
        ASSERT_EQ(found.size(), 1) << c.name;
        EXPECT_EQ(found[0]->text(), c.text) << c.name;
        EXPECT_EQ(found[0]->shortcut(), c.keys) << c.name;
        // An action lists every object it was added to. A single one is not enough: the second
        // stands for the menu that must offer the command too.
        EXPECT_GE(found[0]->associatedObjects().size(), 2) << c.name << ": in no menu";
    }
    EXPECT_EQ(window->findChildren<QAction*>(QStringLiteral("clearAction")).size(),
              GetParam().clears ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ListCommands,
    testing::Values(WindowCase{"Live",
                               [](const QString& folder) -> std::unique_ptr<QMainWindow> {
                                   return std::make_unique<MainWindow>(folder);
                               },
                               true},
                    WindowCase{"OpenedFile",
                               [](const QString& folder) -> std::unique_ptr<QMainWindow> {
                                   const QString path = folder + QStringLiteral("/list.TXT");
                                   QFile file(path);
                                   // The line is 9 bytes long, 7 of text and 2 for CR LF; a
                                   // shorter write counts as a failure.
                                   if (!file.open(QIODevice::WriteOnly) ||
                                       file.write("1, 2, 3\r\n") != 9)
                                       return nullptr;
                                   // QFile buffers what is written, so the file is closed before
                                   // the window reads it.
                                   file.close();
                                   auto window = std::make_unique<RecordFileWindow>();
                                   QString error;
                                   return window->open(path, &error) ? std::move(window) : nullptr;
                               },
                               false},
                    WindowCase{"Station",
                               [](const QString&) -> std::unique_ptr<QMainWindow> {
                                   return std::make_unique<StationWindow>(BrokerSettings{}, "lab1");
                               },
                               false}),
    [](const testing::TestParamInfo<WindowCase>& p) { return std::string(p.param.name); });

// A pane in a bare window, fed by direct calls instead of a line. window is declared before pane
// because members are initialized in that order and pane's initializer takes its address.
class Pane : public FormFixture {
  protected:
    QMainWindow window;
    RecordsPane* pane = new RecordsPane(&window);
};

TEST_F(Pane, ARecordTheListCannotTakeIsCountedNotThrown) {
    const std::string line = "06/10/31/07, 1234.567, 12.3456, 45.3015";
    pane->recordArrived(1, line);
    // One character past MaxLineLength. The good records on either side show that the refusal
    // neither ends the batch nor harms what is already in the list.
    EXPECT_NO_THROW(pane->recordArrived(2, std::string(RecordStore::MaxLineLength + 1, 'x')));
    pane->recordArrived(3, line);
    pane->batchEnded();
    EXPECT_EQ(pane->records().count(), 2u);
    EXPECT_EQ(pane->recordsNotTaken(), 1u);
    // Index 1 is the record that arrived third, at time 3: the refused one leaves no gap in the
    // indexes.
    EXPECT_EQ(pane->records().arrivalTime(1), 3);
    EXPECT_TRUE(pane->isModified());
}

TEST_F(Pane, SaveAsWritesTheListAsShownOrSaysWhyNot) {
    for (int i = 0; i < 3; ++i)
        pane->recordArrived(i, "06/10/31/07, " + std::to_string(i) + ", 2, 3");
    pane->batchEnded();
    // Switched before saving, because the file is expected to hold the records whole, as the list
    // then shows them.
    pane->fullLinesAction()->trigger();
    // One name for each Save As below: the first lies in a folder that does not exist and must
    // fail, the second succeeds and gets the suffix .TXT.
    dialogs->saveNames = {path("missing-folder/out"), path("out")};
    pane->saveAsAction()->trigger();
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_TRUE(dialogs->messages[0].text.startsWith("Cannot save"));
    // A failed save must not clear the mark, or the unsaved records would pass for saved ones.
    EXPECT_TRUE(pane->isModified());
    pane->saveAsAction()->trigger();
    QFile saved(path("out.TXT"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "06/10/31/07, 0, 2, 3\r\n06/10/31/07, 1, 2, 3\r\n"
                               "06/10/31/07, 2, 2, 3\r\n");
    EXPECT_FALSE(pane->isModified());
}

} // namespace
