#include "forms/MainWindow.h"

#include "capture/DataWatch.h"
#include "forms/AboutDialog.h"
#include "forms/ExportDialog.h"
#include "forms/FindBar.h"
#include "forms/Fonts.h"
#include "forms/NoDataDialog.h"
#include "forms/OpenStationDialog.h"
#include "forms/PlotDock.h"
#include "forms/PlotView.h"
#include "forms/PortSetupDialog.h"
#include "forms/PublishDialog.h"
#include "forms/RecordFileWindow.h"
#include "forms/RecordView.h"
#include "forms/RecordsPanel.h"
#include "forms/SaveRecords.h"
#include "forms/StationsWindow.h"
#include "forms/UserDialogs.h"
#include "publish/Station.h"
#include "reception/ArrivalTime.h"
#include "recording/RecordingNames.h"
#include "serial/SerialLink.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QSaveFile>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

const QString Caption = QStringLiteral("NIVREC");

QIcon icon(const char* name) {
    return QIcon(QStringLiteral(":/icons/%1.xpm").arg(QLatin1String(name)));
}

// A status bar panel: at least its designed width, and as wide as its text, so that it never
// cuts its text; the bar, and the window if need be, make room.
class StatusPanel : public QLabel {
  public:
    StatusPanel(const QString& text, int width) : QLabel(text), m_width(width) {}
    QSize minimumSizeHint() const override {
        const QSize hint = QLabel::sizeHint();
        return {std::max(m_width, hint.width()), hint.height()};
    }
    QSize sizeHint() const override { return minimumSizeHint(); }

  private:
    int m_width;
};

QWidget* gap(int width) {
    auto* gap = new QWidget;
    gap->setFixedWidth(width);
    return gap;
}

} // namespace

MainWindow::MainWindow(const QString& programDir, QWidget* parent, int window)
    : QMainWindow(parent),
      m_programDir(programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir),
      m_settingsLocation(locateSettings(m_programDir, window)),
      m_records(std::make_unique<RecordStore>()) {
    setWindowIcon(icon("nivrec"));
    setAcceptDrops(true);
    resize(659, 576);
    move(193, 134);

    const QSettings prefs(preferencesFile(), QSettings::IniFormat);
    LineSettings line = LineSettings::load(m_settingsLocation, &m_settingsError);
    line.publish.password = qEnvironmentVariable("NIVREC_MQTT_PASSWORD");
    m_session = new CaptureSession(line, this);
    m_session->setObjectName(QStringLiteral("captureSession"));
    m_session->setSpoolFolder(CaptureSession::defaultSpoolFolder(window));
    m_session->setConsumer(this);
    showTitle(!m_settingsLocation.startupFile().isEmpty() || window == 1);
    m_panel = RecordsPanel::build(this, m_records.get());
    m_recordView = m_panel.view;
    m_findBar = m_panel.findBar;
    m_plotDock = m_panel.plotDock;
    m_plotDock->setVisible(prefs.value(QStringLiteral("View/Plot"), false).toBool());

    createActions();
    createMenusAndToolBar();
    createStatusBar();
    m_countTimer.setSingleShot(true);
    connectSignals();
    updateActions();
    showRecordingStatus(m_session->recorder().status());
    showPublishingState();
}

MainWindow::~MainWindow() {
    m_session->setConsumer(nullptr);
    m_session->link().blockSignals(true); // no status updates into a window being destroyed
    m_session->link().close();
    m_panel.detach();
}

