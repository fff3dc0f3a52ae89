// The export dialog as a user fills it, on a real store, writing real files.

#include "forms/ExportDialog.h"
#include "forms/RecordView.h"
#include "store/RecordList.h"

#include "ExportSupport.h"
#include "FileSizeLimit.h"
#include "ScriptedDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <string>

using exporttest::At;
using testsupport::ScriptedDialogs;

namespace {

// Record i: "06/10/31/0i, i.5, 2, 3", arrived at At + i seconds.
void fill(RecordStore& store, int count) {
    // The modulo keeps the last part of the stamp at two digits, so from ten records on the stamps
    // repeat: record 12 is stamped 06/10/31/02 like record 2, and only its first value, 12.5, and
    // its time tell them apart.
    for (int i = 0; i < count; ++i)
        store.append("06/10/31/0" + std::to_string(i % 10) + ", " + std::to_string(i) + ".5, 2, 3",
                     At + i * 1000);
}

// Throws instead of handing back null, so a widget that is renamed, or is of another class than T,
// fails the test with its name and is never dereferenced as null.
template <typename T> T* child(QDialog& d, const char* name) {
    T* c = d.findChild<T*>(QLatin1String(name));
    if (!c) throw std::runtime_error(std::string("no child named ") + name);
    return c;
}

// Sets each of the six boxes, checked or not, so the expected texts do not depend on the columns
// the dialog starts with. A further column box has to be listed here too, or its starting state
// would show in the output.
void onlyColumns(QDialog& d, std::initializer_list<const char*> names) {
    for (const char* box :
         {"utcTimeBox", "localTimeBox", "stampBox", "value1Box", "value2Box", "value3Box"}) {
        bool wanted = false;
        for (const char* name : names)
            wanted = wanted || std::string(name) == box;
        child<QCheckBox>(d, box)->setChecked(wanted);
    }
}

QPushButton* okButton(QDialog& d) {
    return d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
}

// Qt ignores click() on a disabled button, so the check turns a click without effect into a
// failure. ASSERT_TRUE leaves only this function; the calling lambda goes on.
void clickOk(QDialog& d) {
    ASSERT_TRUE(okButton(d)->isEnabled());
    okButton(d)->click();
}

class ExportDialogFixture : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        fill(store, 5);
    }
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    // The placeholder text keeps a missing file apart from an empty one in the comparisons.
    static QByteArray read(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(no file)");
    }
    void writeOld(const QString& file) const {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write("old\r\n"), 5);
    }
    // Hidden files are listed too, so a temporary file left behind under a dotted name also fails
    // the comparison.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir dir;
    // Declared before the list, which is built on it: members are destroyed in reverse order, so
    // the store outlives the list.
    RecordStore store;
    RecordList list{store};
    ScriptedDialogs dialogs;
};

// One way to fill in the dialog and the single file it must produce. The name becomes part of the
// test's name, so it has to be unique and free of spaces and punctuation.
struct DialogCase {
    const char* name;
    // First and last record, both included and counted from 0; nullopt when nothing is selected.
    ExportDialog::Selection selection;
    std::function<void(QDialog&)> fill;
    const char* file; // the name written: ".csv" or ".jsonl" added to "out"
    std::string expected;
};

void PrintTo(const DialogCase& c, std::ostream* os) {
    *os << c.name;
}

class ExportDialogCases : public ExportDialogFixture,
                          public testing::WithParamInterface<DialogCase> {};

