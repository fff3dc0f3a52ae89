/*
 * Shows one recording, or a run of them as a single list, and keeps it up to date. open and
 * openRun hand the files to the pane, then startReading resets the window's state and starts a
 * zero-length timer. Each timeout runs indexSome, which reads a slice and starts the timer again
 * until the store has indexed everything. Later growth comes through FileWatch to lookAtFile, and
 * new files through the folder watcher to takeInNewFiles; both lead back to indexSome. m_state
 * holds the text that refreshStatus puts in the status bar.
 */
#include "forms/RecordFileWindow.h"

#include "forms/ViewKeeper.h"

#include "forms/FileDrops.h"
#include "forms/RecordsPane.h"
#include "forms/UserDialogs.h"
#include "recording/Recorder.h"
#include "recording/RecordingNames.h"
#include "recording/RecordingRun.h"
#include "wording/CountText.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QTimeZone>
#include <QUrl>

#include <functional>

namespace {

// One slice of indexing: short enough that the window stays responsive while a big file is
// read, long enough that the event loop costs little beside it.
constexpr int SliceMs = 15;
constexpr std::uint64_t SliceBytes = 1 << 20; // between looks at the clock
// Files named in a notice of those left out; the rest are counted.
constexpr int NamedLeftOut = 10;

void cannotOpen(const QString& what, const QString& why) {
    userDialogs().message(nullptr, QStringLiteral("Cannot open %1").arg(what),
                          QStringLiteral("Nivrec"), QMessageBox::Warning, QMessageBox::Ok, why);
}

// A new window filled by open, shown, deleted when closed; nullptr, the reason shown, when open
// fails.
RecordFileWindow* windowOn(const QString& what,
                           const std::function<bool(RecordFileWindow&, QString*)>& open) {
    auto* window = new RecordFileWindow;
    // The window has no parent, so closing it is what frees it. A pointer returned from here is
    // good only until then.
    window->setAttribute(Qt::WA_DeleteOnClose);
    QString error;
    if (!open(*window, &error)) {
        cannotOpen(what, error);
        delete window;
        return nullptr;
    }
    window->show();
    return window;
}

// When a recording's first record came, as its name says; the name when it says nothing.
QString timeNamed(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const std::optional<RecordingName> r = parseRecordingFileName(name);
    if (!r) return name;
    // A utcMs of 0 would read "1970-01-01 00:00:00 UTC"; a name marked old gets the same form
    // without the suffix.
    return QDateTime::fromMSecsSinceEpoch(r->utcMs, QTimeZone::utc())
               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           (r->old ? QString() : QStringLiteral(" UTC"));
}

} // namespace