void MainWindow::createActions() {
    const auto action = [this](const char* name, const QString& text, const char* iconName,
                               const QString& toolTip = QString()) {
        auto* a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        if (iconName) a->setIcon(icon(iconName));
        if (!toolTip.isEmpty()) a->setToolTip(toolTip);
        addAction(a); // the shortcut works wherever the focus is in the window
        return a;
    };
    m_saveAction =
        action("saveAction", QStringLiteral("Save(&S)"), "save", QStringLiteral("Save records"));
    m_saveAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F1));
    m_saveAsAction = action("saveAsAction", QStringLiteral("Save As(&A)..."), "save-as");
    m_openRecordingAction =
        action("openRecordingAction", QStringLiteral("Open Recording(&O)..."), nullptr);
    m_openRecordingAction->setShortcut(QKeySequence::Open);
    m_exportAction = action("exportAction", QStringLiteral("Export(&E)..."), nullptr);
    m_exportAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    m_newWindowAction = action("newWindowAction", QStringLiteral("New Window(&N)"), nullptr);
    m_newWindowAction->setShortcut(QKeySequence::New);
    m_recordAction = action("recordAction", QStringLiteral("Record to Disk"), nullptr);
    m_recordAction->setCheckable(true);
    m_recordingsFolderAction =
        action("recordingsFolderAction", QStringLiteral("Recordings Folder..."), nullptr);
    m_openRecordingsAction =
        action("openRecordingsAction", QStringLiteral("Open Recordings Folder"), nullptr);
    m_rotationActions = new QActionGroup(this);
    const QString current = m_session->recorder().rotation().text();
    QStringList choices{QStringLiteral("daily"), QStringLiteral("hourly"), QStringLiteral("100MB"),
                        QStringLiteral("1GB"), QStringLiteral("never")};
    if (!choices.contains(current)) choices.insert(4, current); // one set by hand in nivrec.ini
    for (const QString& choice : choices) {
        const QString label = choice == QLatin1String("daily")    ? QStringLiteral("Every Day")
                              : choice == QLatin1String("hourly") ? QStringLiteral("Every Hour")
                              : choice == QLatin1String("never")
                                  ? QStringLiteral("Never")
                                  : QStringLiteral("At %1").arg(choice);
        QAction* a = m_rotationActions->addAction(label);
        a->setObjectName(QStringLiteral("rotation-") + choice);
        a->setData(choice);
        a->setCheckable(true);
        a->setChecked(choice == current);
    }
    m_exitAction = action("exitAction", QStringLiteral("Exit(&X)"), "exit");
    m_copyAction = action("copyAction", QStringLiteral("Copy(&C)"), "copy",
                          QStringLiteral("Copy to clipboard"));
    m_copyAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    m_selectAllAction = action("selectAllAction", QStringLiteral("Select All(&S)"), nullptr);
    m_selectAllAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    m_clearAction =
        action("clearAction", QStringLiteral("Clear(&R)"), "clear", QStringLiteral("Clear"));
    m_fullLinesAction = action("fullLinesAction", QStringLiteral("View Extra"), nullptr);
    m_fullLinesAction->setCheckable(true);
    m_findAction = action("findAction", QStringLiteral("Find(&F)..."), nullptr);
    m_findAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    m_toolBarAction = action("toolBarAction", QStringLiteral("Tool Bar(&T)"), nullptr);
    m_statusBarAction = action("statusBarAction", QStringLiteral("Status Bar(&S)"), nullptr);
    for (QAction* a : {m_toolBarAction, m_statusBarAction}) {
        a->setCheckable(true);
        a->setChecked(true);
    }
    m_arrivalTimesAction =
        action("arrivalTimesAction", QStringLiteral("Arrival Times(&A)"), nullptr);
    m_arrivalTimesAction->setCheckable(true);
    m_plotAction = action("plotAction", QStringLiteral("Plot"), nullptr);
    m_plotAction->setCheckable(true);
    m_plotAction->setShortcut(QKeySequence(Qt::Key_F9));
    m_fontAction = action("fontAction", QStringLiteral("Change Font(&F)..."), "font",
                          QStringLiteral("Change font"));
    m_connectAction = action("connectAction", QStringLiteral("Connect(&C)"), "connect",
                             QStringLiteral("Connect"));
    m_portSetupAction = action("portSetupAction", QStringLiteral("Communication Setup(&S)..."),
                               "setup", QStringLiteral("Setup"));
    m_portSetupAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    m_publishAction = action("publishAction", QStringLiteral("Publish(&P)..."), nullptr);
    m_noDataAction = action("noDataAction", QStringLiteral("No-Data Alarm(&N)..."), nullptr);
    m_openStationAction =
        action("openStationAction", QStringLiteral("Open Station(&O)..."), nullptr);
    m_stationsAction = action("stationsAction", QStringLiteral("Stations(&T)"), nullptr);
    m_aboutAction = action("aboutAction", QStringLiteral("About Nivrec(&A)..."), "about",
                           QStringLiteral("About NIVREC"));
}

void MainWindow::createMenusAndToolBar() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("File(&F)"));
    file->addActions({m_newWindowAction, m_openRecordingAction});
    file->addSeparator();
    file->addActions({m_saveAction, m_saveAsAction, m_exportAction});
    file->addSeparator();
    file->addActions({m_recordAction, m_recordingsFolderAction, m_openRecordingsAction});
    file->addMenu(QStringLiteral("Start a New Recording File"))
        ->addActions(m_rotationActions->actions());
    file->addSeparator();
    file->addAction(m_exitAction);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("Edit(&E)"));
    edit->addActions({m_copyAction, m_selectAllAction, m_clearAction});
    edit->addSeparator();
    edit->addAction(m_findAction);
    edit->addSeparator();
    edit->addAction(m_fullLinesAction);

    QMenu* view = menuBar()->addMenu(QStringLiteral("View(&V)"));
    view->addActions({m_toolBarAction, m_statusBarAction, m_plotAction});
    view->addSeparator();
    view->addAction(m_arrivalTimesAction);
    view->addSeparator();
    view->addAction(m_fontAction);

    QMenu* communication = menuBar()->addMenu(QStringLiteral("Communication(&T)"));
    communication->addActions(
        {m_connectAction, m_portSetupAction, m_publishAction, m_noDataAction});
    communication->addSeparator();
    communication->addActions({m_openStationAction, m_stationsAction});

    QMenu* help = menuBar()->addMenu(QStringLiteral("Help(&H)"));
    help->addAction(m_aboutAction);

    m_toolBar = addToolBar(QStringLiteral("Tool Bar"));
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setIconSize(QSize(16, 16));
    m_toolBar->setContentsMargins(3, 0, 0, 0);
    m_toolBar->toggleViewAction()->setVisible(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    m_toolBar->addAction(m_saveAction);
    m_toolBar->addWidget(gap(15));
    m_toolBar->addActions({m_copyAction, m_clearAction, m_fontAction});
    m_toolBar->addWidget(gap(27));
    m_toolBar->addActions({m_connectAction, m_portSetupAction});
    m_toolBar->addWidget(gap(26));
    m_toolBar->addAction(m_aboutAction);
}

