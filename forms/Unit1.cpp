/*
 * Runs the main window that receives records from a serial port, lists them and saves them as
 * text. Bytes go from ComPort1 through the extractor into the ring; a posted event per frame then
 * moves one frame at a time into the record store and tells the view. Menu, toolbar and shortcut
 * actions share the same handlers, wrapped so that exceptions end in a message. The status bar and
 * toolbar are brought up to date when the event loop goes idle or the view has shown new records.
 * The constructor builds and wires everything, but the port is opened only from FormCreate.
 */
#include "Unit1.h"

#include "Dialogs.h"
#include "Fonts.h"
#include "RecordView.h"
#include "Unit2.h"
#include "Unit3.h"

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QLabel>
#include <QMenuBar>
#include <QSaveFile>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>

namespace {

const QString Caption = QStringLiteral("NIVREC");
constexpr int RingSize = 16000;
// While records stream the count changes at most four times a second: repainting its panel
// costs more than painting the records.
constexpr int CountRefreshMs = 250;

QIcon Picture(int index) {
    return QIcon(QStringLiteral(":/pictures/%1.xpm").arg(index));
}

// The status line's rate: 1200, 2400, 4800 and 9600 read as themselves, and so does any
// other rate a settings file may give.
QString BaudRateText(int rate) {
    return QString::number(rate);
}

QWidget* Gap(int width) {
    auto* gap = new QWidget;
    gap->setFixedWidth(width);
    return gap;
}

} // namespace

// The extractor is built on *FRing, so FRing must stay declared before FExtractor in the class:
// members are initialised in the order of declaration, not of this list. The widgets must exist
// before WireHandlers connects them.
TForm1::TForm1(const QString& programDir, QWidget* parent)
    : QMainWindow(parent),
      FProgramDir(programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir),
      FRing(std::make_unique<TRingBuffer>(RingSize)),
      FExtractor(std::make_unique<FrameExtractor>(*FRing)),
      FRecords(std::make_unique<RecordStore>()) {
    CreateComponents();
    WireHandlers();
}

// Runs the teardown while the child widgets still exist; Qt deletes them only after this body, in
// the base class destructors.
TForm1::~TForm1() {
    FormDestroy(this);
}

