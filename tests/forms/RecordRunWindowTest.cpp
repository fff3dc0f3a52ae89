// A recorder's run, rotated at full speed, opened as one list the three ways a user can.

#include "forms/RecordFileWindow.h"
#include "recording/RecordTime.h"
#include "recording/Recorder.h"
#include "recording/RecordingRun.h"

#include "FormFixture.h"

#include <QApplication>
#include <QDir>

using namespace testsupport;

namespace {

constexpr qint64 T0 = 1797413400000; // 2026-12-16T09:30:00Z

// The second field carries the index, so no two records are alike: i = 0 gives 1000.567 and i =
// 5699 gives 6699.567. All of these lines have the same length.
std::string lineOf(int i) {
    return "06/10/31/07, " + std::to_string(1000 + i) + ".567, 12.3456, 45.3015";
}

QList<RecordFileWindow*> fileWindows() {
    QList<RecordFileWindow*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<RecordFileWindow*>(w); f && f->isVisible()) windows << f;
    return windows;
}

// Several windows are open at once, the single file's beside the runs', so they are told apart by
// how their titles begin. Gives null when none matches.
RecordFileWindow* windowTitled(const QString& start) {
    for (RecordFileWindow* w : fileWindows())
        if (w->windowTitle().startsWith(start)) return w;
    return nullptr;
}

// Records [from, to) of port through a recorder that rotates by size, and on request every
// so often, as fast as it takes them.
void record(Recorder& recorder, int from, int to) {
    for (int i = from; i < to; ++i) {
        // Arrival times rise by 7 ms a record, so they identify a record as its text does.
        recorder.append(T0 + i * 7, lineOf(i));
        // For 5000 records this rotates after i = 1000, 2777 and 4554, on top of the rotations by
        // size. The next would be 6331, beyond what the test sends.
        if (i % 1777 == 1000) recorder.rotate();
    }
    // The windows read the files, so everything appended must be written out before a caller
    // looks.
    ASSERT_TRUE(recorder.flush());
}

bool readAll(RecordFileWindow* w, std::size_t count) {
    // Waiting for at least count lets a window with too many records end the wait at once; the
    // exact comparison then fails it. indexedAll keeps a count reached midway through reading from
    // passing.
    return waitFor([&] { return w->records().count() >= count && w->records().indexedAll(); }) &&
           w->records().count() == count;
}

