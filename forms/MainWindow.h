#pragma once

// The main window: a front end on one capture session (CaptureSession.h), which owns the line,
// the reception, the recording, the reconnect and the publishing.
//
// Data flow of one record:
//   CaptureSession --recordArrived()--> the RecordStore (the short and the full lines are its
//   two forms); --batchEnded()--> RecordView::batchAppended: the view shows the new lines within
//   40 ms, and the count in the status bar follows in the same repaint (RecordView::recordsShown
//   --> refreshCount()); the plot and the find bar follow the view.
// The status bar's last three panels are the health line: the line, the recording, publishing.
// Commands are QActions shared by menu and toolbar; updateActions() keeps their enabled and
// checked states current whenever what they depend on changes.

#include "capture/CaptureSession.h"
#include "capture/LineSettings.h"
#include "capture/RecordConsumer.h"
#include "capture/SessionEvent.h"
#include "forms/RecordsPanel.h"
#include "pacing/RefreshPacer.h"
#include "serial/SettingsLocation.h"
#include "store/RecordStore.h"

#include <QEvent>
#include <QMainWindow>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>

class QAction;
class QActionGroup;
class QCloseEvent;
class FindBar;
class QFileDialog;
class QFontDialog;
class QLabel;
class QToolBar;
class PlotDock;
class RecordView;
class TerminationSignals;

class MainWindow : public QMainWindow, private RecordConsumer {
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

    const RecordStore& records() const { return *m_records; }
    const FrameCounters& counters() const { return m_session->counters(); }
    const CaptureSession& session() const { return *m_session; }

    // Closes as Exit does, without a question: what was received is kept in the recording (in
    // a new one when Record to Disk is off), the line closed. For SIGTERM, SIGINT and SIGHUP.
    void closeUnattended();

  Q_SIGNALS:
    // File > New Window.
    void newWindowWanted();

  protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

  private Q_SLOTS:
    bool save();
    bool saveAs();
    void clearRecords();
    void setFullLines(bool full);
    void setArrivalTimesShown(bool shown);
    void chooseFont();
    void toggleConnection();
    void showPortSetup();
    void showAbout();
    void setRecording(bool on);
    void chooseRecordingsFolder();
    void setRotation(QAction* choice);
    void openRecordingsFolder();
    void setPlotShown(bool shown);

  private:
    void createActions();
    void createMenusAndToolBar();
    void createStatusBar();
    void connectSignals();

    void recordArrived(std::int64_t utcMs, std::string_view fullLine) override;
    void batchEnded() override;

    void updateReadingPace();

    // Opens the line, or with the given port and rate, reopens it when they changed; a failure
    // is shown. Then keeps the settings for the next start.
    void openPort();
    void openPort(const QString& port, int baudRate);
    void choosePort(const QString& port, int baudRate);
    void startSession();
    void warnNotOpened(const QString& reason);
    void keepPortSettings();
    void applySettings(const LineSettings& settings);
    void showTitle(bool portKnown);
    void showOpened();
    void showClosed();
    void showLineState(CaptureSession::LineState state);
    // The no-data alarm in the line's panel, in red: louder than the highlight of markBad().
    void showDataState(bool stale, qint64 silentMs);

    void showRestored(const CaptureSession::Restored& restored);
    void showRecordingStatus(const RecordingStatus& status);
    static QString recordingText(SessionEvent::Kind kind, const QString& reason);
    void showRecordingNotice(const SessionEvent& e);
    void showPublishingState();
    void configurePublishing();
    void configureNoDataAlarm();
    // Shows a health panel as good or as standing out.
    void markBad(QLabel* panel, bool bad);
    void fitStatusBar();
    void updateActions();
    void refreshCount(bool onlyCount);
    // Asks whether to save unsaved records; false when the window must stay open.
    bool askSaveRecords();
    bool closeWithoutRecording();
    bool saveTo(const QString& path);

    QFileDialog* saveDialog();
    QFontDialog* fontDialog();

    QString m_programDir;
    SettingsLocation m_settingsLocation; // decided once, at construction
    QString m_settingsError; // why the port settings file could not be read; "" when it could
    // nivrec.ini: what the windows share ([View]).
    QString preferencesFile() const;
    std::unique_ptr<RecordStore> m_records;
    QString m_savedFile;     // empty until Save As wrote a file, and again after Clear
    int m_recordsUntold = 0; // taken since the view last heard of new records
    bool m_closingUnattended = false;

    CaptureSession* m_session = nullptr;
    QString m_recordingNotice; // what the recorder did to the folder on its own, while shown
    RecordsPanel m_panel;
    RecordView* m_recordView = nullptr;
    PlotDock* m_plotDock = nullptr;
    FindBar* m_findBar = nullptr;
    QToolBar* m_toolBar = nullptr;
    QLabel* m_connectionLabel = nullptr;
    QLabel* m_settingsLabel = nullptr;
    QLabel* m_countLabel = nullptr;
    QLabel* m_savedFileLabel = nullptr;
    QLabel* m_recordingLabel = nullptr;
    QLabel* m_publishingLabel = nullptr;
    QFileDialog* m_saveDialog = nullptr;
    QFontDialog* m_fontDialog = nullptr;

    QAction* m_saveAction = nullptr;
    QAction* m_openRecordingAction = nullptr;
    QAction* m_newWindowAction = nullptr;
    QAction* m_exportAction = nullptr;
    QAction* m_saveAsAction = nullptr;
    QAction* m_exitAction = nullptr;
    QAction* m_recordAction = nullptr;
    QAction* m_recordingsFolderAction = nullptr;
    QActionGroup* m_rotationActions = nullptr;
    QAction* m_openRecordingsAction = nullptr;
    QAction* m_copyAction = nullptr;
    QAction* m_selectAllAction = nullptr;
    QAction* m_clearAction = nullptr;
    QAction* m_fullLinesAction = nullptr;
    QAction* m_findAction = nullptr;
    QAction* m_toolBarAction = nullptr;
    QAction* m_statusBarAction = nullptr;
    QAction* m_arrivalTimesAction = nullptr;
    QAction* m_plotAction = nullptr;
    QAction* m_fontAction = nullptr;
    QAction* m_connectAction = nullptr;
    QAction* m_portSetupAction = nullptr;
    QAction* m_publishAction = nullptr;
    QAction* m_noDataAction = nullptr;
    QAction* m_openStationAction = nullptr;
    QAction* m_stationsAction = nullptr;
    QAction* m_aboutAction = nullptr;

    // What the count panel last showed.
    struct CountShown {
        std::size_t count;
        std::uint64_t good, badLastByte, skipped;
        bool operator==(const CountShown& o) const {
            return count == o.count && good == o.good && badLastByte == o.badLastByte &&
                   skipped == o.skipped;
        }
    };
    std::optional<CountShown> m_countShown;
    RefreshPacer m_pacer; // for the count; the view paces its own paints
    QTimer m_countTimer;
};
