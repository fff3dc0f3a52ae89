#pragma once

// The main window: a view of one capture session (CaptureSession.h), which owns the line, the
// reception, the recording, the reconnect and the publishing.
//
// Data flow of one record:
//   CaptureSession --recordArrived()--> RecordsPane (RecordsPane.h: the record store, the list,
//   find, the plot and the list's commands, as in every window of records) --batchEnded()-->
//   the list shows the new lines within 40 ms; the count in the HealthBar follows in the same
//   repaint (RecordsPane::recordsShown --> refreshCount()).
// The HealthBar is the status bar: it reads the session's health itself (line, data,
// recording, publishing). This window keeps its own commands (save, recording, the line,
// publishing, windows), as QActions shared by menu and toolbar; updateActions() keeps their
// enabled and checked states current whenever what they depend on changes.

#include "capture/CaptureSession.h"
#include "capture/LineSettings.h"
#include "forms/RecordsPane.h"
#include "serial/SettingsLocation.h"

#include <QMainWindow>

#include <optional>

class HealthBar;
class QAction;
class QActionGroup;
class QCloseEvent;
class QToolBar;

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    // programDir: the executable's directory (when empty), or the folder a test stands in
    // for it; it decides where the settings files live (SettingsLocation). window: which of the
    // program's windows this is, from 1; each keeps its port settings apart.
    explicit MainWindow(const QString& programDir = QString(), QWidget* parent = nullptr,
                        int window = 1);
    ~MainWindow() override;

    // Starts the session on the line's settings (LineSettings.h, read at construction): a
    // recording whose program died comes back (a notice says what was restored), publishing
    // starts, the port opens. Throws SerialError when the port settings file cannot be read;
    // the port is then left closed and the caller shows the error.
    void start();
    // As start(), on port instead of the one its settings name (its rate and framing stay).
    // A window after the first with no settings of its own and no port asks for one instead.
    void start(const QString& port);
    int windowNumber() const { return m_settingsLocation.window; }

    const RecordStore& records() const { return m_pane->records(); }
    const RecordsPane& recordsPane() const { return *m_pane; }
    const FrameCounters& counters() const { return m_session->counters(); }
    const CaptureSession& session() const { return *m_session; }

    // Closes as Exit does, without a question: what was received is kept in the recording (in
    // a new one when Record to Disk is off), the line closed. For SIGTERM, SIGINT and SIGHUP.
    void closeUnattended();

  Q_SIGNALS:
    // File > New Window.
    void newWindowWanted();

  protected:
    void closeEvent(QCloseEvent* e) override;

  private Q_SLOTS:
    // Save: to the file last saved to, else as Save As.
    bool save();
    void toggleConnection();
    void showPortSetup();
    void showAbout();
    void setRecording(bool on);
    void chooseRecordingsFolder();
    void setRotation(QAction* choice);
    void openRecordingsFolder();

  private:
    void createActions();
    void createMenusAndToolBar();
    void connectSignals();

    // Opens the line, or with the port, rate, data bits, parity and stop bits of wanted,
    // reopens it when they changed; a failure is shown. Then keeps the settings for the next
    // start.
    void openPort();
    void openPort(const PortSettings& wanted);
    void choosePort(const PortSettings& wanted);
    void startSession();
    void warnNotOpened(const QString& reason);
    void keepPortSettings();
    void applySettings(const LineSettings& settings);
    void showTitle(bool portKnown);
    void showOpened();
    void showClosed();

    void showRestored(const CaptureSession::Restored& restored);
    void configurePublishing();
    void configureNoDataAlarm();
    // Widens the window up to wanted, as far as the screen allows.
    void fitWidth(int wanted);
    void updateActions();
    // onlyCount: nothing but the record count changed (new records were painted).
    void refreshCount(bool onlyCount);
    // Clear emptied the list.
    void startOver();
    void showSavedFile(const QString& path);
    // Asks whether to save unsaved records; false when the window must stay open.
    bool askSaveRecords();
    bool closeWithoutRecording();

    QString m_programDir;
    SettingsLocation m_settingsLocation; // decided once, at construction
    QString m_settingsError; // why the port settings file could not be read; "" when it could
    // nivrec.ini: what the windows share ([View]).
    QString preferencesFile() const;
    RecordsPane* m_pane;
    QString m_savedFile; // empty until Save As wrote a file, and again after Clear
    bool m_closingUnattended = false;

    CaptureSession* m_session = nullptr;
    HealthBar* m_healthBar = nullptr;
    QToolBar* m_toolBar = nullptr;

    QAction* m_saveAction = nullptr;
    QAction* m_openRecordingAction = nullptr;
    QAction* m_newWindowAction = nullptr;
    QAction* m_exitAction = nullptr;
    QAction* m_recordAction = nullptr;
    QAction* m_recordingsFolderAction = nullptr;
    QActionGroup* m_rotationActions = nullptr;
    QAction* m_openRecordingsAction = nullptr;
    QAction* m_toolBarAction = nullptr;
    QAction* m_statusBarAction = nullptr;
    QAction* m_fontAction = nullptr;
    QAction* m_connectAction = nullptr;
    QAction* m_portSetupAction = nullptr;
    QAction* m_publishAction = nullptr;
    QAction* m_noDataAction = nullptr;
    QAction* m_openStationAction = nullptr;
    QAction* m_stationsAction = nullptr;
    QAction* m_aboutAction = nullptr;
};
