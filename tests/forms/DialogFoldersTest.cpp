// Where the Open, Save As, Export and Export Plot dialogs of each kind of window start: the
// window's own folder at first, then the folder the user last chose a file in, also after a
// restart.

#include "forms/RecordFileWindow.h"
#include "forms/RecordsPane.h"
#include "forms/StationWindow.h"
#include "recording/Recorder.h"

#include "EnvironmentScope.h"
#include "FormFixture.h"
#include "WindowKinds.h"

#include <QApplication>
#include <QFileInfo>

#include <functional>
#include <memory>
#include <optional>

using namespace testsupport;

namespace {

enum class Asked { Open, SaveAs, Export, Picture };

struct FolderCase {
    const char* name;
    Asked asked;
    Asked other; // a dialog of another kind, which keeps a folder of its own
    // The window, on the program folder given; a new one each call, its settings read anew.
    std::function<std::unique_ptr<QMainWindow>(const QString& folder)> make;
    // Where its recordings go, or the folder of the file it shows.
    std::function<QString(const QString& folder)> ownFolder;
};

void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

QString recordingsIn(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("recordings"));
}

QString defaultRecordings(const QString&) {
    return Recorder::defaultFolder();
}

// Folders compared as the file system sees them.
QString real(const QString& folder) {
    return QFileInfo(folder).canonicalFilePath();
}

class DialogFolder : public FormFixture, public testing::WithParamInterface<FolderCase> {
  protected:
    void SetUp() override {
        FormFixture::SetUp();
        // A window without a line of its own keeps its choices in the user's settings.
        config.emplace("XDG_CONFIG_HOME", path("config").toLocal8Bit());
        ASSERT_TRUE(QDir().mkpath(path("elsewhere")));
    }
    void TearDown() override {
        QList<RecordFileWindow*> opened; // by an Open
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<RecordFileWindow*>(w)) opened << f;
        qDeleteAll(opened);
        config.reset();
    }

    // Shows the window a dialog of the kind asked, answered with answer (empty: cancelled), and
    // says which folder it started in.
    QString ask(QMainWindow& window, const QString& answer, Asked asked = GetParam().asked) {
        if (asked == Asked::Open) {
            dialogs->filesToOpen.push_back(answer.isEmpty() ? QStringList() : QStringList{answer});
            trigger(window, "openRecordingAction");
            return dialogs->openFolders.isEmpty() ? QString() : dialogs->openFolders.takeLast();
        }
        dialogs->saveNames.push_back(answer);
        trigger(window, asked == Asked::SaveAs   ? "saveAsAction"
                        : asked == Asked::Export ? "exportAction"
                                                 : "exportPngAction");
        return dialogs->saveFolders.isEmpty() ? QString() : dialogs->saveFolders.takeLast();
    }

    static void trigger(QMainWindow& window, const char* name) {
        auto* action = window.findChild<QAction*>(QLatin1String(name));
        ASSERT_NE(action, nullptr) << name;
        ASSERT_TRUE(waitFor([&] { return action->isEnabled(); })) << name;
        action->trigger();
    }

    // A record in the window, so that Save As and Export can be asked; an opened file has its
    // own.
    static void giveRecord(QMainWindow& window) {
        auto* pane = window.findChild<RecordsPane*>();
        if (!pane->records().openedPath().empty()) return;
        pane->recordArrived(1797413400123, "06/10/31/07, 1234.567, 12.3456, 45.3015");
        pane->batchEnded();
    }

    std::optional<EnvironmentScope> config;
};

TEST_P(DialogFolder, StartsInTheWindowsFolderThenWhereTheUserLastChoseAFile) {
    const QString chosen = path("elsewhere/chosen.txt");
    {
        QFile f(chosen);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write("1, 2, 3\r\n"), 9);
    }
    std::unique_ptr<QMainWindow> window = GetParam().make(dir.path());
    ASSERT_NE(window, nullptr);
    giveRecord(*window);
    const QString own = GetParam().ownFolder(dir.path());

    const QString first = ask(*window, chosen);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(real(first), real(own));
    EXPECT_EQ(real(ask(*window, QString())), real(path("elsewhere")));
    EXPECT_EQ(real(ask(*window, QString(), GetParam().other)), real(own));

    window = GetParam().make(dir.path()); // as after a restart: the settings read again
    ASSERT_NE(window, nullptr);
    giveRecord(*window);
    EXPECT_EQ(real(ask(*window, QString())), real(path("elsewhere")));
}

INSTANTIATE_TEST_SUITE_P(
    Windows, DialogFolder,
    testing::Values(
        FolderCase{"LiveOpen", Asked::Open, Asked::Export, liveWindow, recordingsIn},
        FolderCase{"LiveSaveAs", Asked::SaveAs, Asked::Open, liveWindow, recordingsIn},
        FolderCase{"LiveExport", Asked::Export, Asked::SaveAs, liveWindow, recordingsIn},
        FolderCase{"LivePlotPicture", Asked::Picture, Asked::Export, liveWindow, recordingsIn},
        FolderCase{"OpenedFileOpen", Asked::Open, Asked::SaveAs, fileWindow, QDir::cleanPath},
        FolderCase{"OpenedFileSaveAs", Asked::SaveAs, Asked::Export, fileWindow, QDir::cleanPath},
        FolderCase{"OpenedFileExport", Asked::Export, Asked::Open, fileWindow, QDir::cleanPath},
        FolderCase{"OpenedFilePlotPicture", Asked::Picture, Asked::SaveAs, fileWindow,
                   QDir::cleanPath},
        FolderCase{"StationSaveAs", Asked::SaveAs, Asked::Export, stationWindow, defaultRecordings},
        FolderCase{"StationExport", Asked::Export, Asked::SaveAs, stationWindow, defaultRecordings},
        FolderCase{"StationPlotPicture", Asked::Picture, Asked::Export, stationWindow,
                   defaultRecordings}),
    [](const testing::TestParamInfo<FolderCase>& p) { return std::string(p.param.name); });

} // namespace