void TForm1::CreateComponents() {
    setWindowTitle(QStringLiteral("Nivrec"));
    setWindowIcon(QIcon(QStringLiteral(":/pictures/nivrec.xpm")));
    setFont(DesignFont("MS Sans Serif", 11));
    resize(659, 576);
    move(193, 134);

    MenuFile = menuBar()->addMenu(QStringLiteral("File(&F)"));
    // The text after the tab is only shown as a key hint. The key itself works through the
    // QShortcut that WireHandlers makes, so the two must be changed together.
    MenuFileSave = MenuFile->addAction(Picture(0), QStringLiteral("Save(&S)\tCtrl+F1"));
    MenuFileSaveAs = MenuFile->addAction(Picture(8), QStringLiteral("Save As(&A)..."));
    MenuFile->addSeparator();
    MenuFileExit = MenuFile->addAction(Picture(7), QStringLiteral("Exit(&X)"));

    MenuEdit = menuBar()->addMenu(QStringLiteral("Edit(&E)"));
    MenuEditCopy = MenuEdit->addAction(Picture(1), QStringLiteral("Copy(&C)\tCtrl+C"));
    MenuEditSelAll = MenuEdit->addAction(QStringLiteral("Select All(&S)\tCtrl+A"));
    MenuEditClear = MenuEdit->addAction(Picture(2), QStringLiteral("Clear(&R)"));
    MenuEdit->addSeparator();
    MenuEditViewAddtive = MenuEdit->addAction(QStringLiteral("View Extra"));
    MenuEditViewAddtive->setCheckable(true);

    MenuView = menuBar()->addMenu(QStringLiteral("View(&V)"));
    MenuViewTool = MenuView->addAction(QStringLiteral("Tool Bar(&T)"));
    MenuViewStatus = MenuView->addAction(QStringLiteral("Status Bar(&S)"));
    for (QAction* a : {MenuViewTool, MenuViewStatus}) {
        a->setCheckable(true);
        a->setChecked(true);
    }
    MenuView->addSeparator();
    MenuViewFont = MenuView->addAction(Picture(3), QStringLiteral("Change Font(&F)..."));

    MenuTrans = menuBar()->addMenu(QStringLiteral("Communication(&T)"));
    MenuTransLink = MenuTrans->addAction(Picture(4), QStringLiteral("Connect(&C)"));
    MenuTransSetup =
        MenuTrans->addAction(Picture(5), QStringLiteral("Communication Setup(&S)...\tCtrl+S"));

    MenuHelpAbout = menuBar()->addMenu(QStringLiteral("Help(&H)"));
    MenuHelpAbout2 = MenuHelpAbout->addAction(Picture(6), QStringLiteral("About Nivrec(&A)..."));

    ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setFixedHeight(25);
    ToolBar1->setContentsMargins(3, 0, 0, 0);
    // Qt's own toggle action and the main window's context menu would hide the toolbar without
    // changing the tick of MenuViewTool, so both are kept out of reach.
    ToolBar1->toggleViewAction()->setVisible(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    ToolButton1 = ToolBar1->addAction(Picture(0), QStringLiteral("Save records"));
    ToolBar1->addWidget(Gap(15));
    ToolButton3 = ToolBar1->addAction(Picture(1), QStringLiteral("Copy to clipboard"));
    ToolButton4 = ToolBar1->addAction(Picture(2), QStringLiteral("Clear"));
    ToolButton5 = ToolBar1->addAction(Picture(3), QStringLiteral("Change font"));
    ToolBar1->addWidget(Gap(27));
    ToolButton7 = ToolBar1->addAction(Picture(4), QStringLiteral("Connect"));
    ToolButton8 = ToolBar1->addAction(Picture(5), QStringLiteral("Setup"));
    ToolBar1->addWidget(Gap(26));
    ToolButton10 = ToolBar1->addAction(Picture(6), QStringLiteral("About NIVREC"));

    Memo1 = new RecordView(this);
    Memo1->setFont(DesignFont("MS Sans Serif", 16));
    // The view gets a plain pointer while FRecords keeps ownership, which is why FormDestroy
    // detaches the view before it frees the store.
    Memo1->SetStore(FRecords.get());
    setCentralWidget(Memo1);

    statusBar()->setSizeGripEnabled(false);
    // The panels from left to right: 0 the connection state, 1 the port settings, 2 the record
    // count, 3 the file last saved to. SetPanel and PanelText use these indexes.
    const int widths[] = {130, 170, 140, 100};
    const QString texts[] = {QStringLiteral("未连接"), QString(), QStringLiteral("记录数:"),
                             QString()};
    for (int i = 0; i < 4; ++i) {
        auto* panel = new QLabel(texts[i]);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // A fixed size keeps a new text from relaying out the whole status bar, and an opaque
        // panel from repainting what lies under it.
        panel->setFixedSize(widths[i], panel->sizeHint().height());
        panel->setAutoFillBackground(true);
        statusBar()->addWidget(panel);
        StatusBar1Panels[static_cast<std::size_t>(i)] = panel;
    }

    ComPort1 = new TComPort(this);
    // One attempt to reopen a lost line each second. The timer is started by OnLineLost and not
    // here.
    FReconnectTimer.setInterval(1000);
    FCountTimer.setSingleShot(true);
}

// The dialogs are made when first used (a file dialog watches the file system while it
// exists) and then live as long as the window, remembering their last choice.
QFileDialog* TForm1::SaveDialog1() {
    if (!FSaveDialog1) {
        FSaveDialog1 = new QFileDialog(this);
        FSaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
        FSaveDialog1->setFileMode(QFileDialog::AnyFile);
        FSaveDialog1->setDefaultSuffix(QStringLiteral("TXT"));
        FSaveDialog1->setNameFilter(QStringLiteral("Text File (*.TXT)"));
        FSaveDialog1->setOption(QFileDialog::DontUseNativeDialog);
        FSaveDialog1->setSizeGripEnabled(true);
        if (!FFileName.isEmpty()) FSaveDialog1->selectFile(FFileName);
    }
    return FSaveDialog1;
}

// A new dialog starts from the font that CreateComponents gave the record list, so accepting it
// unchanged keeps the initial look.
QFontDialog* TForm1::FontDialog1() {
    if (!FFontDialog1) {
        FFontDialog1 = new QFontDialog(this);
        FFontDialog1->setCurrentFont(DesignFont("MS Sans Serif", 16));
    }
    return FFontDialog1;
}

// Connects every action, shortcut, port callback and timer to its handler. It runs once, after
// CreateComponents, since connecting twice would run a handler twice for each click.
void TForm1::WireHandlers() {
    // Handlers run from Qt's signals; a failure is shown as the default display would.
    const auto guarded = [this](auto handler) {
        // The handler gets this as its sender, and a bool result is dropped. An exception is
        // caught here because it must not travel up through Qt's event loop.
        return [this, handler] {
            try {
                (this->*handler)(this);
            } catch (const std::exception& e) {
                ShowException(e);
            }
        };
    };
    // Qt flips a checkable item before reporting the click; these handlers flip it themselves.
    const auto unflipped = [](QAction* item, auto then) {
        return [item, then] {
            // For a ticked item, Qt's click unticks it, this line ticks it again and the handler
            // then unticks it, which makes one change in all. Since setChecked does not emit
            // triggered, the handler is not entered a second time.
            item->setChecked(!item->isChecked());
            then();
        };
    };
    // The File and Edit menus work out which items are enabled just before they open, so the
    // handlers that change records need not keep them up to date.
    connect(MenuFile, &QMenu::aboutToShow, this, guarded(&TForm1::MenuFileClick));
    connect(MenuEdit, &QMenu::aboutToShow, this, guarded(&TForm1::MenuEditClick));
    connect(MenuFileSave, &QAction::triggered, this, guarded(&TForm1::MenuFileSaveClick));
    connect(ToolButton1, &QAction::triggered, this, guarded(&TForm1::MenuFileSaveClick));
    connect(MenuFileSaveAs, &QAction::triggered, this, guarded(&TForm1::MenuFileSaveAsClick));
    connect(MenuFileExit, &QAction::triggered, this, guarded(&TForm1::MenuFileExitClick));
    connect(MenuEditCopy, &QAction::triggered, this, guarded(&TForm1::MenuEditCopyClick));
    connect(ToolButton3, &QAction::triggered, this, guarded(&TForm1::MenuEditCopyClick));
    connect(MenuEditSelAll, &QAction::triggered, this, guarded(&TForm1::MenuEditSelAllClick));
    connect(MenuEditClear, &QAction::triggered, this, guarded(&TForm1::MenuEditClearClick));
    connect(ToolButton4, &QAction::triggered, this, guarded(&TForm1::MenuEditClearClick));
    connect(MenuEditViewAddtive, &QAction::triggered, this,
            unflipped(MenuEditViewAddtive, guarded(&TForm1::MenuEditViewAddtiveClick)));
    connect(MenuViewTool, &QAction::triggered, this,
            unflipped(MenuViewTool, guarded(&TForm1::MenuViewToolClick)));
    connect(MenuViewStatus, &QAction::triggered, this,
            unflipped(MenuViewStatus, guarded(&TForm1::MenuViewStatusClick)));
    connect(MenuViewFont, &QAction::triggered, this, guarded(&TForm1::MenuViewFontClick));
    connect(ToolButton5, &QAction::triggered, this, guarded(&TForm1::MenuViewFontClick));
    connect(MenuTransLink, &QAction::triggered, this, guarded(&TForm1::MenuTransLinkClick));
    connect(ToolButton7, &QAction::triggered, this, guarded(&TForm1::MenuTransLinkClick));
    connect(MenuTransSetup, &QAction::triggered, this, guarded(&TForm1::MenuTransSetupClick));
    connect(ToolButton8, &QAction::triggered, this, guarded(&TForm1::MenuTransSetupClick));
    connect(MenuHelpAbout2, &QAction::triggered, this, guarded(&TForm1::MenuHelpAbout2Click));
    connect(ToolButton10, &QAction::triggered, this, guarded(&TForm1::MenuHelpAbout2Click));

    // A shortcut first lets its menu recompute what is enabled, then fires only if its
    // item is enabled now.
    const auto shortcut = [this](const char* keys, QMenu* menu, QAction* item) {
        // The shortcut belongs to the window and not to the action. Emitting aboutToShow runs the
        // same check as opening the menu, so Ctrl+F1 does nothing when there is nothing new to
        // save.
        auto* s = new QShortcut(QKeySequence(QLatin1String(keys)), this);
        connect(s, &QShortcut::activated, this, [menu, item] {
            Q_EMIT menu->aboutToShow();
            if (item->isEnabled()) item->trigger();
        });
    };
    shortcut("Ctrl+F1", MenuFile, MenuFileSave);
    shortcut("Ctrl+C", MenuEdit, MenuEditCopy);
    shortcut("Ctrl+A", MenuEdit, MenuEditSelAll);
    shortcut("Ctrl+S", MenuTrans, MenuTransSetup);

    ComPort1->OnRxChar = [this](QObject* sender, int count) { ComPort1RxChar(sender, count); };
    ComPort1->OnAfterOpen = [this](QObject* sender) { ComPort1AfterOpen(sender); };
    ComPort1->OnBeforeClose = [this](QObject* sender) { ComPort1BeforeClose(sender); };
    // A lost line starts the retries; a successful attempt ends them, and so does the user by
    // connecting, disconnecting or opening the setup.
    ComPort1->OnLineLost = [this](QObject*) { FReconnectTimer.start(); };
    // The view reports once it has shown new records, and the count then follows in the same go.
    // AppIdle leaves the status bar alone until that happens.
    connect(Memo1, &RecordView::RecordsShown, this, &TForm1::ShowIdleState);
    connect(&FCountTimer, &QTimer::timeout, this, &TForm1::ShowIdleState);
    connect(&FReconnectTimer, &QTimer::timeout, this, [this] {
        // Quiet, as a failed attempt each second must not open a message box each time.
        TryOpenPort(true);
        if (ComPort1->Connected()) FReconnectTimer.stop();
    });
}

// aboutToBlock is emitted whenever the event loop has run out of work and is about to wait, which
// makes it the idle hook. The application object must exist by now, or there is no dispatcher to
// connect to.
void TForm1::FormCreate(QObject*) {
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &TForm1::AppIdle);
    const QString settings = QDir(FProgramDir).filePath(QStringLiteral("CommCfg"));
    if (QFileInfo::exists(QStringLiteral("CommCfg")) || QFileInfo::exists(settings))
        ComPort1->LoadSettings(settings);
    OpenPort();
}

