#pragma once

// The main window.
//
// Data flow of one record:
//   SerialLink --bytesArrived--> receive(): bytes into the ReceptionPump's ring (only as many
//   as fit), one queued frame event posted per whole frame it holds --event()-->
//   takeNextFrame(): one frame out of the pump, checked, formatted, appended to the
//   RecordStore (the short and
//   the full lines are its two forms) --RecordView::recordsAppended--> the view shows the
//   new lines within 40 ms, batching what comes meanwhile, and the count in the status bar
//   follows in the same repaint (RecordView::recordsShown --> refreshCount()).
// Every record also goes to the Recorder, which writes it to the run's recording file on a
// thread of its own; at start a recording whose program died is read back first.
// Commands are QActions shared by menu and toolbar; updateActions() keeps their enabled and
// checked states current whenever what they depend on changes.

#include "ReceptionPump.h"
#include "RecordStore.h"
#include "RefreshPacer.h"
#include "SettingsLocation.h"

#include <QEvent>
#include <QMainWindow>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>

class QAction;
class QCloseEvent;
class FindBar;
class QFileDialog;
class QFontDialog;
class QLabel;
class PublishControl;
class QToolBar;
class PlotDock;
class RecordView;
class Recorder;
struct RecordingStatus;
class SerialLink;

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    // programDir: the executable's directory (when empty), or the folder a test stands in
    // for it; it decides where the settings files live (SettingsLocation).
    explicit MainWindow(const QString& programDir = QString(), QWidget* parent = nullptr);
    ~MainWindow() override;

    // Reads back a recording whose program died (a notice says what was restored), loads
    // the port settings (SettingsLocation::startupFile) and opens the port. Throws
    // SerialError when the settings file cannot be read; the port is then left closed and
    // the caller shows the error.
    void start();

    const RecordStore& records() const { return *m_records; }
    const FrameCounters& counters() const { return m_pump.counters(); }

  protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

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
    void openRecordingsFolder();
    void setPlotShown(bool shown);

  private:
    void createActions();
    void createMenusAndToolBar();
    void createStatusBar();
    void connectSignals();

    void receive(int available);
    void takeNextFrame(bool fromEvent);
    void postFrameEvents();

    void updateReadingPace();

    void openPort(bool quiet = false);
    void showOpened();
    void showClosed();

    void restoreRecording();
    void showRecordingStatus(const RecordingStatus& status);
    void updateActions();
    void refreshCount(bool onlyCount);
    // Asks whether to save unsaved records; false when the window must stay open.
    bool askSaveRecords();
    bool closeWithoutRecording();
    bool saveTo(const QString& path);
    void writeRecords(const QString& path) const;

    QFileDialog* saveDialog();
    QFontDialog* fontDialog();

    QString m_programDir;
    SettingsLocation m_settingsLocation; // decided once, at construction
    // The window's own choices (recording on or off, its folder, the sync interval), kept
    // in nivrec.ini beside the port settings.
    QString preferencesFile() const;
    ReceptionPump m_pump;
    std::unique_ptr<RecordStore> m_records;
    std::string m_line;  // reused for every record, so a record costs no allocation here
    QString m_savedFile; // empty until Save As wrote a file, and again after Clear
    int m_pendingFrameEvents = 0;
    int m_framesUntold = 0; // taken since the view last heard of new records

    SerialLink* m_serialLink = nullptr;
    Recorder* m_recorder = nullptr;
    PublishControl* m_publishing = nullptr;
    RecordView* m_recordView = nullptr;
    PlotDock* m_plotDock = nullptr;
    FindBar* m_findBar = nullptr;
    QToolBar* m_toolBar = nullptr;
    QLabel* m_connectionLabel = nullptr;
    QLabel* m_settingsLabel = nullptr;
    QLabel* m_countLabel = nullptr;
    QLabel* m_savedFileLabel = nullptr;
    QLabel* m_recordingLabel = nullptr;
    QFileDialog* m_saveDialog = nullptr;
    QFontDialog* m_fontDialog = nullptr;

    QAction* m_saveAction = nullptr;
    QAction* m_saveAsAction = nullptr;
    QAction* m_exitAction = nullptr;
    QAction* m_recordAction = nullptr;
    QAction* m_recordingsFolderAction = nullptr;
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
    QTimer m_reconnectTimer;
};
