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
#include "forms/WindowSight.h"
#include "publish/Station.h"
#include "serial/SerialLink.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QToolBar>

#include <algorithm>
#include <cmath>

namespace {

const QString Caption = QStringLiteral("NIVREC");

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
      m_pane(new RecordsPane(this, RecordsPane::Clearing::Asked)) {
    setWindowTitle(window > 1 ? QStringLiteral("Nivrec %1").arg(window) : QStringLiteral("Nivrec"));
    setWindowIcon(formIcon("nivrec"));
    FileDrops::watch(this);
    resize(659, 576);
    move(193, 134);

    const QSettings prefs(preferencesFile(), QSettings::IniFormat);
    {
        RecorderOptions options;
        options.folder = prefs.value(QStringLiteral("Recording/Folder")).toString();
        bool ok = false;
        const double seconds =
            prefs.value(QStringLiteral("Recording/SyncSeconds"), 1.0).toDouble(&ok);
        options.syncIntervalMs = // a hand-edited value may be anything
            !ok || std::isnan(seconds) ? 1000 : qRound(std::clamp(seconds, 0.1, 60.0) * 1000);
        options.rotation =
            RecordingRotation::parse(prefs.value(QStringLiteral("Recording/Rotate")).toString())
                .value_or(RecordingRotation::daily());
        m_session = new CaptureSession(options, this);
        m_session->setObjectName(QStringLiteral("captureSession"));
        m_session->setRecording(prefs.value(QStringLiteral("Recording/Enabled"), true).toBool());
        m_session->setConsumer(m_pane);
        for (const QString& key : prefs.allKeys()) // [NoData] ttyUSB0=30: its alarm after 30 s
            if (key.startsWith(QLatin1String("NoData/")))
                m_session->setNoDataLimit(key.mid(7), qRound64(prefs.value(key).toDouble() * 1000));
    }
    m_publishSettings.enabled = prefs.value(QStringLiteral("Publish/Enabled"), false).toBool();
    m_publishSettings.url = prefs.value(QStringLiteral("Publish/Url")).toString();
    m_publishSettings.station = prefs.value(QStringLiteral("Publish/Station")).toString();
    m_publishSettings.caFile = prefs.value(QStringLiteral("Publish/CaFile")).toString();
    m_publishSettings.password = qEnvironmentVariable("NIVREC_MQTT_PASSWORD");
    m_pane->setPlotShown(prefs.value(QStringLiteral("View/Plot"), false).toBool());

    m_healthBar = new HealthBar(*m_session, this);
    setStatusBar(m_healthBar);
    createActions();
    createMenusAndToolBar();
    connectSignals();
    updateActions();
}

MainWindow::~MainWindow() {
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
    m_rotationActions = rotationChoices(m_session->recorder().rotation().text(), this);
    m_exitAction = action("exitAction", QStringLiteral("Exit(&X)"), QKeySequence(), "exit");
    m_toolBarAction = action("toolBarAction", QStringLiteral("Tool Bar(&T)"));
    m_statusBarAction = action("statusBarAction", QStringLiteral("Status Bar(&S)"));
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
    file->addMenu(QStringLiteral("Start a New Recording File"))
        ->addActions(m_rotationActions->actions());
    addToMenu(file, {nullptr, m_exitAction});
    addToMenu(menu("Edit(&E)"),
              {m_pane->copyAction(), m_pane->selectAllAction(), m_pane->clearAction(), nullptr,
               m_pane->findAction(), nullptr, m_pane->fullLinesAction()});
    addToMenu(menu("View(&V)"), {m_toolBarAction, m_statusBarAction, m_pane->plotAction(), nullptr,
                                 m_pane->arrivalTimesAction(), nullptr, m_fontAction});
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
            [this] { RecordFileWindow::chooseAndOpen(this); });
    connect(m_recordAction, &QAction::triggered, this, &MainWindow::setRecording);
    connect(m_rotationActions, &QActionGroup::triggered, this, &MainWindow::setRotation);
    connect(m_recordingsFolderAction, &QAction::triggered, this,
            &MainWindow::chooseRecordingsFolder);
    connect(m_openRecordingsAction, &QAction::triggered, this, &MainWindow::openRecordingsFolder);
    connect(m_session, &CaptureSession::restored, this, &MainWindow::showRestored);
    connect(m_exitAction, &QAction::triggered, this, &MainWindow::close);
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
        return BrokerFields{m_publishSettings.url, m_publishSettings.caFile,
                            m_publishSettings.password};
    };
    connect(m_openStationAction, &QAction::triggered, this,
            [this, broker] { OpenStationDialog::chooseAndOpen(this, broker()); });
    connect(m_stationsAction, &QAction::triggered, this,
            [broker] { StationsWindow::openWindow(broker()); });

    connect(&m_session->link(), &SerialLink::opened, this, &MainWindow::showOpened);
    connect(&m_session->link(), &SerialLink::aboutToClose, this, &MainWindow::showClosed);
    // The settings file follows the adapter to its new device name.
    connect(m_session, &CaptureSession::portMoved, this, &MainWindow::keepPortSettings);

    connect(m_pane, &RecordsPane::recordsShown, this, [this] { refreshCount(true); });
    connect(m_pane, &RecordsPane::stateChanged, this, &MainWindow::updateActions);
    connect(m_pane, &RecordsPane::savedAs, this, &MainWindow::showSavedFile);
    connect(m_pane, &RecordsPane::cleared, this, &MainWindow::startOver);
    connect(m_pane->plotAction(), &QAction::triggered, this, &MainWindow::setPlotShown);
    connect(m_healthBar, &HealthBar::widthWanted, this, &MainWindow::fitWidth);
    // A window nobody sees shows no record at once: the line is read in larger batches, waking
    // the machine less.
    connect(new WindowSight(this), &WindowSight::changed, this,
            [this](bool seen) { m_session->link().setRelaxed(!seen); });
}

