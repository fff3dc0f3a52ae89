#include "forms/RecordFileWindow.h"

#include "forms/PlotDock.h"
#include "forms/PlotView.h"
#include "forms/RecordView.h"
#include "forms/UserDialogs.h"

#include <QDragEnterEvent>
#include <QDropEvent>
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
    : QMainWindow(parent), m_records(std::make_unique<RecordStore>()) {
    setAcceptDrops(true);
    resize(659, 576);
    m_panel = RecordsPanel::build(this, m_records.get());
    m_panel.plotDock->hide();
    QMenu* file = menuBar()->addMenu(QStringLiteral("File(&F)"));
    QAction* openAction = file->addAction(QStringLiteral("Open Recording(&O)..."));
    openAction->setObjectName(QStringLiteral("openRecordingAction"));
    openAction->setShortcut(QKeySequence::Open);
    addAction(openAction);
    connect(openAction, &QAction::triggered, this, [this] { chooseAndOpen(this); });
    m_panel.addMenus(this, file, *m_records);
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
    m_followTimer.setInterval(FollowMs);
    connect(&m_indexTimer, &QTimer::timeout, this, &RecordFileWindow::indexSome);
    connect(&m_followTimer, &QTimer::timeout, this, &RecordFileWindow::lookAtFile);
    connect(m_panel.view, &RecordView::recordsShown, this, &RecordFileWindow::refreshStatus);
}

RecordFileWindow::~RecordFileWindow() {
    m_panel.detach();
}

bool RecordFileWindow::open(const QString& path, QString* error) {
    std::string why;
    m_panel.view->setStore(nullptr);
    const bool opened = m_records->openFile(QFile::encodeName(path).toStdString(), &why);
    m_panel.view->setStore(m_records.get());
    m_panel.plotDock->plotView()->recordsReplaced();
    if (!opened) {
        if (error) *error = QString::fromLocal8Bit(why.c_str());
        return false;
    }
    setWindowTitle(QFileInfo(path).fileName() + QStringLiteral(" - Nivrec"));
    setWindowFilePath(path);
    m_state = QStringLiteral("Reading");
    refreshStatus();
    m_indexTimer.start();
    m_followTimer.start();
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

void RecordFileWindow::chooseAndOpen(QWidget* parent) {
    static QString lastFolder;
    for (const QString& path : userDialogs().chooseFilesToOpen(parent, lastFolder)) {
        lastFolder = QFileInfo(path).absolutePath();
        openWindow(path);
    }
}

QStringList RecordFileWindow::filesIn(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    return files;
}

void RecordFileWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!filesIn(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void RecordFileWindow::dropEvent(QDropEvent* event) {
    for (const QString& path : filesIn(event->mimeData()))
        openWindow(path);
    event->acceptProposedAction();
}

void RecordFileWindow::indexSome() {
    QElapsedTimer clock;
    clock.start();
    std::size_t added = 0;
    do {
        added += m_records->indexMore(SliceBytes);
    } while (!m_records->indexedAll() && clock.elapsed() < SliceMs);
    if (!m_records->indexedAll())
        m_indexTimer.start();
    else if (m_state == QLatin1String("Reading"))
        m_state = QStringLiteral("Following");
    if (added > 0) m_panel.view->batchAppended();
    refreshStatus();
}

void RecordFileWindow::lookAtFile() {
    const QString name = QFileInfo(m_records->openedPath().c_str()).fileName();
    switch (m_records->checkFile()) {
    case RecordStore::FileChange::None:
        return;
    case RecordStore::FileChange::Grew:
        if (!m_indexTimer.isActive()) indexSome();
        return;
    case RecordStore::FileChange::Cut:
        m_state = QStringLiteral("Cut short by another program: showing what is left");
        m_panel.view->recordsReplaced();
        m_panel.plotDock->plotView()->recordsReplaced();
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
    m_countLabel->setText(QStringLiteral("Records: %1").arg(m_panel.view->lineCount()));
    const std::uint64_t skipped = m_records->skippedLines();
    m_skippedLabel->setVisible(skipped > 0);
    m_skippedLabel->setText(QStringLiteral("Skipped: %1 lines that are not records").arg(skipped));
    if (m_state == QLatin1String("Reading") && m_records->fileBytes() > 0)
        m_stateLabel->setText(QStringLiteral("Reading: %1%")
                                  .arg(100 * m_records->indexedBytes() / m_records->fileBytes()));
    else
        m_stateLabel->setText(m_state);
    m_panel.refreshActions(*m_records);
}
