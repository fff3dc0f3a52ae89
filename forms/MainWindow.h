#pragma once

// The main window.
//
// Data flow of one record:
//   serialLink --OnRxChar--> ComPort1RxChar: bytes into m_ring (only as many as fit)
//   --WM_FRAMEREADY (posted)--> WMFrameReady: one frame out of m_ring, checked, formatted,
//   appended to m_records (the visible list and m_altLines are its two forms)
//   --recordsAppended--> recordView shows the new lines within 40 ms, batching what comes
//   meanwhile, and the status bar counts them in the same repaint (AppIdle, when the queue
//   has run empty, refreshes the status bar only while no record waits for recordView).
// There is a WM_FRAMEREADY queued for every whole frame m_ring may hold; each takes one.

#include "FrameExtractor.h"
#include "RecordStore.h"
#include "RingBuffer.h"
#include "SerialLink.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QCloseEvent;
class QFileDialog;
class QFontDialog;
class QLabel;
class QMenu;
class QToolBar;
class RecordView;

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    static constexpr QEvent::Type WM_FRAMEREADY = static_cast<QEvent::Type>(1025);

    // programDir: where the settings files are read and written; the executable's
    // directory when empty.
    explicit MainWindow(const QString& programDir = QString(), QWidget* parent = nullptr);
    ~MainWindow() override;

    // Start-up: installs the idle handler, loads "CommCfg" when found, opens the port.
    // May throw (a settings file that cannot be read); the caller shows it and goes on.
    void FormCreate(QObject* Sender);

    // Handlers, named after the component and the event.
    void AppIdle();
    void ComPort1RxChar(QObject* Sender, int count);
    void WMFrameReady();
    void ComPort1AfterOpen(QObject* Sender);
    void ComPort1BeforeClose(QObject* Sender);
    void openPort();
    void MenuTransLinkClick(QObject* Sender);
    void MenuTransSetupClick(QObject* Sender);
    void MenuFileClick(QObject* Sender);
    // Return true when the records were written.
    bool MenuFileSaveClick(QObject* Sender);
    bool MenuFileSaveAsClick(QObject* Sender);
    void MenuFileExitClick(QObject* Sender);
    void MenuEditClick(QObject* Sender);
    void MenuEditCopyClick(QObject* Sender);
    void MenuEditSelAllClick(QObject* Sender);
    void MenuEditClearClick(QObject* Sender);
    void MenuEditViewAddtiveClick(QObject* Sender);
    void MenuViewToolClick(QObject* Sender);
    void MenuViewStatusClick(QObject* Sender);
    void MenuViewFontClick(QObject* Sender);
    void MenuHelpAbout2Click(QObject* Sender);
    // Asks whether to save unsaved records; false when the close must not go on.
    // Throws when the save fails.
    bool askSaveRecords();

    QString panelText(int panel) const;
    const RecordStore& records() const { return *m_records; }
    const FrameCounters& counters() const { return m_extractor->counters(); }
    QString programDir() const { return m_programDir; }

    // Components.
    QMenu* MenuFile;
    QAction* MenuFileSave;
    QAction* MenuFileSaveAs;
    QAction* MenuFileExit;
    QMenu* MenuEdit;
    QAction* MenuEditCopy;
    QAction* MenuEditSelAll;
    QAction* MenuEditClear;
    QAction* MenuEditViewAddtive;
    QMenu* MenuView;
    QAction* MenuViewTool;
    QAction* MenuViewStatus;
    QAction* MenuViewFont;
    QMenu* MenuTrans;
    QAction* MenuTransLink;
    QAction* MenuTransSetup;
    QMenu* MenuHelpAbout;
    QAction* MenuHelpAbout2;
    QToolBar* ToolBar1;
    QAction* ToolButton1;
    QAction* ToolButton3;
    QAction* ToolButton4;
    QAction* ToolButton5;
    QAction* ToolButton7;
    QAction* ToolButton8;
    QAction* ToolButton10;
    RecordView* recordView;
    std::array<QLabel*, 4> statusPanels;
    QFontDialog* fontDialog1();
    QFileDialog* saveDialog1();
    SerialLink* serialLink;

  protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    void createComponents();
    void wireHandlers();
    void FormClose(QObject* Sender, QCloseEvent* Action);
    void FormDestroy(QObject* Sender);
    void postFrameReady();
    void fillFromPort(int count);
    void tryOpenPort(bool quiet);
    void setPanel(int panel, const QString& text);
    void showIdleState();
    void writeRecords(const QString& path) const;

    QString m_programDir;
    std::unique_ptr<RingBuffer> m_ring;
    std::unique_ptr<FrameExtractor> m_extractor;
    std::unique_ptr<RecordStore> m_records; // visible list and m_altLines
    std::string m_fullLine; // the last record's full line; the store derives its short line
    bool m_fileKnown = false;
    QString m_fileName; // the save dialog's last chosen file
    QFileDialog* m_saveDialog1 = nullptr;
    QFontDialog* m_fontDialog1 = nullptr;
    int m_queuedFrameReady = 0; // WM_FRAMEREADY posted and not yet handled
    // What the idle refresh last showed.
    struct IdleState {
        std::size_t count;
        std::uint64_t good, badLastByte, skipped;
        bool selection, modified, connected;
        bool sameFlags(const IdleState& o) const {
            return (count > 0) == (o.count > 0) && selection == o.selection &&
                   modified == o.modified && connected == o.connected;
        }
        bool operator==(const IdleState& o) const {
            return count == o.count && good == o.good && badLastByte == o.badLastByte &&
                   skipped == o.skipped && sameFlags(o);
        }
    };
    std::optional<IdleState> m_idleShown;
    QElapsedTimer m_sinceCountShown;
    QTimer m_countTimer; // shows the last count once records stop
    QTimer m_reconnectTimer;
};