RecordFileWindow::RecordFileWindow(QWidget* parent)
    : QMainWindow(parent), m_pane(new RecordsPane(this)), m_watch(this) {
    FileDrops::watch(this);
    resize(659, 576);
    QMenu* file = menuBar()->addMenu(QStringLiteral("File(&F)"));
    QAction* openAction = file->addAction(QStringLiteral("Open Recording(&O)..."));
    openAction->setObjectName(QStringLiteral("openRecordingAction"));
    openAction->setShortcut(QKeySequence::Open);
    // Added to the window as well as the menu, so that the shortcut does not depend on the menu
    // bar being shown.
    addAction(openAction);
    connect(openAction, &QAction::triggered, this,
            [this] { chooseAndOpen(this, m_pane->dialogFolders()); });
    QAction* runAction = file->addAction(QStringLiteral("Open Whole Run(&W)..."));
    runAction->setObjectName(QStringLiteral("openRunAction"));
    connect(runAction, &QAction::triggered, this,
            [this] { chooseAndOpenRun(this, m_pane->dialogFolders()); });
    QAction* folderAction = file->addAction(QStringLiteral("Open Folder as Runs(&D)..."));
    folderAction->setObjectName(QStringLiteral("openFolderRunsAction"));
    connect(folderAction, &QAction::triggered, this,
            [this] { chooseFolderAndOpenRuns(this, m_pane->dialogFolders()); });
    QAction* wholeAction = file->addAction(QStringLiteral("Show Whole Run(&R)"));
    wholeAction->setObjectName(QStringLiteral("showWholeRunAction"));
    connect(wholeAction, &QAction::triggered, this, &RecordFileWindow::showWholeRun);
    m_pane->addMenus(file);
    // Until a file is open: the default recordings folder.
    m_pane->setDialogFolders(
        {DialogFolders::programSettingsFile(), [this] {
             const std::string& opened = records().openedPath();
             return opened.empty() ? Recorder::defaultFolder()
                                   : QFileInfo(QString::fromStdString(opened)).absolutePath();
         }});
    statusBar()->setSizeGripEnabled(false);
    m_countLabel = new QLabel(this);
    m_skippedLabel = new QLabel(this);
    m_stateLabel = new QLabel(this);
    m_countLabel->setObjectName(QStringLiteral("countLabel"));
    m_skippedLabel->setObjectName(QStringLiteral("skippedLabel"));
    m_stateLabel->setObjectName(QStringLiteral("fileStateLabel"));
    for (QLabel* l : {m_countLabel, m_skippedLabel, m_stateLabel}) {
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        statusBar()->addWidget(l);
    }
    // Single shot with no delay: each slice asks for the next one itself, and events already
    // waiting get their turn in between.
    m_indexTimer.setSingleShot(true);
    m_indexTimer.setInterval(0);
    m_watch.setObjectName(QStringLiteral("fileWatch"));
    connect(&m_indexTimer, &QTimer::timeout, this, &RecordFileWindow::indexSome);
    connect(&m_watch, &FileWatch::look, this, &RecordFileWindow::lookAtFile);
    connect(&m_folderWatch, &QFileSystemWatcher::directoryChanged, this,
            &RecordFileWindow::takeInNewFiles);
    connect(m_pane, &RecordsPane::recordsShown, this, &RecordFileWindow::refreshStatus);
    new ViewKeeper(*m_pane, DialogFolders::programSettingsFile(), QStringLiteral("FileView"));
}

RecordFileWindow::~RecordFileWindow() = default;

const RecordStore& RecordFileWindow::records() const {
    return m_pane->records();
}

bool RecordFileWindow::open(const QString& path, QString* error) {
    // startReading comes only after the pane has opened the file, so a failure leaves this
    // window's title, watch and run fields alone.
    if (!m_pane->openFile(path, error)) return false;
    startReading(path);
    return true;
}

// Clears what belonged to an earlier run, so that its folder is no longer followed. openRun calls
// this first and then fills the run fields in again.
void RecordFileWindow::startReading(const QString& path) {
    m_runEnds.clear();
    m_runFolder.clear();
    m_runNames.clear();
    m_leftOutTold = 0;
    // QFileSystemWatcher warns when it is asked to remove an empty list.
    if (!m_folderWatch.directories().isEmpty())
        m_folderWatch.removePaths(m_folderWatch.directories());
    setWindowTitle(QFileInfo(path).fileName() + QStringLiteral(" - Nivrec"));
    setWindowFilePath(path);
    // This text doubles as a flag: followLastFile, indexSome and refreshStatus compare m_state
    // with it, so the wording has to change in all of them together.
    m_state = QStringLiteral("Reading");
    refreshStatus();
    m_indexTimer.start();
    // Recorded so that followLastFile can tell when the store has moved on to another file.
    m_followed = path;
    m_watch.watch(path);
}

