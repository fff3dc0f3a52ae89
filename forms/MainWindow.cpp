#include "MainWindow.h"

#include "AboutDialog.h"
#include "Fonts.h"
#include "PortSetupDialog.h"
#include "RecordView.h"
#include "UserDialogs.h"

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

QIcon icon(const char* name) {
    return QIcon(QStringLiteral(":/icons/%1.xpm").arg(QLatin1String(name)));
}

// The status line's rate: 1200, 2400, 4800 and 9600 read as themselves, and so does any
// other rate a settings file may give.
QString baudRateText(int rate) {
    return QString::number(rate);
}

QWidget* Gap(int width) {
    auto* gap = new QWidget;
    gap->setFixedWidth(width);
    return gap;
}

} // namespace

MainWindow::MainWindow(const QString& programDir, QWidget* parent)
    : QMainWindow(parent),
      m_programDir(programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir),
      m_ring(std::make_unique<RingBuffer>(RingSize)),
      m_extractor(std::make_unique<FrameExtractor>(*m_ring)),
      m_records(std::make_unique<RecordStore>()) {
    createComponents();
    wireHandlers();
}

MainWindow::~MainWindow() {
    FormDestroy(this);
}

void MainWindow::createComponents() {
    setWindowTitle(QStringLiteral("Nivrec"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/nivrec.xpm")));
    setFont(designFont("MS Sans Serif", 11));
    resize(659, 576);
    move(193, 134);

    MenuFile = menuBar()->addMenu(QStringLiteral("File(&F)"));
    MenuFileSave = MenuFile->addAction(icon("save"), QStringLiteral("Save(&S)\tCtrl+F1"));
    MenuFileSaveAs = MenuFile->addAction(icon("save-as"), QStringLiteral("Save As(&A)..."));
    MenuFile->addSeparator();
    MenuFileExit = MenuFile->addAction(icon("exit"), QStringLiteral("Exit(&X)"));

    MenuEdit = menuBar()->addMenu(QStringLiteral("Edit(&E)"));
    MenuEditCopy = MenuEdit->addAction(icon("copy"), QStringLiteral("Copy(&C)\tCtrl+C"));
    MenuEditSelAll = MenuEdit->addAction(QStringLiteral("Select All(&S)\tCtrl+A"));
    MenuEditClear = MenuEdit->addAction(icon("clear"), QStringLiteral("Clear(&R)"));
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
    MenuViewFont = MenuView->addAction(icon("font"), QStringLiteral("Change Font(&F)..."));

    MenuTrans = menuBar()->addMenu(QStringLiteral("Communication(&T)"));
    MenuTransLink = MenuTrans->addAction(icon("connect"), QStringLiteral("Connect(&C)"));
    MenuTransSetup =
        MenuTrans->addAction(icon("setup"), QStringLiteral("Communication Setup(&S)...\tCtrl+S"));

    MenuHelpAbout = menuBar()->addMenu(QStringLiteral("Help(&H)"));
    MenuHelpAbout2 = MenuHelpAbout->addAction(icon("about"), QStringLiteral("About Nivrec(&A)..."));

    ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setFixedHeight(25);
    ToolBar1->setContentsMargins(3, 0, 0, 0);
    ToolBar1->toggleViewAction()->setVisible(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    ToolButton1 = ToolBar1->addAction(icon("save"), QStringLiteral("Save records"));
    ToolBar1->addWidget(Gap(15));
    ToolButton3 = ToolBar1->addAction(icon("copy"), QStringLiteral("Copy to clipboard"));
    ToolButton4 = ToolBar1->addAction(icon("clear"), QStringLiteral("Clear"));
    ToolButton5 = ToolBar1->addAction(icon("font"), QStringLiteral("Change font"));
    ToolBar1->addWidget(Gap(27));
    ToolButton7 = ToolBar1->addAction(icon("connect"), QStringLiteral("Connect"));
    ToolButton8 = ToolBar1->addAction(icon("setup"), QStringLiteral("Setup"));
    ToolBar1->addWidget(Gap(26));
    ToolButton10 = ToolBar1->addAction(icon("about"), QStringLiteral("About NIVREC"));

    recordView = new RecordView(this);
    recordView->setFont(designFont("MS Sans Serif", 16));
    recordView->setStore(m_records.get());
    setCentralWidget(recordView);

    statusBar()->setSizeGripEnabled(false);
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
        statusPanels[static_cast<std::size_t>(i)] = panel;
    }

    serialLink = new SerialLink(this);
    m_reconnectTimer.setInterval(1000);
    m_countTimer.setSingleShot(true);
}

// The dialogs are made when first used (a file dialog watches the file system while it
// exists) and then live as long as the window, remembering their last choice.
QFileDialog* MainWindow::saveDialog1() {
    if (!m_saveDialog1) {
        m_saveDialog1 = new QFileDialog(this);
        m_saveDialog1->setAcceptMode(QFileDialog::AcceptSave);
        m_saveDialog1->setFileMode(QFileDialog::AnyFile);
        m_saveDialog1->setDefaultSuffix(QStringLiteral("TXT"));
        m_saveDialog1->setNameFilter(QStringLiteral("Text File (*.TXT)"));
        m_saveDialog1->setOption(QFileDialog::DontUseNativeDialog);
        m_saveDialog1->setSizeGripEnabled(true);
        if (!m_fileName.isEmpty()) m_saveDialog1->selectFile(m_fileName);
    }
    return m_saveDialog1;
}

QFontDialog* MainWindow::fontDialog1() {
    if (!m_fontDialog1) {
        m_fontDialog1 = new QFontDialog(this);
        m_fontDialog1->setCurrentFont(designFont("MS Sans Serif", 16));
    }
    return m_fontDialog1;
}

void MainWindow::wireHandlers() {
    // Handlers run from Qt's signals; a failure is shown as the default display would.
    const auto guarded = [this](auto handler) {
        return [this, handler] {
            try {
                (this->*handler)(this);
            } catch (const std::exception& e) {
                showException(e);
            }
        };
    };
    // Qt flips a checkable item before reporting the click; these handlers flip it themselves.
    const auto unflipped = [](QAction* item, auto then) {
        return [item, then] {
            item->setChecked(!item->isChecked());
            then();
        };
    };
    connect(MenuFile, &QMenu::aboutToShow, this, guarded(&MainWindow::MenuFileClick));
    connect(MenuEdit, &QMenu::aboutToShow, this, guarded(&MainWindow::MenuEditClick));
    connect(MenuFileSave, &QAction::triggered, this, guarded(&MainWindow::MenuFileSaveClick));
    connect(ToolButton1, &QAction::triggered, this, guarded(&MainWindow::MenuFileSaveClick));
    connect(MenuFileSaveAs, &QAction::triggered, this, guarded(&MainWindow::MenuFileSaveAsClick));
    connect(MenuFileExit, &QAction::triggered, this, guarded(&MainWindow::MenuFileExitClick));
    connect(MenuEditCopy, &QAction::triggered, this, guarded(&MainWindow::MenuEditCopyClick));
    connect(ToolButton3, &QAction::triggered, this, guarded(&MainWindow::MenuEditCopyClick));
    connect(MenuEditSelAll, &QAction::triggered, this, guarded(&MainWindow::MenuEditSelAllClick));
    connect(MenuEditClear, &QAction::triggered, this, guarded(&MainWindow::MenuEditClearClick));
    connect(ToolButton4, &QAction::triggered, this, guarded(&MainWindow::MenuEditClearClick));
    connect(MenuEditViewAddtive, &QAction::triggered, this,
            unflipped(MenuEditViewAddtive, guarded(&MainWindow::MenuEditViewAddtiveClick)));
    connect(MenuViewTool, &QAction::triggered, this,
            unflipped(MenuViewTool, guarded(&MainWindow::MenuViewToolClick)));
    connect(MenuViewStatus, &QAction::triggered, this,
            unflipped(MenuViewStatus, guarded(&MainWindow::MenuViewStatusClick)));
    connect(MenuViewFont, &QAction::triggered, this, guarded(&MainWindow::MenuViewFontClick));
    connect(ToolButton5, &QAction::triggered, this, guarded(&MainWindow::MenuViewFontClick));
    connect(MenuTransLink, &QAction::triggered, this, guarded(&MainWindow::MenuTransLinkClick));
    connect(ToolButton7, &QAction::triggered, this, guarded(&MainWindow::MenuTransLinkClick));
    connect(MenuTransSetup, &QAction::triggered, this, guarded(&MainWindow::MenuTransSetupClick));
    connect(ToolButton8, &QAction::triggered, this, guarded(&MainWindow::MenuTransSetupClick));
    connect(MenuHelpAbout2, &QAction::triggered, this, guarded(&MainWindow::MenuHelpAbout2Click));
    connect(ToolButton10, &QAction::triggered, this, guarded(&MainWindow::MenuHelpAbout2Click));

    // A shortcut first lets its menu recompute what is enabled, then fires only if its
    // item is enabled now.
    const auto shortcut = [this](const char* keys, QMenu* menu, QAction* item) {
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

    serialLink->OnRxChar = [this](QObject* sender, int count) { ComPort1RxChar(sender, count); };
    serialLink->OnAfterOpen = [this](QObject* sender) { ComPort1AfterOpen(sender); };
    serialLink->OnBeforeClose = [this](QObject* sender) { ComPort1BeforeClose(sender); };
    serialLink->OnLineLost = [this](QObject*) { m_reconnectTimer.start(); };
    connect(recordView, &RecordView::recordsShown, this, &MainWindow::showIdleState);
    connect(&m_countTimer, &QTimer::timeout, this, &MainWindow::showIdleState);
    connect(&m_reconnectTimer, &QTimer::timeout, this, [this] {
        tryOpenPort(true);
        if (serialLink->isOpen()) m_reconnectTimer.stop();
    });
}

void MainWindow::FormCreate(QObject*) {
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &MainWindow::AppIdle);
    const QString settings = QDir(m_programDir).filePath(QStringLiteral("CommCfg"));
    if (QFileInfo::exists(QStringLiteral("CommCfg")) || QFileInfo::exists(settings))
        serialLink->loadSettings(settings);
    openPort();
}

void MainWindow::FormClose(QObject*, QCloseEvent* Action) {
    try {
        if (!askSaveRecords()) return Action->ignore();
    } catch (const std::exception& e) {
        showException(e);
        return Action->ignore();
    }
    m_reconnectTimer.stop();
    serialLink->close();
    Action->accept();
}

void MainWindow::FormDestroy(QObject*) {
    m_reconnectTimer.stop();
    serialLink->OnBeforeClose = nullptr;
    serialLink->close();
    recordView->setStore(nullptr);
    m_records.reset();
    m_extractor.reset();
    m_ring.reset();
}

bool MainWindow::event(QEvent* e) {
    if (e->type() == WM_FRAMEREADY) {
        WMFrameReady();
        return true;
    }
    return QMainWindow::event(e);
}

void MainWindow::closeEvent(QCloseEvent* e) {
    FormClose(this, e);
}

// --- reception --------------------------------------------------------------------------

void MainWindow::postFrameReady() {
    // One notification per frame the ring may hold, so that one pass of the message loop
    // takes a whole burst; each notification still takes one frame at most.
    const int wanted = m_ring->count() / FrameExtractor::FrameLength - m_queuedFrameReady;
    for (int i = 0; i < wanted; ++i)
        QCoreApplication::postEvent(this, new QEvent(WM_FRAMEREADY));
    m_queuedFrameReady += std::max(wanted, 0);
}

void MainWindow::fillFromPort(int count) {
    m_extractor->fill(count,
                      [this](std::uint8_t* buf, int max) { return serialLink->read(buf, max); });
}

void MainWindow::ComPort1RxChar(QObject*, int count) {
    fillFromPort(count);
    if (m_extractor->frameWaiting()) postFrameReady();
}

void MainWindow::WMFrameReady() {
    --m_queuedFrameReady;
    if (m_extractor->takeFrame(m_fullLine) == FrameExtractor::Taken::Record) {
        m_records->append(m_fullLine); // its short line is a suffix the store hands out
    }
    if (serialLink->isOpen()) fillFromPort(serialLink->inputCount()); // what did not fit before
    if (m_extractor->frameWaiting()) postFrameReady();
    recordView->recordsAppended();
}

// --- idle refresh -----------------------------------------------------------------------

void MainWindow::AppIdle() {
    // New records wait for the view's next refresh and the status bar waits with them, so
    // both change in one repaint.
    if (!recordView->newsPending()) showIdleState();
}

void MainWindow::showIdleState() {
    const FrameCounters& c = m_extractor->counters();
    const IdleState now{m_records->count(),
                        c.goodFrames,
                        c.badLastByte,
                        c.discardedBytes,
                        recordView->hasSelection(),
                        m_records->isModified(),
                        serialLink->isOpen()};
    if (m_idleShown && now == *m_idleShown) return; // an idle moment with nothing new costs nothing
    const qint64 since = m_sinceCountShown.isValid() ? m_sinceCountShown.elapsed() : CountRefreshMs;
    if (m_idleShown && now.sameFlags(*m_idleShown) && since < CountRefreshMs) {
        // Late enough for a refresh of streaming records to show the count first.
        if (!m_countTimer.isActive())
            m_countTimer.start(static_cast<int>(CountRefreshMs - since) + 100);
        return;
    }
    m_countTimer.stop();
    m_sinceCountShown.start();
    m_idleShown = now;
    setPanel(2, QStringLiteral("Received:  %1").arg(now.count));
    statusPanels[2]->setToolTip(
        QStringLiteral("Good frames: %1\nFrames dropped (wrong last byte): %2\n"
                       "Bytes skipped looking for STX: %3")
            .arg(now.good)
            .arg(now.badLastByte)
            .arg(now.skipped));
    ToolButton3->setEnabled(now.selection);
    ToolButton4->setEnabled(now.count > 0);
    ToolButton1->setEnabled(now.modified);
    ToolButton7->setToolTip(now.connected ? QStringLiteral("Disconnect")
                                          : QStringLiteral("Connect"));
}

void MainWindow::setPanel(int panel, const QString& text) {
    statusPanels[static_cast<std::size_t>(panel)]->setText(text);
}

QString MainWindow::panelText(int panel) const {
    return statusPanels[static_cast<std::size_t>(panel)]->text();
}

// --- connection -------------------------------------------------------------------------

void MainWindow::openPort() {
    tryOpenPort(false);
}

void MainWindow::tryOpenPort(bool quiet) {
    try {
        serialLink->open();
        serialLink->clearBuffer(true, true);
        serialLink->storeSettings(QDir(m_programDir).filePath(QStringLiteral("ComCfg")));
    } catch (const SerialError&) {
        if (!quiet)
            userDialogs().message(this, QStringLiteral("Fail to open Communication port!"),
                                  QStringLiteral("Warning"), QMessageBox::NoIcon, QMessageBox::Ok);
    }
}

void MainWindow::MenuTransLinkClick(QObject*) {
    m_reconnectTimer.stop(); // the user decides now
    if (serialLink->isOpen())
        serialLink->close();
    else
        openPort();
}

void MainWindow::ComPort1AfterOpen(QObject*) {
    setPanel(0, QStringLiteral("Status：Connected"));
    setPanel(1, QStringLiteral("Settings:%1,%2,N,8,1")
                    .arg(serialLink->port(), baudRateText(serialLink->baudRate())));
    MenuTransLink->setText(QStringLiteral("Disconnect"));
}

void MainWindow::ComPort1BeforeClose(QObject*) {
    setPanel(0, QStringLiteral("Status：Not connected"));
    setPanel(1, QString());
    MenuTransLink->setText(QStringLiteral("Connect"));
}

void MainWindow::MenuTransSetupClick(QObject*) {
    m_reconnectTimer.stop();
    if (serialLink->isOpen()) serialLink->close();
    {
        PortSetupDialog setup(this, serialLink->port(), serialLink->baudRate());
        userDialogs().runModal(setup);
        serialLink->setPort(setup.chosenPort());
        serialLink->setBaudRate(setup.chosenBaudRate());
    }
    openPort();
}

// --- records ----------------------------------------------------------------------------

void MainWindow::MenuEditClick(QObject*) {
    MenuEditCopy->setEnabled(recordView->hasSelection());
    MenuEditSelAll->setEnabled(m_records->count() > 0);
    MenuEditClear->setEnabled(MenuEditSelAll->isEnabled());
}

void MainWindow::MenuEditCopyClick(QObject*) {
    recordView->copyToClipboard();
}

void MainWindow::MenuEditSelAllClick(QObject*) {
    recordView->selectAll();
}

void MainWindow::MenuEditClearClick(QObject*) {
    if (userDialogs().message(this, QStringLiteral("Confirm to clear all records?"), Caption,
                              QMessageBox::Question,
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    m_records->clear();
    recordView->recordsReplaced();
    m_fileKnown = false;
    setPanel(3, QString());
}

void MainWindow::MenuEditViewAddtiveClick(QObject*) {
    MenuEditViewAddtive->setChecked(!MenuEditViewAddtive->isChecked());
    m_records->toggleFullLines();
    if (m_records->count() > 0) recordView->recordsReplaced();
}

// --- saving -----------------------------------------------------------------------------

void MainWindow::MenuFileClick(QObject*) {
    MenuFileSave->setEnabled(m_records->isModified());
    MenuFileSaveAs->setEnabled(m_records->count() > 0);
}

bool MainWindow::MenuFileSaveClick(QObject* Sender) {
    if (!m_fileKnown) return MenuFileSaveAsClick(Sender);
    writeRecords(m_fileName);
    m_records->markSaved();
    return true;
}

bool MainWindow::MenuFileSaveAsClick(QObject*) {
    QString name = userDialogs().runSave(*saveDialog1());
    if (name.isEmpty()) return false;
    if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".TXT");
    writeRecords(name);
    m_fileName = name;
    saveDialog1()->selectFile(name);
    m_records->markSaved();
    m_fileKnown = true;
    setPanel(3, QStringLiteral("Save to: ") + QFileInfo(name).fileName());
    return true;
}

void MainWindow::writeRecords(const QString& path) const {
    QSaveFile file(path);
    const auto fail = [&] {
        throw std::runtime_error(
            QStringLiteral("Cannot save %1: %2").arg(path, file.errorString()).toStdString());
    };
    // Unbuffered: a write the disk cuts short shows here with its reason. Through the buffer
    // it would surface only inside commit(), which then keeps the cut file as if whole.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) fail();
    const bool written = m_records->writeVisible([&](const char* bytes, std::size_t size) {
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

bool MainWindow::askSaveRecords() {
    if (!m_records->isModified()) return true;
    switch (userDialogs().message(this, QStringLiteral("Save the records have been received?"),
                                  Caption, QMessageBox::Question,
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

void MainWindow::MenuFileExitClick(QObject*) {
    close();
}

void MainWindow::MenuViewToolClick(QObject*) {
    MenuViewTool->setChecked(!MenuViewTool->isChecked());
    ToolBar1->setVisible(MenuViewTool->isChecked());
}

void MainWindow::MenuViewStatusClick(QObject*) {
    MenuViewStatus->setChecked(!MenuViewStatus->isChecked());
    statusBar()->setVisible(MenuViewStatus->isChecked());
}

void MainWindow::MenuViewFontClick(QObject*) {
    if (userDialogs().runFont(*fontDialog1())) recordView->setFont(fontDialog1()->selectedFont());
}

void MainWindow::MenuHelpAbout2Click(QObject*) {
    AboutDialog about(this);
    userDialogs().runModal(about);
}