// The save dialog is answered with "out", without an ending, and the file is then looked for with
// the ending its format calls for. Comparing the whole listing also shows that neither a bare
// "out" nor a temporary file is left.
TEST_P(ExportDialogCases, WriteTheFileAsFilledIn) {
    const DialogCase& c = GetParam();
    dialogs.onModal = [&](QDialog& d) {
        c.fill(d);
        clickOk(d);
    };
    dialogs.saveNames = {path("out")};
    ASSERT_TRUE(ExportDialog::run(nullptr, list, c.selection, dialogs));
    EXPECT_EQ(dialogs.saveDialogsRun, 1);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(read(path(c.file)).toStdString(), c.expected);
    EXPECT_EQ(files(), QStringList{QLatin1String(c.file)});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportDialogCases,
    testing::Values(
        DialogCase{"AllRecordsSemicolonProfile", std::nullopt,
                   [](QDialog& d) {
                       onlyColumns(d, {"stampBox", "value1Box"});
                       // Entry 1 separates fields by semicolons and writes a decimal comma, so 0.5
                       // becomes 0,5 and needs no quotes.
                       child<QComboBox>(d, "profileBox")->setCurrentIndex(1);
                   },
                   "out.csv",
                   "stamp;value1\r\n06/10/31/00;0,5\r\n06/10/31/01;1,5\r\n06/10/31/02;2,5\r\n"
                   "06/10/31/03;3,5\r\n06/10/31/04;4,5\r\n"},
        DialogCase{"TheSelectionWhenThereIsOne", std::pair<std::size_t, std::size_t>{1, 2},
                   [](QDialog& d) {
                       // No range button is touched: with two records selected the dialog starts
                       // on the selection, so records 1 and 2 come out.
                       onlyColumns(d, {"stampBox", "value3Box"});
                   },
                   "out.csv", "stamp,value3\r\n06/10/31/01,3\r\n06/10/31/02,3\r\n"},
        DialogCase{"AllRecordsDespiteASelection", std::pair<std::size_t, std::size_t>{1, 2},
                   [](QDialog& d) {
                       child<QRadioButton>(d, "allButton")->setChecked(true);
                       onlyColumns(d, {"value1Box"});
                   },
                   "out.csv", "value1\r\n0.5\r\n1.5\r\n2.5\r\n3.5\r\n4.5\r\n"},
        DialogCase{
            "ATimeRangeHoldsBothEnds", std::nullopt,
            [](QDialog& d) {
                // Records 1 and 3 arrive exactly at the two ends, At + 1000 and At + 3000, so
                // leaving out either end would lose a line.
                child<QRadioButton>(d, "timeButton")->setChecked(true);
                child<QDateTimeEdit>(d, "fromEdit")
                    ->setDateTime(QDateTime::fromMSecsSinceEpoch(At + 1000));
                child<QDateTimeEdit>(d, "toEdit")
                    ->setDateTime(QDateTime::fromMSecsSinceEpoch(At + 3000));
                onlyColumns(d, {"utcTimeBox", "stampBox"});
            },
            "out.csv",
            "utc_time,stamp\r\n2026-12-16T09:30:01.123Z,06/10/31/01\r\n"
            "2026-12-16T09:30:02.123Z,06/10/31/02\r\n2026-12-16T09:30:03.123Z,06/10/31/03\r\n"},
        DialogCase{"JsonLines", std::pair<std::size_t, std::size_t>{4, 4},
                   [](QDialog& d) {
                       // Records 4 to 4 are a single record, for which the dialog starts on all
                       // records, so the selection has to be chosen by hand.
                       child<QRadioButton>(d, "selectionButton")->setChecked(true);
                       child<QRadioButton>(d, "jsonButton")->setChecked(true);
                       onlyColumns(d, {"utcTimeBox", "value1Box"});
                   },
                   "out.jsonl", "{\"utc_time\":\"2026-12-16T09:30:04.123Z\",\"value1\":4.5}\n"}),
    [](const testing::TestParamInfo<DialogCase>& p) { return std::string(p.param.name); });

struct RangeCase {
    const char* name;
    ExportDialog::Selection selection;
    const char* checked; // the range offered first
    bool selectionOffered;
    const char* selectionText;
};

void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.name;
}

class ExportRangeCases : public ExportDialogFixture,
                         public testing::WithParamInterface<RangeCase> {};