// Ignoring the event keeps the window open. That happens when the user cancels and also when
// saving throws, so a failed save does not cost the records.
void TForm1::FormClose(QObject*, QCloseEvent* Action) {
    try {
        if (!AskSaveRecords()) return Action->ignore();
    } catch (const std::exception& e) {
        ShowException(e);
        return Action->ignore();
    }
    // Stopped before the port closes, or the next tick would open it again behind a closed window.
    FReconnectTimer.stop();
    ComPort1->Close();
    Action->accept();
}

// The order matters. The callback goes first, so that closing the port no longer runs
// ComPort1BeforeClose; the view lets go of the store before the store is freed; and the extractor
// goes before the ring it was built on.
void TForm1::FormDestroy(QObject*) {
    FReconnectTimer.stop();
    ComPort1->OnBeforeClose = nullptr;
    ComPort1->Close();
    Memo1->SetStore(nullptr);
    FRecords.reset();
    FExtractor.reset();
    FRing.reset();
}

// Takes the events that PostFrameReady posts to this window; all others go on to QMainWindow.
bool TForm1::event(QEvent* e) {
    if (e->type() == WM_FRAMEREADY) {
        WMFrameReady();
        return true;
    }
    return QMainWindow::event(e);
}

void TForm1::closeEvent(QCloseEvent* e) {
    FormClose(this, e);
}

