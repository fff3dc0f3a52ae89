#include "forms/RecordFileWindow.h"

#include "forms/ViewKeeper.h"

#include "forms/FileDrops.h"
#include "forms/RecordsPane.h"
#include "forms/UserDialogs.h"
#include "recording/Recorder.h"
#include "wording/CountText.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QUrl>

namespace {

// One slice of indexing: short enough that the window stays responsive while a big file is
// read, long enough that the event loop costs little beside it.
constexpr int SliceMs = 15;
constexpr std::uint64_t SliceBytes = 1 << 20; // between looks at the clock

} // namespace

RecordFileWindow::RecordFileWindow(QWidget* parent)
    : QMainWindow(parent), m_pane(new RecordsPane(this)), m_watch(this) {
    FileDrops::watch(this);
    resize(659, 576);
    QMenu* file = menuBar()->addMenu(QStringLiteral("File(&F)"));
    QAction* openAction = file->addAction(QStringLiteral("Open Recording(&O)..."));
    openAction->setObjectName(QStringLiteral("openRecordingAction"));
    openAction->setShortcut(QKeySequence::Open);
    addAction(openAction);
    connect(openAction, &QAction::triggered, this,
            [this] { chooseAndOpen(this, m_pane->dialogFolders()); });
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
    m_indexTimer.setSingleShot(true);
    m_indexTimer.setInterval(0);
    m_watch.setObjectName(QStringLiteral("fileWatch"));
    connect(&m_indexTimer, &QTimer::timeout, this, &RecordFileWindow::indexSome);
    connect(&m_watch, &FileWatch::look, this, &RecordFileWindow::lookAtFile);
    connect(m_pane, &RecordsPane::recordsShown, this, &RecordFileWindow::refreshStatus);
    new ViewKeeper(*m_pane, DialogFolders::programSettingsFile(), QStringLiteral("FileView"));
}

RecordFileWindow::~RecordFileWindow() = default;

const RecordStore& RecordFileWindow::records() const {
    return m_pane->records();
}

bool RecordFileWindow::open(const QString& path, QString* error) {
    if (!m_pane->openFile(path, error)) return false;
    setWindowTitle(QFileInfo(path).fileName() + QStringLiteral(" - Nivrec"));
    setWindowFilePath(path);
    m_state = QStringLiteral("Reading");
    refreshStatus();
    m_indexTimer.start();
    m_watch.watch(path);
    return true;
}

RecordFileWindow* RecordFileWindow::openWindow(const QString& path) {
    auto* window = new RecordFileWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    QString error;
    if (!window->open(path, &error)) {
        userDialogs().message(nullptr, QStringLiteral("Cannot open %1").arg(path),
                              QStringLiteral("Nivrec"), QMessageBox::Warning, QMessageBox::Ok,
                              error);
        delete window;
        return nullptr;
    }
    window->show();
    return window;
}

void RecordFileWindow::chooseAndOpen(QWidget* parent, const DialogFolders& folders) {
    const QStringList paths =
        userDialogs().chooseFilesToOpen(parent, folders.startFolder(DialogFolders::Kind::Open));
    if (!paths.isEmpty()) folders.chose(DialogFolders::Kind::Open, paths.constFirst());
    for (const QString& path : paths)
        openWindow(path);
}

QStringList RecordFileWindow::filesIn(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    return files;
}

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
    refreshStatus();
}

void RecordFileWindow::lookAtFile() {
    const QString name = QFileInfo(records().openedPath().c_str()).fileName();
    switch (m_pane->store().checkFile()) {
    case RecordStore::FileChange::None:
        return;
    case RecordStore::FileChange::Grew:
        if (!m_indexTimer.isActive()) indexSome();
        return;
    case RecordStore::FileChange::Cut:
        m_state = QStringLiteral("Cut short by another program: showing what is left");
        m_pane->recordsReplaced();
        break;
    case RecordStore::FileChange::Replaced:
        m_state = QStringLiteral("Replaced by another file: showing what %1 held").arg(name);
        break;
    case RecordStore::FileChange::Removed:
        m_state = QStringLiteral("Removed: showing what it held");
        break;
    }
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
    if (m_state == QLatin1String("Reading") && records().fileBytes() > 0)
        m_stateLabel->setText(QStringLiteral("Reading: %1%")
                                  .arg(100 * records().indexedBytes() / records().fileBytes()));
    else
        m_stateLabel->setText(m_state);
}