void MainWindow::start() {
    start(QString());
}

void MainWindow::start(const QString& port) {
    restoreRecording(); // before the port opens: new records go after the restored ones
    // The count shows once the window has come up, as every later count does.
    QMetaObject::invokeMethod(
        this, [this] { refreshCount(false); }, Qt::QueuedConnection);
    const QString settings = m_settingsLocation.startupFile();
    if (!settings.isEmpty()) m_session->link().loadSettings(settings);
    if (!port.isEmpty()) m_session->link().setPort(port);
    m_session->publish(m_publishSettings);
    if (settings.isEmpty() && port.isEmpty() && windowNumber() > 1) {
        // Another window's port is in use: this one asks for its own once it shows.
        QMetaObject::invokeMethod(this, &MainWindow::showPortSetup, Qt::QueuedConnection);
        return;
    }
    openPort();
}

void MainWindow::closeEvent(QCloseEvent* e) {
    if (m_closingUnattended) return e->accept();
    if (!askSaveRecords() || !finishCapture(true)) return e->ignore();
    e->accept();
}

bool MainWindow::finishCapture(bool ask) {
    Recorder& recorder = m_session->recorder();
    // Everything read so far into the list and the recording, before anything closes, so that
    // staying open leaves the line and the recording as they were.
    m_session->drain();
    if (ask && !recorder.flush() && !closeWithoutRecording()) return false;
    m_session->close();
    recorder.close();
    m_session->publishing().letGo(); // says offline on its own thread
    return true;
}

void MainWindow::closeUnattended() {
    m_closingUnattended = true;
    if (!m_session->isRecording() && m_pane->isModified()) {
        // Nobody answers the save question: the records go to a recording of their own.
        m_session->close();
        RecorderOptions options;
        options.folder = m_session->recordingsFolder();
        Recorder keeper(options);
        const RecordStore& records = m_pane->records();
        for (std::size_t i = 0; i < records.count(); ++i)
            keeper.append(records.arrivalTime(i), records.fullLine(i));
        keeper.close();
    }
    finishCapture(false);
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
    if (const QScreen* s = screen()) wanted = std::min(wanted, s->availableGeometry().width());
    if (wanted > width()) resize(wanted, height());
}

// --- connection -------------------------------------------------------------------------

void MainWindow::openPort() {
    openPort(m_session->link().port(), m_session->link().baudRate());
}

void MainWindow::openPort(const QString& port, int baudRate) {
    const bool kept = m_session->isOpen() && port == m_session->link().port() &&
                      baudRate == m_session->link().baudRate();
    try {
        m_session->reopenWith(port, baudRate);
    } catch (const SerialError& e) {
        userDialogs().message(this, QStringLiteral("Fail to open Communication port!"),
                              QStringLiteral("Warning"), QMessageBox::NoIcon, QMessageBox::Ok,
                              e.reason());
        if (!m_session->isOpen()) return;
    }
    if (!kept) keepPortSettings();
}