// --- reception --------------------------------------------------------------------------

void TForm1::PostFrameReady() {
    // One notification per frame the ring may hold, so that one pass of the message loop
    // takes a whole burst; each notification still takes one frame at most.
    const int wanted = FRing->Count() / FrameExtractor::FrameLength - FQueuedFrameReady;
    // The division drops a part frame. With three whole frames in the ring and one event already
    // queued, wanted is 2 and FQueuedFrameReady ends at 3. A negative result posts nothing, and
    // std::max keeps it from lowering the count.
    for (int i = 0; i < wanted; ++i)
        QCoreApplication::postEvent(this, new QEvent(WM_FRAMEREADY));
    FQueuedFrameReady += std::max(wanted, 0);
}

// The extractor decides how much to ask for and where it goes; the lambda only passes its buffer
// and limit on to the port.
void TForm1::FillFromPort(int count) {
    FExtractor->Fill(count,
                     [this](std::uint8_t* buf, int max) { return ComPort1->Read(buf, max); });
}

// Only stores the bytes and posts events. Taking frames is left to WMFrameReady, so the port's
// callback stays short during a burst.
void TForm1::ComPort1RxChar(QObject*, int Count) {
    FillFromPort(Count);
    if (FExtractor->FrameWaiting()) PostFrameReady();
}

