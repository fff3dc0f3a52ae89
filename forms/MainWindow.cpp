/*
 * Ties one capture session to the records pane, the health bar, the menus and the dialogs. The
 * constructor builds them but opens nothing; start() chooses the port and startSession() starts
 * the session, or the port dialog does so later for a further window without a port. From then on
 * signals drive the window: the link's changes reach the title and the connect command, the pane's
 * reach the count and the save state. Dialogs edit a copy of the session's settings, which
 * applySettings() gives to the session and then stores. Closing settles unsaved records first and
 * the recording second.
 */
#include "forms/MainWindow.h"

#include "capture/SessionHealth.h"
#include "forms/AboutDialog.h"
#include "forms/FileDrops.h"
#include "forms/FormCommands.h"
#include "forms/HealthBar.h"
#include "forms/NoDataDialog.h"
#include "forms/OpenStationDialog.h"
#include "forms/PortSetupDialog.h"
#include "forms/PublishDialog.h"
#include "forms/RecordFileWindow.h"
#include "forms/RecordsPane.h"
#include "forms/RotationChoices.h"
#include "forms/StationsWindow.h"
#include "forms/UserDialogs.h"
#include "forms/ViewKeeper.h"
#include "forms/WindowSight.h"
#include "publish/Station.h"
#include "recording/RecordingNames.h"
#include "serial/SerialLink.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenuBar>
#include <QScreen>
#include <QToolBar>

#include <algorithm>
#include <cmath>

namespace {

const QString Caption = QStringLiteral("NIVREC");

// Made without a parent: the tool bar takes it over when it is added.
QWidget* gap(int width) {
    auto* gap = new QWidget;
    gap->setFixedWidth(width);
    return gap;
}

} // namespace

// An empty programDir stands for the folder of the running program; the settings are looked for
// from there.
MainWindow::MainWindow(const QString& programDir, QWidget* parent, int window)
    : QMainWindow(parent),
      m_programDir(programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir),
      m_settingsLocation(locateSettings(m_programDir, window)),
      m_pane(new RecordsPane(this, RecordsPane::Clearing::Asked)) {
    setWindowIcon(formIcon("nivrec"));
    FileDrops::watch(this);
    resize(659, 576);
    move(193, 134);

    // A failure does not stop the window from being built: the text waits in m_settingsError,
    // which keeps startSession() from opening the line and is thrown at the end of start().
    LineSettings line = LineSettings::load(m_settingsLocation, &m_settingsError);
    // Set after loading, so the environment decides the password whatever the load left there.
    line.publish.password = qEnvironmentVariable("NIVREC_MQTT_PASSWORD");
    m_session = new CaptureSession(line, this);
    m_session->setObjectName(QStringLiteral("captureSession"));
    m_session->setSpoolFolder(CaptureSession::defaultSpoolFolder(window));
    m_session->setConsumer(m_pane);
    // The recordings folder is given as a function, so the pane's dialogs follow a folder chosen
    // later.
    m_pane->setDialogFolders({preferencesFile(), [this] { return m_session->recordingsFolder(); }});
    m_pane->setPreferencesFile(preferencesFile());
    // Reads the port from the session's link, so it has to come after the session is made.
    showTitle(!m_settingsLocation.startupFile().isEmpty() || window == 1);

    // The order matters from here: the menus take an action from the health bar and those made by
    // createActions(), and connectSignals() needs the actions, the tool bar and the health bar.
    m_healthBar = new HealthBar(*m_session, this);
    setStatusBar(m_healthBar);
    createActions();
    createMenusAndToolBar();
    connectSignals();
    new ViewKeeper(*m_pane, preferencesFile(), QStringLiteral("View"));
    // Takes the check mark from the tool bar itself. isHidden() is asked because isVisible() is
    // false for everything until the window is shown.
    m_toolBarAction->setChecked(!m_toolBar->isHidden());
    updateActions();
}

MainWindow::~MainWindow() {
    // The pane is detached before the link closes, so that nothing still arriving is handed to it
    // during destruction.
    m_session->setConsumer(nullptr);
    m_session->link().blockSignals(true); // no status updates into a window being destroyed
    m_session->link().close();
}

