#include "forms/RecordFileWindow.h"

#include "forms/ExportDialog.h"
#include "forms/FindBar.h"
#include "forms/PlotDock.h"
#include "forms/PlotView.h"
#include "forms/RecordView.h"
#include "forms/SaveRecords.h"
#include "forms/UserDialogs.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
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
    createActions();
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
    connect(m_panel.view, &RecordView::selectionChanged, this,
            [this] { m_copyAction->setEnabled(m_panel.view->hasSelection()); });
}

RecordFileWindow::~RecordFileWindow() {
    m_panel.detach();
}

void RecordFileWindow::createActions() {
    const auto action = [this](QMenu* menu, const QString& text, const QKeySequence& keys,
                               const char* name) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(keys);
        addAction(a);
        return a;
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("File(&F)"));
    connect(action(file, QStringLiteral("Open Recording(&O)..."), QKeySequence::Open,
                   "openRecordingAction"),
            &QAction::triggered, this, [this] { chooseAndOpen(this); });
    connect(action(file, QStringLiteral("Save As(&A)..."),
                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), "saveAsAction"),
            &QAction::triggered, this, &RecordFileWindow::saveAs);
    connect(action(file, QStringLiteral("Export(&E)..."), QKeySequence(Qt::CTRL | Qt::Key_E),
                   "exportAction"),
            &QAction::triggered, this, [this] {
                ExportDialog::run(this, *m_records, m_panel.view->selectedRecords(), userDialogs());
            });
    file->addSeparator();
    connect(action(file, QStringLiteral("Close(&C)"), QKeySequence::Close, "closeAction"),
            &QAction::triggered, this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("Edit(&E)"));
    m_copyAction = action(edit, QStringLiteral("Copy(&C)"), QKeySequence::Copy, "copyAction");
    m_copyAction->setEnabled(false);
    connect(m_copyAction, &QAction::triggered, m_panel.view, &RecordView::copyToClipboard);
    connect(
        action(edit, QStringLiteral("Select All(&S)"), QKeySequence::SelectAll, "selectAllAction"),
        &QAction::triggered, m_panel.view, &RecordView::selectAll);
    edit->addSeparator();
    connect(action(edit, QStringLiteral("Find(&F)..."), QKeySequence::Find, "findAction"),
            &QAction::triggered, m_panel.findBar, &FindBar::open);
    edit->addSeparator();
    m_fullLinesAction =
        action(edit, QStringLiteral("View Extra"), QKeySequence(), "fullLinesAction");
    m_fullLinesAction->setCheckable(true);
    connect(m_fullLinesAction, &QAction::triggered, this, [this](bool full) {
        if (full != m_records->showsFullLines()) m_records->toggleFullLines();
        m_panel.view->recordsReplaced();
    });

    QMenu* view = menuBar()->addMenu(QStringLiteral("View(&V)"));
    m_plotAction = action(view, QStringLiteral("Plot"), QKeySequence(Qt::Key_F9), "plotAction");
    m_plotAction->setCheckable(true);
    connect(m_plotAction, &QAction::triggered, m_panel.plotDock, &QWidget::setVisible);
    m_arrivalTimesAction =
        action(view, QStringLiteral("Arrival Times(&A)"), QKeySequence(), "arrivalTimesAction");
    m_arrivalTimesAction->setCheckable(true);
    connect(m_arrivalTimesAction, &QAction::triggered, this, [this](bool shown) {
        m_records->setArrivalTimesShown(shown);
        m_panel.view->recordsReplaced();
    });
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
    m_fullLinesAction->setChecked(m_records->showsFullLines());
    m_arrivalTimesAction->setChecked(m_records->showsArrivalTimes());
    m_plotAction->setChecked(m_panel.plotDock->isVisible());
}

void RecordFileWindow::saveAs() {
    if (!m_saveDialog) m_saveDialog = makeSaveDialog(this);
    QString name = userDialogs().runSave(*m_saveDialog);
    if (name.isEmpty()) return;
    if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".TXT");
    try {
        writeShownRecords(*m_records, name);
    } catch (const std::exception& e) {
        showException(e);
    }
}