void MainWindow::createStatusBar() {
    statusBar()->setSizeGripEnabled(false);
    const auto panel = [this](const char* name, int width, const QString& text) {
        auto* label = new StatusPanel(text, width);
        label->setObjectName(QLatin1String(name));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setFixedHeight(label->sizeHint().height());
        label->setAutoFillBackground(true); // opaque: a new text repaints only the panel
        statusBar()->addWidget(label);
        return label;
    };
    m_connectionLabel = panel("connectionLabel", 130, QStringLiteral("未连接"));
    m_settingsLabel = panel("settingsLabel", 170, QString());
    m_countLabel = panel("countLabel", 140, QStringLiteral("记录数:"));
    // Fixed, and wide enough for any count: the count changes four times a second, and a new
    // text then never lays out the bar again.
    m_countLabel->setFixedWidth(std::max(140, m_countLabel->fontMetrics().horizontalAdvance(
                                                  QStringLiteral("Received:  0000000000")) +
                                                  2 * m_countLabel->frameWidth() + 8));
    m_savedFileLabel = panel("savedFileLabel", 100, QString());
    m_recordingLabel = panel("recordingLabel", 130, QString());
    m_publishingLabel = panel("publishingLabel", 130, QString());
}

void MainWindow::connectSignals() {
    connect(m_saveAction, &QAction::triggered, this, &MainWindow::save);
    connect(m_saveAsAction, &QAction::triggered, this, &MainWindow::saveAs);
    connect(m_newWindowAction, &QAction::triggered, this, &MainWindow::newWindowWanted);
    connect(m_exportAction, &QAction::triggered, this, [this] {
        m_records->flush();
        ExportDialog::run(this, *m_records, m_recordView->selectedRecords(), userDialogs());
    });
    connect(m_openRecordingAction, &QAction::triggered, this,
            [this] { RecordFileWindow::chooseAndOpen(this); });
    connect(m_recordAction, &QAction::triggered, this, &MainWindow::setRecording);
    connect(m_rotationActions, &QActionGroup::triggered, this, &MainWindow::setRotation);
    connect(m_recordingsFolderAction, &QAction::triggered, this,
            &MainWindow::chooseRecordingsFolder);
    connect(m_openRecordingsAction, &QAction::triggered, this, &MainWindow::openRecordingsFolder);
    connect(m_session, &CaptureSession::recordingChanged, this, &MainWindow::showRecordingStatus);
    connect(m_session, &CaptureSession::happened, this, &MainWindow::showRecordingNotice);
    connect(m_exitAction, &QAction::triggered, this, &MainWindow::close);
    connect(m_copyAction, &QAction::triggered, m_recordView, &RecordView::copyToClipboard);
    connect(m_selectAllAction, &QAction::triggered, m_recordView, &RecordView::selectAll);
    connect(m_clearAction, &QAction::triggered, this, &MainWindow::clearRecords);
    connect(m_fullLinesAction, &QAction::triggered, this, &MainWindow::setFullLines);
    connect(m_arrivalTimesAction, &QAction::triggered, this, &MainWindow::setArrivalTimesShown);
    connect(m_toolBarAction, &QAction::toggled, m_toolBar, &QWidget::setVisible);
    connect(m_statusBarAction, &QAction::toggled, statusBar(), &QWidget::setVisible);
    connect(m_fontAction, &QAction::triggered, this, &MainWindow::chooseFont);
    connect(m_connectAction, &QAction::triggered, this, &MainWindow::toggleConnection);
    connect(m_portSetupAction, &QAction::triggered, this, &MainWindow::showPortSetup);
    connect(m_aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
    connect(m_publishAction, &QAction::triggered, this, &MainWindow::configurePublishing);
    connect(m_noDataAction, &QAction::triggered, this, &MainWindow::configureNoDataAlarm);
    // Stations are read from the broker this window publishes to, unless told another.
    const auto broker = [this] {
        const PublishSettings p = m_session->settings().publish;
        return BrokerFields{p.url, p.caFile, p.password};
    };
    connect(m_openStationAction, &QAction::triggered, this,
            [this, broker] { OpenStationDialog::chooseAndOpen(this, broker()); });
    connect(m_stationsAction, &QAction::triggered, this,
            [broker] { StationsWindow::openWindow(broker()); });
    connect(&m_session->publishing(), &Publishing::stateChanged, this,
            &MainWindow::showPublishingState);

    connect(&m_session->link(), &SerialLink::opened, this, &MainWindow::showOpened);
    connect(&m_session->link(), &SerialLink::aboutToClose, this, &MainWindow::showClosed);
    connect(m_session, &CaptureSession::lineStateChanged, this, &MainWindow::showLineState);
    connect(m_session, &CaptureSession::lineNoticeChanged, this,
            [this] { showLineState(m_session->lineState()); });
    // The settings file follows the adapter to its new device name.
    connect(m_session, &CaptureSession::portMoved, this, &MainWindow::keepPortSettings);
    connect(m_session, &CaptureSession::dataStateChanged, this, &MainWindow::showDataState);

    connect(m_recordView, &RecordView::recordsShown, this, [this] { refreshCount(true); });
    connect(m_recordView, &RecordView::selectionChanged, this, &MainWindow::updateActions);
    connect(m_plotAction, &QAction::triggered, this, &MainWindow::setPlotShown);
    connect(m_findAction, &QAction::triggered, m_findBar, &FindBar::open);
    connect(&m_countTimer, &QTimer::timeout, this, [this] { refreshCount(true); });
}

void MainWindow::start() {
    start(QString());
}

void MainWindow::start(const QString& port) {
    // The count shows once the window has come up, as every later count does.
    QMetaObject::invokeMethod(
        this, [this] { refreshCount(false); }, Qt::QueuedConnection);
    if (!port.isEmpty()) choosePort(port, m_session->link().baudRate());
    if (m_settingsLocation.startupFile().isEmpty() && port.isEmpty() && windowNumber() > 1) {
        // Another window's port is in use: this one asks for its own once it shows, and starts
        // on it.
        QMetaObject::invokeMethod(this, &MainWindow::showPortSetup, Qt::QueuedConnection);
        return;
    }
    startSession();
    if (!m_settingsError.isEmpty()) throw SerialError(m_settingsError.toStdString());
}

// The session's one start: a recording a run that died left comes back first (before the port
// opens: new records go after the restored ones), then publishing, then the line.
void MainWindow::startSession() {
    CaptureSession::StartOptions options;
    options.open = m_settingsError.isEmpty(); // a settings file it could not read: closed
    const CaptureSession::Started started = m_session->start(options);
    if (started.restored) showRestored(*started.restored);
    if (!started.lineError.isEmpty())
        warnNotOpened(started.lineError);
    else if (m_session->isOpen())
        keepPortSettings();
}

bool MainWindow::event(QEvent* e) {
    if (e->type() == QEvent::Show && windowHandle())
        windowHandle()->installEventFilter(this); // again on each show: Qt keeps it once
    if (e->type() == QEvent::Show || e->type() == QEvent::Hide ||
        e->type() == QEvent::WindowStateChange)
        updateReadingPace();
    return QMainWindow::event(e);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
    if (watched == windowHandle() && e->type() == QEvent::Expose) updateReadingPace();
    return QMainWindow::eventFilter(watched, e);
}

// A window nobody sees (minimized, or unmapped as on another desktop) shows no record at
// once: the line is read in larger batches, waking the machine less.
void MainWindow::updateReadingPace() {
    const QWindow* window = windowHandle();
    m_session->link().setRelaxed(!isVisible() || isMinimized() || (window && !window->isExposed()));
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
    if (!RecordFileWindow::filesIn(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

// A file dropped on the live window opens beside it: the line goes on here.
void MainWindow::dropEvent(QDropEvent* e) {
    for (const QString& path : RecordFileWindow::filesIn(e->mimeData()))
        RecordFileWindow::openWindow(path);
    e->acceptProposedAction();
}

void MainWindow::closeEvent(QCloseEvent* e) {
    if (m_closingUnattended) return e->accept();
    if (!askSaveRecords()) return e->ignore();
    if (m_session->finish(CaptureSession::Ending::Asked, [this] {
            return closeWithoutRecording();
        }) == CaptureSession::Ended::StayedOpen)
        return e->ignore();
    e->accept();
}

void MainWindow::closeUnattended() {
    m_closingUnattended = true;
    if (!m_session->isRecording() && m_records->isModified()) {
        // Nobody answers the save question: the records go to a recording of their own.
        m_session->close();
        RecorderOptions options;
        options.folder = m_session->recordingsFolder();
        Recorder keeper(options);
        for (std::size_t i = 0; i < m_records->count(); ++i)
            keeper.append(m_records->arrivalTime(i), m_records->fullLine(i));
        keeper.close();
    }
    m_session->finish(CaptureSession::Ending::Unattended);
    close();
}

// The recorder could not write everything: its records would be lost with the program.
bool MainWindow::closeWithoutRecording() {
    const RecordingStatus status = m_session->recorder().status();
    return userDialogs().message(
               this,
               QStringLiteral("Recording is paused: the last records are not in the recording "
                              "file yet. Close anyway and lose them from the recording?"),
               Caption, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
               status.reason) == QMessageBox::Yes;
}

// --- reception --------------------------------------------------------------------------

void MainWindow::recordArrived(std::int64_t utcMs, std::string_view fullLine) {
    const bool wasModified = m_records->isModified();
    m_records->append(fullLine, utcMs);
    // A flood that never runs dry still tells the view every few thousand records (about every
    // 10 ms); a batch is told whole, at its end.
    if (++m_recordsUntold >= 4096) {
        m_recordsUntold = 0;
        m_recordView->recordsAppended();
    }
    if (m_records->count() == 1 || !wasModified) updateActions();
}

void MainWindow::batchEnded() {
    m_recordsUntold = 0;
    m_records->flush();
    m_recordView->batchAppended();
}

// --- status -----------------------------------------------------------------------------

void MainWindow::updateActions() {
    const bool any = m_records->count() > 0;
    m_saveAction->setEnabled(m_records->isModified());
    m_saveAsAction->setEnabled(any);
    m_exportAction->setEnabled(any);
    m_copyAction->setEnabled(m_recordView->hasSelection());
    m_selectAllAction->setEnabled(any);
    m_clearAction->setEnabled(any);
    m_fullLinesAction->setChecked(m_records->showsFullLines());
    m_arrivalTimesAction->setChecked(m_records->showsArrivalTimes());
    m_plotAction->setChecked(!m_plotDock->isHidden());
    m_recordAction->setChecked(m_session->isRecording());
    const bool open = m_session->isOpen();
    m_connectAction->setToolTip(open ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
}

// onlyCount: nothing but the record count changed (new records were painted); the count
// then follows at most four times a second, as RefreshPacer decides.
void MainWindow::refreshCount(bool onlyCount) {
    const FrameCounters& c = m_session->counters();
    const CountShown state{m_records->count(), c.goodFrames, c.badLastByte, c.discardedBytes};
    if (m_countShown && state == *m_countShown) return;
    const RefreshPacer::Time now = RefreshPacer::steadyNow();
    const RefreshPacer::Step step = m_pacer.countDue(now, onlyCount && m_countShown);
    if (step.kind == RefreshPacer::Step::Wake)
        m_countTimer.start(std::chrono::milliseconds(step.at - now));
    if (step.kind != RefreshPacer::Step::Now) return;
    m_countTimer.stop();
    m_pacer.countShown(now);
    m_countShown = state;
    m_countLabel->setText(QStringLiteral("Received:  %1").arg(state.count));
    m_countLabel->setToolTip(
        QStringLiteral("Good frames: %1\nFrames dropped (wrong last byte): %2\n"
                       "Bytes skipped looking for STX: %3")
            .arg(state.good)
            .arg(state.badLastByte)
            .arg(state.skipped));
}

// --- connection -------------------------------------------------------------------------

void MainWindow::openPort() {
    openPort(m_session->link().port(), m_session->link().baudRate());
}

void MainWindow::openPort(const QString& port, int baudRate) {
    const bool kept = m_session->isOpen() && port == m_session->link().port() &&
                      baudRate == m_session->link().baudRate();
    const bool newPort = port != m_session->link().port();
    try {
        m_session->reopenWith(port, baudRate);
    } catch (const SerialError& e) {
        warnNotOpened(e.reason());
        if (!m_session->isOpen()) return;
    }
    if (newPort) m_session->setNoDataLimit(LineSettings::noDataLimitOf(m_settingsLocation, port));
    if (!kept) keepPortSettings();
}

// Before the session starts: where it will start.
void MainWindow::choosePort(const QString& port, int baudRate) {
    m_session->link().setPort(port);
    m_session->link().setBaudRate(baudRate);
    m_session->setNoDataLimit(LineSettings::noDataLimitOf(m_settingsLocation, port));
}

void MainWindow::warnNotOpened(const QString& reason) {
    userDialogs().message(this, QStringLiteral("Fail to open Communication port!"),
                          QStringLiteral("Warning"), QMessageBox::NoIcon, QMessageBox::Ok, reason);
}

// The port is open and stays open, whatever becomes of its settings file.
void MainWindow::keepPortSettings() {
    const QString file = m_settingsLocation.storeFile();
    try {
        m_session->settings().savePort(m_settingsLocation);
    } catch (const SerialError& e) {
        userDialogs().message(
            this,
            QStringLiteral("The port is open, but its settings could not be written to %1.")
                .arg(QDir::toNativeSeparators(file)),
            QStringLiteral("Warning"), QMessageBox::Warning, QMessageBox::Ok, e.reason());
    }
}

void MainWindow::toggleConnection() {
    if (m_session->isOpen())
        m_session->close();
    else
        openPort();
}

void MainWindow::showOpened() {
    const PortSettings& s = m_session->link().settings();
    showTitle(true);
    m_settingsLabel->setText(QStringLiteral("Settings:") + lineSummary(s));
    m_settingsLabel->setToolTip(m_settingsLabel->text());
    QMetaObject::invokeMethod(this, &MainWindow::fitStatusBar, Qt::QueuedConnection);
    m_connectAction->setText(QStringLiteral("Disconnect"));
    updateActions();
}

// Each window says which port it shows (named as the recordings name it); portKnown: one to say.
void MainWindow::showTitle(bool portKnown) {
    const QString program = windowNumber() > 1 ? QStringLiteral("Nivrec %1").arg(windowNumber())
                                               : QStringLiteral("Nivrec");
    const QString port = recordingPortName(m_session->link().settings().recordingPort());
    setWindowTitle(portKnown && !port.isEmpty() ? port + QStringLiteral(" - ") + program : program);
}

void MainWindow::showClosed() {
    m_settingsLabel->clear();
    m_settingsLabel->setToolTip(QString());
    m_connectAction->setText(QStringLiteral("Connect"));
    // Still open while this runs: the tool tip follows once the link has closed.
    QMetaObject::invokeMethod(this, &MainWindow::updateActions, Qt::QueuedConnection);
}

void MainWindow::showLineState(CaptureSession::LineState state) {
    using K = SessionEvent::Kind;
    SessionEvent shown;
    shown.port = m_session->link().port();
    switch (state) {
    case CaptureSession::LineState::Connected:
        shown.kind = K::LineOpened;
        m_connectionLabel->setText(eventText(shown, EventForm::HealthLine));
        m_connectionLabel->setToolTip(QString());
        break;
    case CaptureSession::LineState::Retrying:
        if (!m_session->lineNotice().isEmpty()) {
            shown.kind = K::LineNotice;
            m_connectionLabel->setText(eventText(shown, EventForm::HealthLine));
            m_connectionLabel->setToolTip(m_session->lineNotice());
            break;
        }
        shown.kind = K::LineLost;
        m_connectionLabel->setText(eventText(shown, EventForm::HealthLine));
        m_connectionLabel->setToolTip(
            QStringLiteral("%1 went away; it opens again by itself when it returns.")
                .arg(m_session->link().port()));
        break;
    case CaptureSession::LineState::Closed:
        shown.kind = K::LineClosed;
        m_connectionLabel->setText(eventText(shown, EventForm::HealthLine));
        m_connectionLabel->setToolTip(QString());
        break;
    }
    m_connectionLabel->setPalette(QPalette()); // the no-data red ends with news of the line
    markBad(m_connectionLabel, state == CaptureSession::LineState::Retrying);
}

void MainWindow::showDataState(bool stale, qint64 silentMs) {
    if (!stale) {
        showLineState(m_session->lineState());
        return;
    }
    SessionEvent silence;
    silence.kind = SessionEvent::Kind::NoData;
    silence.silenceMs = silentMs;
    m_connectionLabel->setText(eventText(silence, EventForm::HealthLine));
    m_connectionLabel->setToolTip(
        QStringLiteral("No record from %1 since %2")
            .arg(m_session->link().port(),
                 QDateTime::currentDateTime().addMSecs(-silentMs).toString(Qt::ISODate)));
    QPalette red = m_connectionLabel->palette();
    red.setColor(QPalette::Window, QColor(0xc0, 0x1c, 0x28));
    red.setColor(QPalette::WindowText, Qt::white);
    m_connectionLabel->setPalette(red);
    markBad(m_connectionLabel, false); // the roles that show the red
}

// The dialog leaves the line open: records keep coming while it is shown.
void MainWindow::showPortSetup() {
    PortSetupDialog setup(this, m_session->link().port(), m_session->link().baudRate());
    userDialogs().runModal(setup);
    if (!m_session->isOpen()) {
        // Chosen now: whatever is on the port, not the adapter that was there before.
        PortSettings s = m_session->link().settings();
        s.adapter.clear();
        s.chosenPort.clear();
        m_session->link().setSettings(s);
    }
    if (!m_session->isStarted()) { // its first port: the session starts on it
        choosePort(setup.chosenPort(), setup.chosenBaudRate());
        startSession();
        return;
    }
    openPort(setup.chosenPort(), setup.chosenBaudRate());
}

// --- records ----------------------------------------------------------------------------

void MainWindow::clearRecords() {
    if (userDialogs().message(this, QStringLiteral("Confirm to clear all records?"), Caption,
                              QMessageBox::Question,
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    m_records->clear();
    m_session->recorder().rotate(); // the old recording stays; the next record starts a new one
    m_recordingNotice.clear();
    m_recordView->recordsReplaced();
    m_plotDock->plotView()->recordsReplaced();
    m_savedFile.clear();
    m_savedFileLabel->clear();
    updateActions();
    refreshCount(false);
}

void MainWindow::setFullLines(bool full) {
    if (full != m_records->showsFullLines()) {
        m_records->toggleFullLines();
        if (m_records->count() > 0) m_recordView->recordsReplaced();
    }
    updateActions();
}

void MainWindow::setArrivalTimesShown(bool shown) {
    if (shown != m_records->showsArrivalTimes()) {
        m_records->setArrivalTimesShown(shown);
        m_recordView->recordsReplaced();
    }
    updateActions();
}

// --- recording --------------------------------------------------------------------------

QString MainWindow::preferencesFile() const {
    return QDir(m_settingsLocation.folder).filePath(QStringLiteral("nivrec.ini"));
}

// The records of a run that died are in the list: say where they came from.
void MainWindow::showRestored(const CaptureSession::Restored& restored) {
    m_recordView->recordsReplaced();
    updateActions();
    const RecoveryResult& result = restored.result;
    QString text = QStringLiteral("%1 records were restored from %2, the recording of a run that "
                                  "ended without closing.")
                       .arg(result.restored)
                       .arg(QDir::toNativeSeparators(restored.path));
    if (result.skipped > 0)
        text += QStringLiteral(" %1 damaged lines were skipped.").arg(result.skipped);
    if (!result.error.isEmpty())
        text += QStringLiteral(" Reading stopped early: %1.").arg(result.error);
    userDialogs().notice(this, text, Caption);
}

void MainWindow::showRecordingStatus(const RecordingStatus& status) {
    const bool paused = status.state == RecordingStatus::State::Paused;
    if (!m_session->isRecording()) {
        // The recorder may hold publishing's queue meanwhile: its trouble shows too.
        m_recordingLabel->setText(
            paused ? QStringLiteral("Not recording; publishing queue paused: ") + status.reason
                   : QStringLiteral("Not recording"));
        m_recordingLabel->setToolTip(paused ? status.reason : QString());
    } else if (paused) {
        m_recordingLabel->setText(
            recordingText(SessionEvent::Kind::RecordingPaused, status.reason));
        m_recordingLabel->setToolTip(status.reason);
    } else if (!status.warning.isEmpty()) {
        m_recordingLabel->setText(recordingText(SessionEvent::Kind::DiskLow, status.warning));
        m_recordingLabel->setToolTip(status.warning);
    } else if (!m_recordingNotice.isEmpty()) {
        m_recordingLabel->setText(m_recordingNotice);
        m_recordingLabel->setToolTip(m_recordingNotice);
    } else {
        m_recordingLabel->setText(recordingText(SessionEvent::Kind::RecordingInto, QString()));
        m_recordingLabel->setToolTip(
            status.state == RecordingStatus::State::Recording
                ? QDir::toNativeSeparators(status.file)
                : QStringLiteral("The next record starts a recording in %1")
                      .arg(QDir::toNativeSeparators(m_session->recordingsFolder())));
    }
    markBad(m_recordingLabel, paused || !status.warning.isEmpty() ||
                                  (m_session->isRecording() && !m_recordingNotice.isEmpty()));
}

QString MainWindow::recordingText(SessionEvent::Kind kind, const QString& reason) {
    SessionEvent e;
    e.kind = kind;
    e.reason = reason;
    return eventText(e, EventForm::HealthLine);
}

// What the recorder did on its own to the folder stays in the recording's panel until the
// user looks elsewhere (Clear, another folder, Record to Disk).
void MainWindow::showRecordingNotice(const SessionEvent& e) {
    using K = SessionEvent::Kind;
    if (e.kind != K::FolderRemoved && e.kind != K::RecordingRemoved && e.kind != K::LockLeft)
        return;
    m_recordingNotice = eventText(e, EventForm::HealthLine);
    showRecordingStatus(m_session->recorder().status());
}

void MainWindow::showPublishingState() {
    const Publishing& p = m_session->publishing();
    switch (p.state()) {
    case Publishing::State::Off:
        m_publishingLabel->setText(QStringLiteral("Publishing off"));
        break;
    case Publishing::State::Connecting:
    case Publishing::State::Connected:
        m_publishingLabel->setText(QStringLiteral("Publishing: ") + p.reason());
        break;
    case Publishing::State::Down:
        m_publishingLabel->setText(QStringLiteral("Publishing down: ") + p.reason());
        break;
    }
    m_publishingLabel->setToolTip(p.text());
    markBad(m_publishingLabel, p.state() == Publishing::State::Down);
}

// Kept per port, so a window that changes port takes that port's own.
void MainWindow::configureNoDataAlarm() {
    LineSettings s = m_session->settings();
    NoDataDialog dialog(this, m_session->link().port(), static_cast<int>(s.noDataMs / 1000),
                        QString::fromStdString(silenceText(m_session->dataWatch().limitMs())));
    userDialogs().runModal(dialog);
    if (dialog.result() != QDialog::Accepted) return;
    s.noDataMs = dialog.seconds() * qint64{1000};
    applySettings(s);
}

void MainWindow::configurePublishing() {
    LineSettings s = m_session->settings();
    PublishDialog dialog(
        this, s.publish,
        QString::fromStdString(defaultStationName(m_session->link().settings().recordingPort())));
    userDialogs().runModal(dialog);
    if (dialog.result() != QDialog::Accepted) return;
    s.publish = dialog.settings();
    applySettings(s);
}

// What a dialog chose, taken by the session and kept for the next start. A failure to keep it
// is said; the session has it all the same.
void MainWindow::applySettings(const LineSettings& settings) {
    m_session->apply(settings);
    QString error;
    if (!settings.savePreferences(m_settingsLocation, &error))
        userDialogs().message(this, QStringLiteral("The settings could not be kept: ") + error,
                              QStringLiteral("Warning"), QMessageBox::Warning, QMessageBox::Ok);
}

// A panel in trouble takes the palette's highlight, which every theme keeps readable.
void MainWindow::markBad(QLabel* panel, bool bad) {
    panel->setBackgroundRole(bad ? QPalette::Highlight : QPalette::Window);
    panel->setForegroundRole(bad ? QPalette::HighlightedText : QPalette::WindowText);
    // Once the bar has taken the new text's measure.
    QMetaObject::invokeMethod(this, &MainWindow::fitStatusBar, Qt::QueuedConnection);
}

// The main window's layout does not widen the window for its status bar: this does, as far as
// the screen allows, so that no panel cuts its text.
void MainWindow::fitStatusBar() {
    int wanted = statusBar()->minimumSizeHint().width();
    if (const QScreen* s = screen()) wanted = std::min(wanted, s->availableGeometry().width());
    if (wanted > width()) resize(wanted, height());
}

void MainWindow::setRecording(bool on) {
    LineSettings s = m_session->settings();
    s.recording = on;
    m_recordingNotice.clear();
    applySettings(s);
    showRecordingStatus(m_session->recorder().status());
    updateActions();
}

// The window's own, from the next record on.
void MainWindow::setRotation(QAction* choice) {
    LineSettings s = m_session->settings();
    if (lineSettingOfKey(QStringLiteral("Recording/Rotate"))
            ->take(s, choice->data().toString(), nullptr))
        applySettings(s);
}

void MainWindow::setPlotShown(bool shown) {
    m_plotDock->setVisible(shown);
    QSettings(preferencesFile(), QSettings::IniFormat).setValue(QStringLiteral("View/Plot"), shown);
    updateActions();
}

void MainWindow::chooseRecordingsFolder() {
    const QString folder = userDialogs().chooseFolder(this, QStringLiteral("Recordings Folder"),
                                                      m_session->recordingsFolder());
    if (folder.isEmpty()) return;
    LineSettings s = m_session->settings();
    s.recordingsFolder = folder;
    m_recordingNotice.clear();
    applySettings(s);
    showRecordingStatus(m_session->recorder().status());
}

void MainWindow::openRecordingsFolder() {
    QDir().mkpath(m_session->recordingsFolder());
    if (!userDialogs().openFolder(m_session->recordingsFolder()))
        userDialogs().message(this,
                              QStringLiteral("Cannot open %1.")
                                  .arg(QDir::toNativeSeparators(m_session->recordingsFolder())),
                              Caption, QMessageBox::Warning, QMessageBox::Ok);
}

// --- saving -----------------------------------------------------------------------------

bool MainWindow::save() {
    return m_savedFile.isEmpty() ? saveAs() : saveTo(m_savedFile);
}

bool MainWindow::saveAs() {
    QString name = userDialogs().runSave(*saveDialog());
    if (name.isEmpty()) return false;
    if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".TXT");
    if (!saveTo(name)) return false;
    m_savedFile = name;
    saveDialog()->selectFile(name);
    m_savedFileLabel->setText(QStringLiteral("Save to: ") + QFileInfo(name).fileName());
    return true;
}

// Writes the shown lines to path; a failure is shown and changes nothing.
bool MainWindow::saveTo(const QString& path) {
    try {
        writeShownRecords(*m_records, path);
    } catch (const std::exception& e) {
        showException(e);
        return false;
    }
    m_records->markSaved();
    updateActions();
    return true;
}

bool MainWindow::askSaveRecords() {
    if (!m_records->isModified()) return true;
    switch (userDialogs().message(this, QStringLiteral("Save the records have been received?"),
                                  Caption, QMessageBox::Question,
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes:
        return save(); // a cancelled file choice or a failed save keeps the window open
    case QMessageBox::No:
        return true;
    default:
        return false;
    }
}

// The dialogs are made when first used (a file dialog watches the file system while it
// exists) and then live as long as the window, remembering their last choice.
QFileDialog* MainWindow::saveDialog() {
    if (!m_saveDialog) m_saveDialog = makeSaveDialog(this);
    return m_saveDialog;
}

// --- window and view --------------------------------------------------------------------

QFontDialog* MainWindow::fontDialog() {
    if (!m_fontDialog) {
        m_fontDialog = new QFontDialog(this);
        m_fontDialog->setCurrentFont(designFont("MS Sans Serif", 16));
    }
    return m_fontDialog;
}

void MainWindow::chooseFont() {
    if (userDialogs().runFont(*fontDialog())) m_recordView->setFont(fontDialog()->selectedFont());
}

void MainWindow::showAbout() {
    AboutDialog about(this, QDir::toNativeSeparators(m_settingsLocation.folder));
    userDialogs().runModal(about);
}