void MainWindow::createActions() {
    const auto action = [this](auto... args) { return addCommand(this, args...); };
    m_saveAction = action("saveAction", QStringLiteral("Save(&S)"), Qt::CTRL | Qt::Key_F1, "save",
                          QStringLiteral("Save records"));
    m_openRecordingAction =
        action("openRecordingAction", QStringLiteral("Open Recording(&O)..."), QKeySequence::Open);
    m_newWindowAction =
        action("newWindowAction", QStringLiteral("New Window(&N)"), QKeySequence::New);
    m_recordAction = action("recordAction", QStringLiteral("Record to Disk"));
    m_recordAction->setCheckable(true);
    m_recordingsFolderAction =
        action("recordingsFolderAction", QStringLiteral("Recordings Folder..."));
    m_openRecordingsAction =
        action("openRecordingsAction", QStringLiteral("Open Recordings Folder"));
    // Built from the recorder's present rotation, so the session must exist by now.
    m_rotationActions = rotationChoices(m_session->recorder().rotation().text(), this);
    m_exitAction = action("exitAction", QStringLiteral("Exit(&X)"), QKeySequence(), "exit");
    m_toolBarAction = action("toolBarAction", QStringLiteral("Tool Bar(&T)"));
    m_statusBarAction = action("statusBarAction", QStringLiteral("Status Bar(&S)"));
    // Checked before any signal is connected, so this does not touch the bars.
    for (QAction* a : {m_toolBarAction, m_statusBarAction}) {
        a->setCheckable(true);
        a->setChecked(true);
    }
    m_fontAction = action("fontAction", QStringLiteral("Change Font(&F)..."), QKeySequence(),
                          "font", QStringLiteral("Change font"));
    m_connectAction = action("connectAction", QStringLiteral("Connect(&C)"), QKeySequence(),
                             "connect", QStringLiteral("Connect"));
    m_portSetupAction = action("portSetupAction", QStringLiteral("Communication Setup(&S)..."),
                               Qt::CTRL | Qt::Key_S, "setup", QStringLiteral("Setup"));
    m_publishAction = action("publishAction", QStringLiteral("Publish(&P)..."));
    m_noDataAction = action("noDataAction", QStringLiteral("No-Data Alarm(&N)..."));
    m_openStationAction = action("openStationAction", QStringLiteral("Open Station(&O)..."));
    m_stationsAction = action("stationsAction", QStringLiteral("Stations(&T)"));
    m_aboutAction = action("aboutAction", QStringLiteral("About Nivrec(&A)..."), QKeySequence(),
                           "about", QStringLiteral("About NIVREC"));
}