// Every record once, in the order sent.
void expectRecords(const RecordStore& store, int count) {
    // Checked first so that the indexes below are within range. With the count right, a match at
    // each index rules out gaps, duplicates and swaps.
    ASSERT_EQ(store.count(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(store.fullLine(static_cast<std::size_t>(i)), lineOf(i)) << i;
        ASSERT_EQ(store.arrivalTime(static_cast<std::size_t>(i)), T0 + i * 7) << i;
    }
}

enum class Way { WholeRunOfTheFileShown, OneFileChosen, FolderChosen };

struct WayCase {
    const char* name;
    Way way;
};

// GoogleTest finds this by overload and prints the case's name instead of its raw bytes.
void PrintTo(const WayCase& c, std::ostream* os) {
    *os << c.name;
}

class RunWindow : public FormFixture, public testing::WithParamInterface<WayCase> {
  protected:
    void TearDown() override { qDeleteAll(fileWindows()); }
};

TEST_P(RunWindow, ShowsEveryRecordOnceAcrossTheFilesAndFollowsTheNewest) {
    // At about 280 records a file this makes some 18 files, and the rotations on request add to
    // them, which is why more than 15 are expected below.
    const int sent = 5000;
    RecorderOptions options;
    options.folder = recordings();
    options.port = QStringLiteral("/dev/ttyUSB0");
    options.rotation = RecordingRotation::bySize(20000); // about 280 records a file
    Recorder recorder(options);
    record(recorder, 0, sent);
    RecorderOptions otherPort = options;
    otherPort.port = QStringLiteral("/dev/ttyUSB1");
    {
        // A second port writes to the same folder, so a run that mixed ports would show ten
        // records too many. The inner scope ends this recorder before the folder is listed.
        Recorder other(otherPort);
        record(other, 0, 10);
    }
    const QStringList files = recordingsOfPort(recordings(), QStringLiteral("ttyUSB0"));
    ASSERT_GT(files.size(), 15);

    // Starts from a file in the middle, so the run has to be extended both backwards and forwards.
    RecordFileWindow* shown = RecordFileWindow::openWindow(files[files.size() / 2]);
    ASSERT_NE(shown, nullptr);
    switch (GetParam().way) {
    case Way::WholeRunOfTheFileShown:
        shown->findChild<QAction*>(QStringLiteral("showWholeRunAction"))->trigger();
        break;
    case Way::OneFileChosen:
        // Not the file already shown, and early in the run; the whole run must open from it all
        // the same.
        dialogs->filesToOpen.push_back({files[3]});
        shown->findChild<QAction*>(QStringLiteral("openRunAction"))->trigger();
        break;
    case Way::FolderChosen:
        dialogs->folders.push_back(recordings());
        shown->findChild<QAction*>(QStringLiteral("openFolderRunsAction"))->trigger();
        // A folder holds the runs of both ports, and each gets its own window.
        ASSERT_NE(windowTitled(QStringLiteral("ttyUSB1 run: 2026-12-16 09:30:00 UTC to ")),
                  nullptr);
        break;
    }
    RecordFileWindow* run =
        windowTitled(QStringLiteral("ttyUSB0 run: 2026-12-16 09:30:00 UTC to "));
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(
        run->windowTitle().endsWith(QStringLiteral(", %1 files - Nivrec").arg(files.size())))
        << run->windowTitle().toStdString();
    ASSERT_TRUE(readAll(run, sent));
    expectRecords(run->records(), sent);

    // The recorder goes on into new files: they show at the end, in order.
    recorder.rotate();
    // Numbering goes on where it stopped: record 5000 arrives at T0 + 35000 ms, so the longer list
    // can be checked by the same rule from index 0.
    record(recorder, sent, sent + 700);
    ASSERT_TRUE(readAll(run, sent + 700));
    expectRecords(run->records(), sent + 700);
    // The folder is listed again because the 700 new records added files since the first listing.
    EXPECT_EQ(
        run->records().fileCount(),
        static_cast<std::size_t>(recordingsOfPort(recordings(), QStringLiteral("ttyUSB0")).size()));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, RunWindow,
    testing::Values(WayCase{"WholeRunOfTheFileShown", Way::WholeRunOfTheFileShown},
                    WayCase{"OneFileChosen", Way::OneFileChosen},
                    WayCase{"FolderChosen", Way::FolderChosen}),
    [](const testing::TestParamInfo<WayCase>& p) { return std::string(p.param.name); });

struct RefusalCase {
    const char* name;
    int copies;      // of one readable recording
    bool withFolder; // a folder among the files chosen
    bool opens;
    const char* said; // the start of the notice or the message
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class RunWindowLimits : public FormFixture, public testing::WithParamInterface<RefusalCase> {
  protected:
    void TearDown() override { qDeleteAll(fileWindows()); }
};

TEST_P(RunWindowLimits, SayWhatIsLeftOutOrRefused) {
    const RefusalCase& c = GetParam();
    QFile file(path(QStringLiteral("nivrec-ttyUSB0-20261216T093000Z.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const std::string line = recordTimeText(T0) + "\t" + lineOf(0) + "\r\n";
    ASSERT_EQ(file.write(line.data(), static_cast<qint64>(line.size())),
              static_cast<qint64>(line.size()));
    file.close();
    // One path repeated stands in for many files, so 10001 of them need only one on disk. Each
    // copy contributes one record, which is why the expected record count equals copies.
    QStringList paths(c.copies, file.fileName());
    // Placed between the two readable files, so reading has to carry on past it.
    if (c.withFolder) paths.insert(1, dir.path());
    RecordFileWindow* w = RecordFileWindow::openRunWindow(paths);
    ASSERT_EQ(w != nullptr, c.opens);
    // The notice about files left out is looked for only once reading has finished.
    EXPECT_TRUE(!w || readAll(w, static_cast<std::size_t>(c.copies))); // then it tells
    // A window that opens reports through a notice's text; a refusal comes as a message with the
    // reason in its detail.
    const std::vector<AskedMessage>& said = c.opens ? dialogs->notices : dialogs->messages;
    ASSERT_EQ(said.size(), 1u);
    const QString text = c.opens ? said[0].text : said[0].detail;
    EXPECT_TRUE(text.startsWith(QLatin1String(c.said))) << text.toStdString();
    // Compared both ways: the folder is named with its reason when it was among the paths, and not
    // mentioned otherwise.
    EXPECT_EQ(text.contains(dir.path() + ": Is a directory"), c.withFolder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunWindowLimits,
    testing::Values(RefusalCase{"AFileThatCannotBeReadIsLeftOutAndSaid", 2, true, true,
                                "1 file of the run cannot be read and is left out:\n"},
                    RefusalCase{"MoreFilesThanAWindowReadsAreRefused", 10001, false, false,
                                "A run of 10001 files is more than the 10000 one window reads."}),
    [](const testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

} // namespace