void TForm1::WMFrameReady() {
    // Counted down first, so that PostFrameReady below compares the ring with the events still in
    // the queue and not with this one.
    --FQueuedFrameReady;
    // At most one frame is taken per event. FFullLine is filled anew by the extractor, and it is
    // appended only when the result is a record.
    if (FExtractor->TakeFrame(FFullLine) == FrameExtractor::Taken::Record) {
        FRecords->Append(FFullLine); // its short line is a suffix the store hands out
    }
    // Taking a frame may have made room in the ring, so bytes still waiting in the port are
    // fetched now and not only at its next callback.
    if (ComPort1->Connected()) FillFromPort(ComPort1->InputCount()); // what did not fit before
    if (FExtractor->FrameWaiting()) PostFrameReady();
    Memo1->RecordsAppended();
}

// --- idle refresh -----------------------------------------------------------------------

void TForm1::AppIdle() {
    // New records wait for the view's next refresh and the status bar waits with them, so
    // both change in one repaint.
    if (!Memo1->NewsPending()) ShowIdleState();
}

// Compares a snapshot of everything the status bar and toolbar depend on with the one shown last,
// and updates them only on a difference. It is called from the idle hook, from the view and from
// FCountTimer, so it must stay cheap and give the same result from each.
void TForm1::ShowIdleState() {
    const FrameCounters& c = FExtractor->Counters();
    const IdleState now{FRecords->Count(),    c.goodFrames,          c.badLastByte,
                        c.discardedBytes,     Memo1->HasSelection(), FRecords->Modified(),
                        ComPort1->Connected()};
    if (FIdleShown && now == *FIdleShown) return; // an idle moment with nothing new costs nothing
    // Before the first display the elapsed time counts as a full interval, so nothing is held
    // back.
    const qint64 since = FSinceCountShown.isValid() ? FSinceCountShown.elapsed() : CountRefreshMs;
    // A change in the numbers alone may wait; a change that SameFlags reports is shown at once. If
    // 100 ms have passed, the timer is set to 250 - 100 + 100 = 250 ms, so the count appears about
    // 350 ms after the last one. An active timer is not started again, or a steady stream would
    // put the count off for good.
    if (FIdleShown && now.SameFlags(*FIdleShown) && since < CountRefreshMs) {
        // Late enough for a refresh of streaming records to show the count first.
        if (!FCountTimer.isActive())
            FCountTimer.start(static_cast<int>(CountRefreshMs - since) + 100);
        return;
    }
    FCountTimer.stop();
    FSinceCountShown.start();
    FIdleShown = now;
    SetPanel(2, QStringLiteral("Received:  %1").arg(now.count));
    StatusBar1Panels[2]->setToolTip(
        QStringLiteral("Good frames: %1\nFrames dropped (wrong last byte): %2\n"
                       "Bytes skipped looking for STX: %3")
            .arg(now.good)
            .arg(now.badLastByte)
            .arg(now.skipped));
    // Toolbar buttons have no menu opening to refresh them, so their state is set here from the
    // same snapshot.
    ToolButton3->setEnabled(now.selection);
    ToolButton4->setEnabled(now.count > 0);
    ToolButton1->setEnabled(now.modified);
    ToolButton7->setToolTip(now.connected ? QStringLiteral("Disconnect")
                                          : QStringLiteral("Connect"));
}