// paths must already be in recording order, because the last one decides whether newer files are
// followed. An empty list has to be turned down by openFiles, since the code after it takes the
// first and last elements.
bool RecordFileWindow::openRun(const QStringList& paths, QString* error) {
    if (paths.size() > static_cast<qsizetype>(RecordStore::MaxFiles)) {
        if (error)
            *error = QStringLiteral("A run of %1 files is more than the %2 one window reads.")
                         .arg(paths.size())
                         .arg(RecordStore::MaxFiles);
        return false;
    }
    if (!m_pane->openFiles(paths, error)) return false;
    startReading(QFile::decodeName(records().openedPath().c_str()));
    // Set after startReading, which clears it.
    m_runEnds = QStringList{paths.constFirst(), paths.constLast()};
    // Newer files are taken in only when the run ends with its port's newest.
    const QFileInfo last(paths.constLast());
    m_runPort = portOfRecording(last.fileName());
    const QStringList folderRun = recordingsOfPort(last.absolutePath(), m_runPort);
    // If the folder holds A, B and C of a port and only A and B are opened, the last is not the
    // newest. m_runFolder then stays empty and nothing is added later.
    if (!folderRun.isEmpty() && QFileInfo(folderRun.constLast()) == last) {
        m_runFolder = last.absolutePath();
        // Every file of the port now in the folder counts as seen, also those not opened. With A
        // and C chosen, B in between is not mistaken for a new file and put at the end.
        for (const QString& path : folderRun)
            m_runNames.insert(QFileInfo(path).fileName());
        m_folderWatch.addPath(m_runFolder);
    }
    // Needs m_runEnds and m_runPort, so it replaces the title from startReading only here.
    nameRun();
    followLastFile();
    return true;
}

// Once the files read so far are read, the files of the run that could not be read.
void RecordFileWindow::tellLeftOut() {
    const std::vector<std::string>& leftOut = records().unreadableFiles();
    // m_leftOutTold is how many of the store's unreadable files were already reported; only those
    // after it are told now, so files taken in later get a notice of their own.
    if (leftOut.size() > m_leftOutTold) {
        QStringList named;
        // With 13 new ones, this names 10 and the line below adds "and 3 more".
        for (std::size_t i = m_leftOutTold; i < leftOut.size() && i < m_leftOutTold + NamedLeftOut;
             ++i)
            named << QFile::decodeName(leftOut[i].c_str());
        if (leftOut.size() > m_leftOutTold + NamedLeftOut)
            named
                << QStringLiteral("and %1 more").arg(leftOut.size() - m_leftOutTold - NamedLeftOut);
        userDialogs().notice(this,
                             countText(static_cast<qint64>(leftOut.size() - m_leftOutTold),
                                       "%1 file of the run cannot be read and is left out:",
                                       "%1 files of the run cannot be read and are left out:") +
                                 QLatin1Char('\n') + named.join(QLatin1Char('\n')),
                             QStringLiteral("Nivrec"));
    }
    m_leftOutTold = leftOut.size();
}

// Builds the title from the run's ends, port and file count, so it has to run again whenever files
// are added. Without a port it starts with "Run".
void RecordFileWindow::nameRun() {
    const QString port = m_runPort.isEmpty() ? QStringLiteral("Run") : m_runPort + " run";
    setWindowTitle(
        QStringLiteral("%1: %2 to %3, %4 - Nivrec")
            .arg(port, timeNamed(m_runEnds.constFirst()), timeNamed(m_runEnds.constLast()),
                 countText(static_cast<qint64>(records().fileCount()), "%1 file", "%1 files")));
}

// The store goes on to the run's next file once the one before is read: once it reads the
// last, watch that one.
void RecordFileWindow::followLastFile() {
    if (!records().indexedAll()) return;
    const QString path = QFile::decodeName(records().openedPath().c_str());
    // indexSome calls this after each slice; without this check the watch would start over every
    // time.
    if (path == m_followed) return;
    m_followed = path;
    // A message about the file before, such as one cut short, does not describe this one.
    // "Reading" is left alone, since indexSome ends that state itself.
    if (m_state != QLatin1String("Reading")) m_state = QStringLiteral("Watching for new records");
    setWindowFilePath(path);
    m_watch.watch(path);
}