void MainWindow::createMenusAndToolBar() {
    const auto menu = [this](const char* title) {
        return menuBar()->addMenu(QString::fromUtf8(title));
    };
    QMenu* file = menu("File(&F)");
    addToMenu(file, {m_newWindowAction, m_openRecordingAction, nullptr, m_saveAction,
                     m_pane->saveAsAction(), m_pane->exportAction(), nullptr, m_recordAction,
                     m_recordingsFolderAction, m_openRecordingsAction});
    // The choices are an action group shared with connectSignals(), which listens to the group
    // rather than to single entries.
    file->addMenu(QStringLiteral("Start a New Recording File"))
        ->addActions(m_rotationActions->actions());
    addToMenu(file, {nullptr, m_exitAction});
    addToMenu(menu("Edit(&E)"),
              {m_pane->copyAction(), m_pane->selectAllAction(), m_pane->clearAction(), nullptr,
               m_pane->findAction(), m_pane->filterAction(), nullptr, m_pane->fullLinesAction()});
    addToMenu(menu("View(&V)"), {m_toolBarAction, m_statusBarAction, m_pane->plotAction(),
                                 m_pane->statsAction(), nullptr, m_pane->arrivalTimesAction(),
                                 m_healthBar->skippedBytesAction(), nullptr, m_fontAction});
    addToMenu(menu("Communication(&T)"),
              {m_connectAction, m_portSetupAction, m_publishAction, m_noDataAction, nullptr,
               m_openStationAction, m_stationsAction});
    addToMenu(menu("Help(&H)"), {m_aboutAction});

    m_toolBar = addToolBar(QStringLiteral("Tool Bar"));
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setIconSize(QSize(16, 16));
    m_toolBar->setContentsMargins(3, 0, 0, 0);
    // Qt's own ways to hide the tool bar, its toggle action and the window's context menu, are put
    // away, as toolBarAction would not follow them.
    m_toolBar->toggleViewAction()->setVisible(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    m_toolBar->addAction(m_saveAction);
    m_toolBar->addWidget(gap(15));
    m_toolBar->addActions({m_pane->copyAction(), m_pane->clearAction(), m_fontAction});
    m_toolBar->addWidget(gap(27));
    m_toolBar->addActions({m_connectAction, m_portSetupAction});
    m_toolBar->addWidget(gap(26));
    m_toolBar->addAction(m_aboutAction);
}

void MainWindow::connectSignals() {
    connect(m_saveAction, &QAction::triggered, this, &MainWindow::save);
    connect(m_newWindowAction, &QAction::triggered, this, &MainWindow::newWindowWanted);
    connect(m_openRecordingAction, &QAction::triggered, this,
            [this] { RecordFileWindow::chooseAndOpen(this, m_pane->dialogFolders()); });
    // Connected to triggered, not toggled: updateActions() sets the check mark itself, which emits
    // toggled and would otherwise come back here as a request to switch recording.
    connect(m_recordAction, &QAction::triggered, this, &MainWindow::setRecording);
    connect(m_rotationActions, &QActionGroup::triggered, this, &MainWindow::setRotation);
    connect(m_recordingsFolderAction, &QAction::triggered, this,
            &MainWindow::chooseRecordingsFolder);
    connect(m_openRecordingsAction, &QAction::triggered, this, &MainWindow::openRecordingsFolder);
    connect(m_exitAction, &QAction::triggered, this, &MainWindow::close);
    // Here toggled is right: the bars follow the check mark whether a click or setChecked()
    // changed it.
    connect(m_toolBarAction, &QAction::toggled, m_toolBar, &QWidget::setVisible);
    connect(m_statusBarAction, &QAction::toggled, statusBar(), &QWidget::setVisible);
    connect(m_fontAction, &QAction::triggered, m_pane, &RecordsPane::chooseFont);
    connect(m_connectAction, &QAction::triggered, this, &MainWindow::toggleConnection);
    connect(m_portSetupAction, &QAction::triggered, this, &MainWindow::showPortSetup);
    connect(m_aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
    connect(m_publishAction, &QAction::triggered, this, &MainWindow::configurePublishing);
    connect(m_noDataAction, &QAction::triggered, this, &MainWindow::configureNoDataAlarm);
    // Stations are read from the broker this window publishes to, unless told another.
    const auto broker = [this] {
        // Read at the moment of use, so a broker changed in the publish dialog counts for the next
        // station opened.
        const PublishSettings p = m_session->settings().publish;
        return BrokerFields{p.url, p.caFile, p.password};
    };
    connect(m_openStationAction, &QAction::triggered, this,
            [this, broker] { OpenStationDialog::chooseAndOpen(this, broker()); });
    connect(m_stationsAction, &QAction::triggered, this,
            [broker] { StationsWindow::openWindow(broker()); });

    connect(&m_session->link(), &SerialLink::opened, this, &MainWindow::showOpened);
    connect(&m_session->link(), &SerialLink::aboutToClose, this, &MainWindow::showClosed);
    // The settings file follows the adapter to its new device name.
    connect(m_session, &CaptureSession::portMoved, this, &MainWindow::keepPortSettings);

    // New records change nothing but the count, so the pacer may hold it back.
    connect(m_pane, &RecordsPane::recordsShown, this, [this] { refreshCount(true); });
    connect(m_pane, &RecordsPane::stateChanged, this, &MainWindow::updateActions);
    connect(m_pane, &RecordsPane::savedAs, this, &MainWindow::showSavedFile);
    connect(m_pane, &RecordsPane::cleared, this, &MainWindow::startOver);
    connect(m_healthBar, &HealthBar::widthWanted, this, &MainWindow::fitWidth);
    // A window nobody sees shows no record at once: the line is read in larger batches, waking
    // the machine less.
    // Told to the session alone: the window hides once more while it is destroyed.
    connect(new WindowSight(this), &WindowSight::changed, m_session,
            [session = m_session](bool seen) { session->link().setRelaxed(!seen); });
}

void MainWindow::start() {
    start(QString());
}

void MainWindow::start(const QString& port) {
    // The count shows once the window has come up, as every later count does.
    QMetaObject::invokeMethod(
        this, [this] { refreshCount(false); }, Qt::QueuedConnection);
    if (!port.isEmpty()) {
        // Only the port's name is replaced; the other line settings stay as loaded.
        PortSettings wanted = m_session->link().settings();
        wanted.port = port;
        choosePort(wanted);
    }
    // All three must hold: window 2 with neither a settings file nor a port given asks for one,
    // while window 1 goes on to start. Returning here leaves the session unstarted, which
    // showPortSetup() recognises.
    if (m_settingsLocation.startupFile().isEmpty() && port.isEmpty() && windowNumber() > 1) {
        // Another window's port is in use: this one asks for its own once it shows, and starts
        // on it.
        QMetaObject::invokeMethod(this, &MainWindow::showPortSetup, Qt::QueuedConnection);
        return;
    }
    startSession();
    // Thrown last, so that what a broken run left has been restored and shown although the line
    // stayed closed. The caller has to catch it.
    if (!m_settingsError.isEmpty()) throw SerialError(m_settingsError.toStdString());
}

// The session's one start: a recording a run that died left comes back first (before the port
// opens: new records go after the restored ones), then publishing, then the line.
void MainWindow::startSession() {
    // A line that could not be opened brings a warning and its settings are not written; they are
    // stored once the session is open.
    CaptureSession::StartOptions options;
    options.open = m_settingsError.isEmpty(); // a settings file it could not read: closed
    const CaptureSession::Started started = m_session->start(options);
    if (started.restored) showRestored(*started.restored);
    if (!started.lineError.isEmpty())
        warnNotOpened(started.lineError);
    else if (m_session->isOpen())
        keepPortSettings();
}

void MainWindow::closeEvent(QCloseEvent* e) {
    // closeUnattended() has already dealt with the records and the session, so no question may
    // come up here.
    if (m_closingUnattended) return e->accept();
    // The save question comes before finish(), so that Cancel leaves the session running as it
    // was. If finish() in turn reports StayedOpen, the window stays too.
    if (!askSaveRecords()) return e->ignore();
    if (m_session->finish(CaptureSession::Ending::Asked, [this] {
            return closeWithoutRecording();
        }) == CaptureSession::Ended::StayedOpen)
        return e->ignore();
    e->accept();
}

void MainWindow::closeUnattended() {
    // Set first, because close() at the end leads to closeEvent(), which must then accept without
    // asking.
    m_closingUnattended = true;
    // With recording on, or with nothing unsaved, no further copy is needed. Otherwise the session
    // is closed before the copying starts, so the list does not grow under the loop.
    if (!m_session->isRecording() && m_pane->isModified()) {
        // Nobody answers the save question: the records go to a recording of their own.
        m_session->close();
        // A separate recorder, with the session's folder and default options otherwise, writes the
        // list in its order and with the arrival times the records already have.
        RecorderOptions options;
        options.folder = m_session->recordingsFolder();
        Recorder keeper(options);
        const RecordStore& records = m_pane->records();
        for (std::size_t i = 0; i < records.count(); ++i)
            keeper.append(records.arrivalTime(i), records.fullLine(i));
        // Closed before the session is finished and the window goes.
        keeper.close();
    }
    // No function to ask with is passed, unlike in closeEvent().
    m_session->finish(CaptureSession::Ending::Unattended);
    close();
}

// The recorder could not write everything: its records would be lost with the program.
bool MainWindow::closeWithoutRecording() {
    // The recorder's reason goes along as the message's last argument. Any answer but Yes counts
    // as a refusal and keeps the window open.
    const RecordingStatus status = m_session->recorder().status();
    return userDialogs().message(
               this,
               QStringLiteral("Recording is paused: the last records are not in the recording "
                              "file yet. Close anyway and lose them from the recording?"),
               Caption, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
               status.reason) == QMessageBox::Yes;
}

// Derives everything from the present state of the pane and the session, so it may be called after
// any change and as often as needed. The connect command's text is not set here but in
// showOpened() and showClosed().
void MainWindow::updateActions() {
    m_saveAction->setEnabled(m_pane->isModified());
    m_recordAction->setChecked(m_session->isRecording());
    const bool open = m_session->isOpen();
    m_connectAction->setToolTip(open ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
}

void MainWindow::refreshCount(bool onlyCount) {
    m_healthBar->showCount(m_pane->records().count(), m_pane->recordsNotTaken(), onlyCount);
}

// Qt's layout does not widen the window for its status bar: this does, as far as the screen allows.
void MainWindow::fitWidth(int wanted) {
    // Grows the window but never shrinks it: at a width of 659, a wish for 600 changes nothing and
    // one for 900 gives 900, or the screen's available width if that is less.
    if (const QScreen* s = screen()) wanted = std::min(wanted, s->availableGeometry().width());
    if (wanted > width()) resize(wanted, height());
}

// --- connection -------------------------------------------------------------------------

void MainWindow::openPort() {
    openPort(m_session->link().settings());
}

void MainWindow::openPort(const PortSettings& wanted) {
    // Both comparisons are made before reopenWith() can change what the link holds. kept means
    // that this very line was already open.
    const bool kept = m_session->isOpen() && wanted.sameLine(m_session->link().settings());
    const bool newPort = wanted.port != m_session->link().port();
    try {
        m_session->reopenWith(wanted);
    } catch (const SerialError& e) {
        warnNotOpened(e.reason());
        // With nothing open, neither the alarm limit nor the settings file is touched.
        if (!m_session->isOpen()) return;
    }
    // The no-data limit belongs to the port, so another port brings its own.
    if (newPort)
        m_session->setNoDataLimit(LineSettings::noDataLimitOf(m_settingsLocation, wanted.port));
    // A line that was open with the same settings has nothing new to store.
    if (!kept) keepPortSettings();
}

// Before the session starts: where it will start.
void MainWindow::choosePort(const PortSettings& wanted) {
    // Sets the line without opening it; startSession() does that. The limit is looked up here too,
    // since openPort(), which does it otherwise, is not used for a first port.
    m_session->link().setLine(wanted);
    m_session->setNoDataLimit(LineSettings::noDataLimitOf(m_settingsLocation, wanted.port));
}

void MainWindow::warnNotOpened(const QString& reason) {
    userDialogs().message(this, QStringLiteral("Fail to open Communication port!"),
                          QStringLiteral("Warning"), QMessageBox::NoIcon, QMessageBox::Ok, reason);
}

// The port is open and stays open, whatever becomes of its settings file.
void MainWindow::keepPortSettings() {
    // The file is named in the message, so it is worked out before the attempt. The error ends
    // here: callers go on with the open port.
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
    // Opening again uses the settings the link still holds from before.
    if (m_session->isOpen())
        m_session->close();
    else
        openPort();
}

void MainWindow::showOpened() {
    // Once a line has opened there is a port to name, even if the window began without one in its
    // title.
    showTitle(true);
    m_connectAction->setText(QStringLiteral("Disconnect"));
    updateActions();
}

// Each window says which port it shows (named as the recordings name it); portKnown: one to say.
void MainWindow::showTitle(bool portKnown) {
    // If the port's name comes out as COM3, window 2 reads "COM3 - Nivrec 2" and window 1 "COM3 -
    // Nivrec". Without a port to name, the program's name stands alone.
    const QString program = windowNumber() > 1 ? QStringLiteral("Nivrec %1").arg(windowNumber())
                                               : QStringLiteral("Nivrec");
    const QString port = recordingPortName(m_session->link().settings().recordingPort());
    setWindowTitle(portKnown && !port.isEmpty() ? port + QStringLiteral(" - ") + program : program);
}

void MainWindow::showClosed() {
    m_connectAction->setText(QStringLiteral("Connect"));
    // Still open while this runs: the tool tip follows once the link has closed.
    QMetaObject::invokeMethod(this, &MainWindow::updateActions, Qt::QueuedConnection);
}

// The dialog leaves the line open: records keep coming while it is shown.
void MainWindow::showPortSetup() {
    PortSetupDialog setup(this, m_session->link().settings());
    userDialogs().runModal(setup);
    // Chosen now: whatever is on the port, not the adapter that was there before.
    if (!m_session->isOpen()) m_session->link().forgetAdapter();
    // This is so when start() returned early to ask for a port. The choice must reach the link
    // before startSession(), which opens what the link holds; openPort() serves from the second
    // time on.
    if (!m_session->isStarted()) { // its first port: the session starts on it
        choosePort(setup.chosen());
        startSession();
        return;
    }
    openPort(setup.chosen());
}

// Clear emptied the list: the old recording stays, and the next record starts a new one.
void MainWindow::startOver() {
    // Rotated before the health bar reads the recorder's state again.
    m_session->recorder().rotate();
    m_healthBar->showRecording();
    // Forgetting the file makes the next Save ask for a name, instead of writing the new list over
    // the old one's file.
    showSavedFile(QString());
    updateActions();
    // More than the count has changed, so this is not passed as a mere new count.
    refreshCount(false);
}

void MainWindow::showSavedFile(const QString& path) {
    // save() writes to this path from now on; an empty one makes it ask.
    m_savedFile = path;
    m_healthBar->showSavedFile(path);
}

// --- recording --------------------------------------------------------------------------

QString MainWindow::preferencesFile() const {
    return QDir(m_settingsLocation.folder).filePath(QStringLiteral("nivrec.ini"));
}

// The records of a run that died are in the list: say where they came from.
void MainWindow::showRestored(const CaptureSession::Restored& restored) {
    // The pane is told first, so the restored records are in view behind the notice.
    m_pane->recordsReplaced();
    userDialogs().notice(this, restoredText(restored), Caption);
}

// Kept per port, so a window that changes port takes that port's own.
void MainWindow::configureNoDataAlarm() {
    LineSettings s = m_session->settings();
    // The dialog works in whole seconds: 90000 ms is offered as 90, and 90 becomes 90000 again
    // below. The text beside it is the limit in force now.
    NoDataDialog dialog(this, m_session->link().port(), static_cast<int>(s.noDataMs / 1000),
                        QString::fromStdString(silenceText(m_session->dataWatch().limitMs())));
    userDialogs().runModal(dialog);
    if (dialog.result() != QDialog::Accepted) return;
    // Multiplied as 64 bits: 3000000 seconds would already overflow an int once in milliseconds.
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
    // The session takes the settings before they are written, so a failed write costs only the
    // next start.
    m_session->apply(settings);
    QString error;
    if (!settings.savePreferences(m_settingsLocation, &error))
        userDialogs().message(this, QStringLiteral("The settings could not be kept: ") + error,
                              QStringLiteral("Warning"), QMessageBox::Warning, QMessageBox::Ok);
}

// Runs on a click, when the check mark has already changed. updateActions() then sets it from
// isRecording(), so it goes back if recording did not in fact follow.
void MainWindow::setRecording(bool on) {
    LineSettings s = m_session->settings();
    s.recording = on;
    applySettings(s);
    m_healthBar->showRecording();
    updateActions();
}

// The window's own, from the next record on.
void MainWindow::setRotation(QAction* choice) {
    // The choice carries its setting as text, which goes through the same setting that its key
    // names; the session is left alone if the text is not taken.
    LineSettings s = m_session->settings();
    if (lineSettingOfKey(QStringLiteral("Recording/Rotate"))
            ->take(s, choice->data().toString(), nullptr))
        applySettings(s);
}

void MainWindow::chooseRecordingsFolder() {
    const QString folder = userDialogs().chooseFolder(this, QStringLiteral("Recordings Folder"),
                                                      m_session->recordingsFolder());
    // An empty answer means that no folder was chosen, and nothing changes.
    if (folder.isEmpty()) return;
    LineSettings s = m_session->settings();
    s.recordingsFolder = folder;
    applySettings(s);
    m_healthBar->showRecording();
}

void MainWindow::openRecordingsFolder() {
    // The folder may not exist before anything is recorded, so it is made first to have something
    // to open.
    QDir().mkpath(m_session->recordingsFolder());
    if (!userDialogs().openFolder(m_session->recordingsFolder()))
        userDialogs().message(this,
                              QStringLiteral("Cannot open %1.")
                                  .arg(QDir::toNativeSeparators(m_session->recordingsFolder())),
                              Caption, QMessageBox::Warning, QMessageBox::Ok);
}

bool MainWindow::save() {
    // The first save asks for a file; the pane's savedAs signal then fills m_savedFile, and later
    // saves go straight there. The result says whether the records were saved, which
    // askSaveRecords() relies on.
    return m_savedFile.isEmpty() ? !m_pane->saveAs().isEmpty() : m_pane->saveTo(m_savedFile);
}

bool MainWindow::askSaveRecords() {
    // True means that closing may go on, as it may at once with nothing unsaved. Cancel, like any
    // answer other than Yes or No, gives false and keeps the window open.
    if (!m_pane->isModified()) return true;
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

void MainWindow::showAbout() {
    // The settings folder is passed in the platform's own notation, with backslashes on Windows.
    AboutDialog about(this, QDir::toNativeSeparators(m_settingsLocation.folder));
    userDialogs().runModal(about);
}