// The panel must be 0 to 3, one of the four that CreateComponents makes.
void TForm1::SetPanel(int panel, const QString& text) {
    StatusBar1Panels[static_cast<std::size_t>(panel)]->setText(text);
}

QString TForm1::PanelText(int panel) const {
    return StatusBar1Panels[static_cast<std::size_t>(panel)]->text();
}

// --- connection -------------------------------------------------------------------------

void TForm1::OpenPort() {
    TryOpenPort(false);
}

// The settings are stored only after the port has opened, so a failed attempt does not write them.
// Only EComPort is handled here; any other exception goes on to the caller. The quiet form is for
// the retry timer.
void TForm1::TryOpenPort(bool quiet) {
    try {
        ComPort1->Open();
        ComPort1->ClearBuffer(true, true);
        ComPort1->StoreSettings(QDir(FProgramDir).filePath(QStringLiteral("ComCfg")));
    } catch (const EComPort&) {
        if (!quiet)
            Dialogs().Message(this, QStringLiteral("Fail to open Communication port!"),
                              QStringLiteral("Warning"), QMessageBox::NoIcon, QMessageBox::Ok);
    }
}

// One action for both directions, chosen by the port's present state. Stopping the timer keeps a
// pending retry from undoing a disconnect.
void TForm1::MenuTransLinkClick(QObject*) {
    FReconnectTimer.stop(); // the user decides now
    if (ComPort1->Connected())
        ComPort1->Close();
    else
        OpenPort();
}

void TForm1::ComPort1AfterOpen(QObject*) {
    SetPanel(0, QStringLiteral("Status：Connected"));
    // For a rate of 9600 the text ends in 9600,N,8,1. Only the port and the rate come from
    // ComPort1; the rest is fixed text.
    SetPanel(1, QStringLiteral("Settings:%1,%2,N,8,1")
                    .arg(ComPort1->Port(), BaudRateText(ComPort1->BaudRate())));
    MenuTransLink->setText(QStringLiteral("Disconnect"));
}

// Puts back what ComPort1AfterOpen set. The toolbar's tooltip is not set here but follows from
// Connected() in ShowIdleState.
void TForm1::ComPort1BeforeClose(QObject*) {
    SetPanel(0, QStringLiteral("Status：Not connected"));
    SetPanel(1, QString());
    MenuTransLink->setText(QStringLiteral("Connect"));
}

// The port is closed before the dialog opens, and retries are stopped so that none can open it
// meanwhile. The result of RunModal is not used: the chosen port and rate are applied whichever
// way the dialog ended, and the port is then opened even if it was closed before.
void TForm1::MenuTransSetupClick(QObject*) {
    FReconnectTimer.stop();
    if (ComPort1->Connected()) ComPort1->Close();
    {
        TForm3 setup(this, ComPort1->Port(), ComPort1->BaudRate());
        Dialogs().RunModal(setup);
        ComPort1->SetPort(setup.ChosenPort());
        ComPort1->SetBaudRate(setup.ChosenBaudRate());
    }
    OpenPort();
}

// --- records ----------------------------------------------------------------------------

void TForm1::MenuEditClick(QObject*) {
    MenuEditCopy->setEnabled(Memo1->HasSelection());
    MenuEditSelAll->setEnabled(FRecords->Count() > 0);
    MenuEditClear->setEnabled(MenuEditSelAll->isEnabled());
}

void TForm1::MenuEditCopyClick(QObject*) {
    Memo1->CopyToClipboard();
}

void TForm1::MenuEditSelAllClick(QObject*) {
    Memo1->SelectAll();
}