// Runs on each change in the folder and also on each look in polled mode, so it may find nothing
// new. m_runNames keeps a file from being added twice.
void RecordFileWindow::takeInNewFiles() {
    if (m_runFolder.isEmpty()) return;
    const QDir dir(m_runFolder);
    QStringList fresh;
    for (const QString& name : dir.entryList({QStringLiteral("nivrec-*.txt")}, QDir::Files))
        if (!m_runNames.contains(name) && parseRecordingFileName(name) &&
            portOfRecording(name) == m_runPort)
            fresh << dir.filePath(name);
    if (fresh.isEmpty()) return;
    // The store reads files in the order they are added, so several that appear together are
    // sorted first.
    for (const QString& path : inRecordingOrder(fresh)) {
        // A refusal is taken to mean that the run is full. Clearing m_runFolder makes later calls
        // return at once, and files added before the refusal stay.
        if (!m_pane->store().addFile(QFile::encodeName(path).toStdString())) {
            m_state = QStringLiteral("The run holds %1 files: newer ones are not read")
                          .arg(RecordStore::MaxFiles);
            m_runFolder.clear();
            break;
        }
        m_runNames.insert(QFileInfo(path).fileName());
        m_runEnds.last() = path;
    }
    nameRun();
    // An active timer means indexing is still going on and will get to the new files; otherwise it
    // has stopped and has to be set going here.
    if (!m_indexTimer.isActive()) indexSome();
}

RecordFileWindow* RecordFileWindow::openRunWindow(const QStringList& paths) {
    return windowOn(paths.isEmpty() ? QStringLiteral("the run") : paths.constFirst(),
                    [&](RecordFileWindow& w, QString* error) { return w.openRun(paths, error); });
}

void RecordFileWindow::chooseAndOpenRun(QWidget* parent, const DialogFolders& folders) {
    const QStringList paths =
        userDialogs().chooseFilesToOpen(parent, folders.startFolder(DialogFolders::Kind::Open));
    if (paths.isEmpty()) return;
    folders.chose(DialogFolders::Kind::Open, paths.constFirst());
    // A single choice is widened to its run, while several are taken exactly as chosen and only
    // sorted.
    openRunWindow(paths.size() == 1 ? runOf(paths.constFirst()) : inRecordingOrder(paths));
}

void RecordFileWindow::chooseFolderAndOpenRuns(QWidget* parent, const DialogFolders& folders) {
    const QString folder =
        userDialogs().chooseFolder(parent, QStringLiteral("Open the recordings of a folder"),
                                   folders.startFolder(DialogFolders::Kind::Open));
    if (folder.isEmpty()) return;
    // The other callers pass chose a file's path, so a made-up name inside the folder gives it the
    // same form. No such file is created here.
    folders.chose(DialogFolders::Kind::Open, QDir(folder).filePath(QStringLiteral("x")));
    const QStringList ports = recordingPortsIn(folder);
    if (ports.isEmpty()) cannotOpen(folder, QStringLiteral("The folder holds no recordings."));
    // A port whose run cannot be opened shows its own message, and the loop goes on with the next
    // one.
    for (const QString& port : ports)
        openRunWindow(recordingsOfPort(folder, port));
}

bool RecordFileWindow::showWholeRun() {
    const QString path = QFile::decodeName(records().openedPath().c_str());
    const QStringList run = path.isEmpty() ? QStringList() : runOf(path);
    QString error;
    // Covers both a window with nothing open, where the run is empty, and a file that is alone in
    // its run.
    if (run.size() < 2) {
        userDialogs().notice(this, QStringLiteral("No other file of this run is in its folder."),
                             QStringLiteral("Nivrec"));
        return false;
    }
    // Opens the run in place of the single file, so reading starts over from the run's first
    // files.
    if (!openRun(run, &error)) {
        cannotOpen(path, error);
        return false;
    }
    return true;
}