// The port is open and stays open, whatever becomes of its settings file.
void MainWindow::keepPortSettings() {
    const QString file = m_settingsLocation.storeFile();
    try {
        if (!QDir().mkpath(m_settingsLocation.folder))
            throw SerialError("Failed to store settings",
                              QStringLiteral("Cannot make %1").arg(m_settingsLocation.folder));
        m_session->link().storeSettings(file);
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
    // With several windows, each says which port it shows.
    if (windowNumber() > 1)
        setWindowTitle(QStringLiteral("Nivrec %1 - %2").arg(windowNumber()).arg(s.port));
    m_connectAction->setText(QStringLiteral("Disconnect"));
    updateActions();
}

void MainWindow::showClosed() {
    m_connectAction->setText(QStringLiteral("Connect"));
    // Still open while this runs: the tool tip follows once the link has closed.
    QMetaObject::invokeMethod(this, &MainWindow::updateActions, Qt::QueuedConnection);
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
    openPort(setup.chosenPort(), setup.chosenBaudRate());
}

// Clear emptied the list: the old recording stays, and the next record starts a new one.
void MainWindow::startOver() {
    m_session->recorder().rotate();
    showSavedFile(QString());
    updateActions();
    refreshCount(false);
}

void MainWindow::showSavedFile(const QString& path) {
    m_savedFile = path;
    m_healthBar->showSavedFile(path);
}

// --- recording --------------------------------------------------------------------------

QString MainWindow::preferencesFile() const {
    return QDir(m_settingsLocation.folder).filePath(QStringLiteral("nivrec.ini"));
}

void MainWindow::restoreRecording() {
    if (const std::optional<CaptureSession::Restored> restored = m_session->restore())
        showRestored(*restored);
}

// The records of a run that died are in the list: say where they came from.
void MainWindow::showRestored(const CaptureSession::Restored& restored) {
    m_pane->recordsReplaced();
    userDialogs().notice(this, restoredText(restored), Caption);
}

// Kept per port, so a window that changes port takes that port's own.
void MainWindow::configureNoDataAlarm() {
    const QString port = m_session->link().port();
    NoDataDialog dialog(this, port, static_cast<int>(m_session->noDataLimit(port) / 1000),
                        QString::fromStdString(silenceText(m_session->dataWatch().limitMs())));
    userDialogs().runModal(dialog);
    if (dialog.result() != QDialog::Accepted) return;
    m_session->setNoDataLimit(port, dialog.seconds() * qint64{1000});
    QSettings prefs(preferencesFile(), QSettings::IniFormat);
    const QString key = QStringLiteral("NoData/") + QFileInfo(port).fileName();
    if (dialog.seconds() > 0)
        prefs.setValue(key, dialog.seconds());
    else
        prefs.remove(key);
}

void MainWindow::configurePublishing() {
    PublishDialog dialog(this, m_publishSettings,
                         QString::fromStdString(defaultStationName(m_session->link().port())));
    userDialogs().runModal(dialog);
    if (dialog.result() != QDialog::Accepted) return;
    m_publishSettings = dialog.settings();
    QSettings prefs(preferencesFile(), QSettings::IniFormat);
    prefs.setValue(QStringLiteral("Publish/Enabled"), m_publishSettings.enabled);
    prefs.setValue(QStringLiteral("Publish/Url"), m_publishSettings.url);
    prefs.setValue(QStringLiteral("Publish/Station"), m_publishSettings.station);
    prefs.setValue(QStringLiteral("Publish/CaFile"), m_publishSettings.caFile);
    m_session->publish(m_publishSettings);
}

void MainWindow::setRecording(bool on) {
    m_session->setRecording(on);
    QSettings(preferencesFile(), QSettings::IniFormat)
        .setValue(QStringLiteral("Recording/Enabled"), on);
    m_healthBar->showRecording();
    updateActions();
}

// Every window records into the same folder, so the choice is the program's, from the next
// record on.
void MainWindow::setRotation(QAction* choice) {
    const QString text = choice->data().toString();
    if (const std::optional<RecordingRotation> rotation = RecordingRotation::parse(text)) {
        m_session->recorder().setRotation(*rotation);
        QSettings(preferencesFile(), QSettings::IniFormat)
            .setValue(QStringLiteral("Recording/Rotate"), text);
    }
}

void MainWindow::setPlotShown(bool shown) {
    QSettings(preferencesFile(), QSettings::IniFormat).setValue(QStringLiteral("View/Plot"), shown);
}

void MainWindow::chooseRecordingsFolder() {
    const QString folder = userDialogs().chooseFolder(this, QStringLiteral("Recordings Folder"),
                                                      m_session->recordingsFolder());
    if (folder.isEmpty()) return;
    m_session->setRecordingsFolder(folder);
    QSettings(preferencesFile(), QSettings::IniFormat)
        .setValue(QStringLiteral("Recording/Folder"), folder);
    m_healthBar->showRecording();
}

void MainWindow::openRecordingsFolder() {
    QDir().mkpath(m_session->recordingsFolder());
    if (!userDialogs().openFolder(m_session->recordingsFolder()))
        userDialogs().message(this,
                              QStringLiteral("Cannot open %1.")
                                  .arg(QDir::toNativeSeparators(m_session->recordingsFolder())),
                              Caption, QMessageBox::Warning, QMessageBox::Ok);
}

bool MainWindow::save() {
    return m_savedFile.isEmpty() ? !m_pane->saveAs().isEmpty() : m_pane->saveTo(m_savedFile);
}

bool MainWindow::askSaveRecords() {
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
    AboutDialog about(this, QDir::toNativeSeparators(m_settingsLocation.folder));
    userDialogs().runModal(about);
}