// Looks at the dialog as it opens and rejects it, so no save name is scripted and the result of
// run() is not used. The count in the text is last - first + 1: {1, 2} gives 2, {2, 2} gives 1.
TEST_P(ExportRangeCases, OfferEverythingUnlessMoreThanOneRecordIsSelected) {
    const RangeCase& c = GetParam();
    dialogs.onModal = [&](QDialog& d) {
        EXPECT_TRUE(child<QRadioButton>(d, c.checked)->isChecked());
        EXPECT_EQ(child<QRadioButton>(d, "selectionButton")->isEnabled(), c.selectionOffered);
        EXPECT_EQ(child<QRadioButton>(d, "selectionButton")->text(),
                  QLatin1String(c.selectionText));
        EXPECT_EQ(child<QRadioButton>(d, "allButton")->text(), QLatin1String("All 5 records"));
        d.reject();
    };
    ExportDialog::run(nullptr, list, c.selection, dialogs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportRangeCases,
    testing::Values(RangeCase{"NoSelection", std::nullopt, "allButton", false,
                              "The selected records"},
                    RangeCase{"OneRowAsFindLeavesIt", std::pair<std::size_t, std::size_t>{2, 2},
                              "allButton", true, "The 1 selected record"},
                    RangeCase{"TwoRows", std::pair<std::size_t, std::size_t>{1, 2},
                              "selectionButton", true, "The 2 selected records"}),
    [](const testing::TestParamInfo<RangeCase>& p) { return std::string(p.param.name); });

TEST_F(ExportDialogFixture, CancelledItAsksForNoFile) {
    dialogs.onModal = [](QDialog& d) { d.reject(); };
    EXPECT_FALSE(ExportDialog::run(nullptr, list, std::nullopt, dialogs));
    EXPECT_EQ(dialogs.saveDialogsRun, 0);
}

TEST_F(ExportDialogFixture, NoFileChosenWritesNothing) {
    dialogs.onModal = [](QDialog& d) { clickOk(d); };
    dialogs.saveNames = {QString()};
    EXPECT_FALSE(ExportDialog::run(nullptr, list, std::nullopt, dialogs));
    EXPECT_EQ(dialogs.saveDialogsRun, 1);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(ExportDialogFixture, OffersOnlyWhatCanBeExported) {
    dialogs.onModal = [](QDialog& d) {
        EXPECT_FALSE(child<QRadioButton>(d, "selectionButton")->isEnabled());
        EXPECT_TRUE(child<QRadioButton>(d, "allButton")->isChecked());
        EXPECT_FALSE(child<QDateTimeEdit>(d, "fromEdit")->isEnabled());
        EXPECT_TRUE(okButton(d)->isEnabled());
        // Takes away the last column, then gives one back, so that OK is enabled again and the
        // time range alone can disable it further down.
        onlyColumns(d, {});
        EXPECT_FALSE(okButton(d)->isEnabled()) << "no column";
        onlyColumns(d, {"value2Box"});
        EXPECT_TRUE(okButton(d)->isEnabled());
        child<QRadioButton>(d, "timeButton")->setChecked(true);
        EXPECT_TRUE(child<QDateTimeEdit>(d, "fromEdit")->isEnabled());
        // The range the records span is offered.
        EXPECT_EQ(child<QDateTimeEdit>(d, "fromEdit")->dateTime().toMSecsSinceEpoch(), At);
        EXPECT_EQ(child<QDateTimeEdit>(d, "toEdit")->dateTime().toMSecsSinceEpoch(), At + 4000);
        // One millisecond past the offered end is the smallest step that turns the range round.
        child<QDateTimeEdit>(d, "fromEdit")->setDateTime(QDateTime::fromMSecsSinceEpoch(At + 4001));
        EXPECT_FALSE(okButton(d)->isEnabled()) << "from after to";
        child<QRadioButton>(d, "jsonButton")->setChecked(true);
        EXPECT_FALSE(child<QComboBox>(d, "profileBox")->isEnabled());
        d.reject();
    };
    ExportDialog::run(nullptr, list, std::nullopt, dialogs);
}

TEST_F(ExportDialogFixture, CancelDuringTheExportKeepsTheOldFile) {
    writeOld(path("out.csv"));
    // The cancel is queued before OK is clicked, since run() returns only when the export is over.
    dialogs.onModal = [](QDialog& d) {
        // Cancel as soon as the export's event loop runs.
        QMetaObject::invokeMethod(
            qApp,
            [] {
                // The progress dialog is created inside run(), out of the test's reach, so it is
                // looked for among the application's windows.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* p = qobject_cast<QProgressDialog*>(w)) p->cancel();
            },
            Qt::QueuedConnection);
        clickOk(d);
    };
    dialogs.saveNames = {path("out.csv")};
    EXPECT_FALSE(ExportDialog::run(nullptr, list, std::nullopt, dialogs));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(read(path("out.csv")), "old\r\n");
    EXPECT_EQ(files(), QStringList{"out.csv"});
}

TEST_F(ExportDialogFixture, AFullDiskIsShownAndKeepsTheOldFile) {
    writeOld(path("out.csv"));
    dialogs.onModal = [](QDialog& d) { clickOk(d); };
    dialogs.saveNames = {path("out.csv")};
    {
        // The limit holds for this block only and is gone before the files are read back. The case
        // relies on the header and five records taking more than 100 bytes.
        testsupport::FileSizeLimit full(100);
        EXPECT_FALSE(ExportDialog::run(nullptr, list, std::nullopt, dialogs));
    }
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(dialogs.messages[0].detail.startsWith("Cannot write " + path("out.csv") + ": "))
        << dialogs.messages[0].detail.toStdString();
    EXPECT_EQ(read(path("out.csv")), "old\r\n");
    EXPECT_EQ(files(), QStringList{"out.csv"});
}

// Goes straight to exportRecords, without the dialog. The clear is queued, not called, so it takes
// effect only when events are processed while the export is under way.
TEST_F(ExportDialogFixture, RecordsClearedMeanwhileFailTheExport) {
    QMetaObject::invokeMethod(
        qApp, [this] { store.clear(); }, Qt::QueuedConnection);
    QString error;
    EXPECT_EQ(
        ExportDialog::exportRecords(nullptr, list, 0, 5, ExportOptions{}, path("out.csv"), &error),
        ExportDialog::Outcome::Failed);
    EXPECT_EQ(error, "The records were cleared while they were exported.");
    EXPECT_TRUE(files().isEmpty());
}

// What the window passes as the selection.
struct SelectionCase {
    const char* name;
    RecordView::Pos anchor;
    RecordView::Pos caret;
    ExportDialog::Selection records;
};

void PrintTo(const SelectionCase& c, std::ostream* os) {
    *os << c.name;
}

class ViewSelection : public testing::TestWithParam<SelectionCase> {};

TEST_P(ViewSelection, NamesTheRecordsItHoldsTextOf) {
    const SelectionCase& c = GetParam();
    RecordStore store;
    fill(store, 6);
    const RecordList list(store);
    RecordView view;
    view.setList(&list);
    view.recordsReplaced();
    view.select(c.anchor, c.caret);
    EXPECT_EQ(view.selectedRecords(), c.records);
}

using Rows = std::pair<std::size_t, std::size_t>;

INSTANTIATE_TEST_SUITE_P(
    Cases, ViewSelection,
    testing::Values(SelectionCase{"None", {2, 3}, {2, 3}, std::nullopt},
                    SelectionCase{"WithinOneLine", {2, 1}, {2, 5}, Rows{2, 2}},
                    SelectionCase{"DownwardsIntoALine", {1, 4}, {3, 2}, Rows{1, 3}},
                    SelectionCase{"Upwards", {4, 2}, {1, 0}, Rows{1, 4}},
                    SelectionCase{"EndingAtALinesStartLeavesItOut", {1, 0}, {4, 0}, Rows{1, 3}}),
    [](const testing::TestParamInfo<SelectionCase>& p) { return std::string(p.param.name); });

} // namespace