RecordFileWindow* RecordFileWindow::openWindow(const QString& path) {
    return windowOn(path, [&](RecordFileWindow& w, QString* error) { return w.open(path, error); });
}

void RecordFileWindow::chooseAndOpen(QWidget* parent, const DialogFolders& folders) {
    const QStringList paths =
        userDialogs().chooseFilesToOpen(parent, folders.startFolder(DialogFolders::Kind::Open));
    // Only the first file chosen is remembered for the next start folder, and a cancelled dialog
    // changes nothing.
    if (!paths.isEmpty()) folders.chose(DialogFolders::Kind::Open, paths.constFirst());
    for (const QString& path : paths)
        openWindow(path);
}

QStringList RecordFileWindow::filesIn(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls()) return files;
    // Links that are not local files are dropped, so the list can be empty even when the drag
    // carries URLs.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    return files;
}

// Reads one slice and decides what comes next. It is called by the timer and also directly, when
// the file grew or the run got new files while the timer was idle.
void RecordFileWindow::indexSome() {
    QElapsedTimer clock;
    clock.start();
    RecordStore& store = m_pane->store();
    std::size_t added = 0;
    do {
        added += store.indexMore(SliceBytes);
    } while (!store.indexedAll() && clock.elapsed() < SliceMs);
    if (!store.indexedAll())
        m_indexTimer.start();
    else if (m_state == QLatin1String("Reading"))
        m_state = QStringLiteral("Watching for new records");
    if (added > 0) m_pane->batchEnded();
    // Comes before refreshStatus, because it may change m_state.
    followLastFile();
    if (store.indexedAll()) tellLeftOut();
    refreshStatus();
}

void RecordFileWindow::lookAtFile() {
    // While the file is polled, each look also checks the folder, so new files do not depend on
    // the folder watcher's signal alone.
    if (m_watch.mode() == FileWatch::Mode::Polled) takeInNewFiles();
    const QString name = QFileInfo(records().openedPath().c_str()).fileName();
    switch (m_pane->store().checkFile()) {
    case RecordStore::FileChange::None:
        return;
    case RecordStore::FileChange::Grew:
        // If the timer is active, the slices still to come pick up the new bytes.
        if (!m_indexTimer.isActive()) indexSome();
        return;
    case RecordStore::FileChange::Cut:
        m_state = QStringLiteral("Cut short by another program: showing what is left");
        // Records already on show may be gone after a cut, so the pane has to start afresh. A
        // replaced or removed file leaves what was indexed, and the pane is not told.
        m_pane->recordsReplaced();
        break;
    case RecordStore::FileChange::Replaced:
        m_state = QStringLiteral("Replaced by another file: showing what %1 held").arg(name);
        break;
    case RecordStore::FileChange::Removed:
        m_state = QStringLiteral("Removed: showing what it held");
        break;
    }
    // Reached only by the three cases that set m_state; growth refreshes the status through
    // indexSome.
    refreshStatus();
}

QString RecordFileWindow::fileState() const {
    return m_state;
}

void RecordFileWindow::refreshStatus() {
    m_countLabel->setText(QStringLiteral("Records: %1").arg(records().count()));
    const std::uint64_t skipped = records().skippedLines();
    m_skippedLabel->setVisible(skipped > 0);
    m_skippedLabel->setText(countText(static_cast<qint64>(skipped),
                                      "Skipped: %1 line that is not a record",
                                      "Skipped: %1 lines that are not records"));
    // The size check avoids dividing by zero for an empty file. Multiplying by 100 first keeps the
    // fraction from being lost in whole numbers: 3 of 8 bytes give 300 / 8, shown as 37%.
    if (m_state == QLatin1String("Reading") && records().fileBytes() > 0)
        m_stateLabel->setText(QStringLiteral("Reading: %1%")
                                  .arg(100 * records().indexedBytes() / records().fileBytes()));
    else
        m_stateLabel->setText(m_state);
}