void TForm1::MenuEditClearClick(QObject*) {
    if (Dialogs().Message(this, QStringLiteral("Confirm to clear all records?"), Caption,
                          QMessageBox::Question,
                          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    FRecords->Clear();
    // The view is told right after the store was emptied, as the rows it showed are gone.
    Memo1->RecordsReplaced();
    // Records that come after a clear are a new set, so the next Save asks for a file name and
    // does not overwrite the earlier file.
    FFileKnown = false;
    SetPanel(3, QString());
}

// Flips the tick and the store's own setting together, so each must change exactly once per click.
// The view is told that its rows were replaced, unless there are none.
void TForm1::MenuEditViewAddtiveClick(QObject*) {
    MenuEditViewAddtive->setChecked(!MenuEditViewAddtive->isChecked());
    FRecords->ToggleViewExtra();
    if (FRecords->Count() > 0) Memo1->RecordsReplaced();
}

// --- saving -----------------------------------------------------------------------------

void TForm1::MenuFileClick(QObject*) {
    MenuFileSave->setEnabled(FRecords->Modified());
    MenuFileSaveAs->setEnabled(FRecords->Count() > 0);
}

// Returns true once the records are written and false when the user cancels the file choice.
// MarkSaved comes after the write, so an exception leaves the records marked as modified.
bool TForm1::MenuFileSaveClick(QObject* Sender) {
    if (!FFileKnown) return MenuFileSaveAsClick(Sender);
    WriteRecords(FFileName);
    FRecords->MarkSaved();
    return true;
}

bool TForm1::MenuFileSaveAsClick(QObject*) {
    QString name = Dialogs().RunSave(*SaveDialog1());
    if (name.isEmpty()) return false;
    // A name such as log becomes log.TXT, while log.dat stays as it is.
    if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".TXT");
    WriteRecords(name);
    // The name is taken over only after the write succeeded; a failed Save As leaves the former
    // file as the target of Save.
    FFileName = name;
    SaveDialog1()->selectFile(name);
    FRecords->MarkSaved();
    FFileKnown = true;
    SetPanel(3, QStringLiteral("Save to: ") + QFileInfo(name).fileName());
    return true;
}

// QSaveFile writes to a temporary file and puts it in place of the target at commit(), so an
// earlier file survives a failure before that. Failures are thrown as std::runtime_error and shown
// by the wrapper in WireHandlers or by FormClose.
void TForm1::WriteRecords(const QString& path) const {
    QSaveFile file(path);
    const auto fail = [&] {
        throw std::runtime_error(
            QStringLiteral("Cannot save %1: %2").arg(path, file.errorString()).toStdString());
    };
    // Unbuffered: a write the disk cuts short shows here with its reason. Through the buffer
    // it would surface only inside commit(), which then keeps the cut file as if whole.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) fail();
    const bool written = FRecords->WriteVisible([&](const char* bytes, std::size_t size) {
        // One write may take only part of the bytes: if 600 of 1000 are written, the pointer moves
        // on by 600 and the loop tries the remaining 400. A result of zero or less ends it with
        // false.
        for (auto left = static_cast<qint64>(size); left > 0;) {
            const qint64 n = file.write(bytes, left);
            if (n <= 0) return false;
            bytes += n;
            left -= n;
        }
        return true;
    });
    if (!written) {
        file.cancelWriting();
        fail();
    }
    if (!file.commit()) fail();
}

// True means that the window may close: nothing is unsaved, the records were saved, or the user
// chose No. The save handler is called directly and not through the wrapper, so its exception
// reaches FormClose.
bool TForm1::AskSaveRecords() {
    if (!FRecords->Modified()) return true;
    switch (Dialogs().Message(this, QStringLiteral("Save the records have been received?"), Caption,
                              QMessageBox::Question,
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes:
        return MenuFileSaveClick(this); // cancelling the file choice keeps the window open
    case QMessageBox::No:
        return true;
    default:
        return false;
    }
}

// --- window and view --------------------------------------------------------------------

void TForm1::MenuFileExitClick(QObject*) {
    // Leads through closeEvent to FormClose, so leaving by the menu asks about unsaved records
    // too.
    close();
}

void TForm1::MenuViewToolClick(QObject*) {
    MenuViewTool->setChecked(!MenuViewTool->isChecked());
    ToolBar1->setVisible(MenuViewTool->isChecked());
}

void TForm1::MenuViewStatusClick(QObject*) {
    MenuViewStatus->setChecked(!MenuViewStatus->isChecked());
    statusBar()->setVisible(MenuViewStatus->isChecked());
}

void TForm1::MenuViewFontClick(QObject*) {
    // The font changes only when RunFont returns true, and only in the record list; the window
    // keeps its own.
    if (Dialogs().RunFont(*FontDialog1())) Memo1->setFont(FontDialog1()->selectedFont());
}

void TForm1::MenuHelpAbout2Click(QObject*) {
    TAboutBox about(this);
    Dialogs().RunModal(about);
}
