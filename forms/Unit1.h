#pragma once

// The main window.
//
// Data flow of one record:
//   ComPort1 --OnRxChar--> ComPort1RxChar: bytes into FRing (only as many as fit)
//   --WM_FRAMEREADY (posted)--> WMFrameReady: one frame out of FRing, checked, formatted,
//   appended to FRecords (the visible list and FAltLines are its two forms)
//   --RecordsAppended--> Memo1 shows the new lines within 40 ms, batching what comes
//   meanwhile, and the status bar counts them in the same repaint (AppIdle, when the queue
//   has run empty, refreshes the status bar only while no record waits for Memo1).
// There is a WM_FRAMEREADY queued for every whole frame FRing may hold; each takes one.

#include "ComPort.h"
#include "FrameExtractor.h"
#include "RecordStore.h"
#include "RingBuffer.h"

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

class TForm1 : public QMainWindow {
    Q_OBJECT
  public:
    static constexpr QEvent::Type WM_FRAMEREADY = static_cast<QEvent::Type>(1025);

    // programDir: where the settings files are read and written; the executable's
    // directory when empty.
    explicit TForm1(const QString& programDir = QString(), QWidget* parent = nullptr);
    ~TForm1() override;

    // Start-up: installs the idle handler, loads "CommCfg" when found, opens the port.
    // May throw (a settings file that cannot be read); the caller shows it and goes on.
    void FormCreate(QObject* Sender);

    // Handlers, named after the component and the event.
    void AppIdle();
    void ComPort1RxChar(QObject* Sender, int Count);
    void WMFrameReady();
    void ComPort1AfterOpen(QObject* Sender);
    void ComPort1BeforeClose(QObject* Sender);
    void OpenPort();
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
    bool AskSaveRecords();

    QString PanelText(int panel) const;
    const RecordStore& Records() const { return *FRecords; }
    const FrameCounters& Counters() const { return FExtractor->Counters(); }
    QString ProgramDir() const { return FProgramDir; }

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
    RecordView* Memo1;
    std::array<QLabel*, 4> StatusBar1Panels;
    QFontDialog* FontDialog1();
    QFileDialog* SaveDialog1();
    TComPort* ComPort1;

  protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    void CreateComponents();
    void WireHandlers();
    void FormClose(QObject* Sender, QCloseEvent* Action);
    void FormDestroy(QObject* Sender);
    void PostFrameReady();
    void FillFromPort(int count);
    void TryOpenPort(bool quiet);
    void SetPanel(int panel, const QString& text);
    void ShowIdleState();
    void WriteRecords(const QString& path) const;

    QString FProgramDir;
    std::unique_ptr<TRingBuffer> FRing;
    std::unique_ptr<FrameExtractor> FExtractor;
    std::unique_ptr<RecordStore> FRecords; // visible list and FAltLines
    std::string FFullLine; // the last record's full line; the store derives its short line
    bool FFileKnown = false;
    QString FFileName; // the save dialog's last chosen file
    QFileDialog* FSaveDialog1 = nullptr;
    QFontDialog* FFontDialog1 = nullptr;
    int FQueuedFrameReady = 0; // WM_FRAMEREADY posted and not yet handled
    // What the idle refresh last showed.
    struct IdleState {
        std::size_t count;
        std::uint64_t good, badLastByte, skipped;
        bool selection, modified, connected;
        bool SameFlags(const IdleState& o) const {
            return (count > 0) == (o.count > 0) && selection == o.selection &&
                   modified == o.modified && connected == o.connected;
        }
        bool operator==(const IdleState& o) const {
            return count == o.count && good == o.good && badLastByte == o.badLastByte &&
                   skipped == o.skipped && SameFlags(o);
        }
    };
    std::optional<IdleState> FIdleShown;
    QElapsedTimer FSinceCountShown;
    QTimer FCountTimer; // shows the last count once records stop
    QTimer FReconnectTimer;
};
