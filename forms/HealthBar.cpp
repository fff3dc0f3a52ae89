/*
 * Turns what the capture session reports into panels of text. The session's signals lead to small
 * slots that ask for a HealthText and hand it to show(), which sets text, tool tip and colours
 * together. Counts take another path: showCount(), the timer and framesTaken all end in
 * refreshCount(), which gathers the numbers in m_counted and lets the pacer decide whether they
 * are shown now or later. A panel that may have outgrown the bar leads to widthWanted(), queued so
 * that the new text has been measured first.
 */
#include "forms/HealthBar.h"

#include "capture/SessionEvent.h"
#include "capture/SessionHealth.h"
#include "forms/FormCommands.h"
#include "forms/SkippedBytesDialog.h"
#include "serial/SerialLink.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>

namespace {

// A panel at least its designed width, and as wide as its text, so that it never cuts it; a
// click on it triggers its command, if it has one.
class StatusPanel : public QLabel {
  public:
    // The command may be null; the panel then keeps the ordinary cursor and a click on it does
    // nothing of its own.
    StatusPanel(const QString& text, int width, QAction* command)
        : QLabel(text), m_width(width), m_command(command) {
        if (command) setCursor(Qt::PointingHandCursor);
    }
    // Asks QLabel::sizeHint() by its full name: the override below calls this method, so an
    // unqualified call would never end. With a designed width of 130, a text needing 90 gives 130
    // and one needing 180 gives 180.
    QSize minimumSizeHint() const override {
        const QSize hint = QLabel::sizeHint();
        return {std::max(m_width, hint.width()), hint.height()};
    }
    QSize sizeHint() const override { return minimumSizeHint(); }

  protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The release must fall inside the panel, so pressing and then dragging off it calls the
        // click off.
        if (m_command && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            m_command->trigger();
        QLabel::mouseReleaseEvent(e);
    }

  private:
    int m_width;
    QAction* m_command;
};

// The width panel needs for text, whole.
int widthFor(const QLabel* panel, const QString& text) {
    // The frame takes its width on both sides; the last 8 pixels are room to spare.
    return panel->fontMetrics().horizontalAdvance(text) + 2 * panel->frameWidth() + 8;
}

} // namespace

HealthBar::HealthBar(const CaptureSession& session, QWidget* parent)
    : QStatusBar(parent), m_session(session) {
    setSizeGripEnabled(false);
    m_skippedBytesAction =
        addCommand(this, "skippedBytesAction", QStringLiteral("Skipped Bytes(&B)..."));
    const auto panel = [this](const char* name, int width, const QString& text,
                              QAction* command = nullptr) {
        auto* label = new StatusPanel(text, width, command);
        label->setObjectName(QLatin1String(name));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // The height is settled once, from the first text, so that later texts can change the
        // width alone.
        label->setFixedHeight(label->sizeHint().height());
        label->setAutoFillBackground(true); // opaque: a new text repaints only the panel
        addWidget(label);
        return label;
    };
    m_line = panel("connectionLabel", 130, QStringLiteral("未连接"));
    m_settings = panel("settingsLabel", 170, QString());
    m_count = panel("countLabel", 140, QStringLiteral("记录数:"));
    // Fixed, and wide enough for any count: the count changes four times a second, and a new
    // text then never lays out the bar again.
    m_count->setFixedWidth(
        std::max(140, widthFor(m_count, QStringLiteral("Received:  0000000000"))));
    m_frames = panel("framesLabel", 0, QString(), m_skippedBytesAction);
    // The designed width of 0 has no say here: the panel starts as wide as its present text, and
    // showFrames() raises that when needed.
    m_frames->setFixedWidth(widthFor(m_frames, framesHealth(m_session).text));
    m_savedFile = panel("savedFileLabel", 100, QString());
    m_recording = panel("recordingLabel", 130, QString());
    m_publishing = panel("publishingLabel", 130, QString());
    m_countTimer.setSingleShot(true);
    connectSignals();
    // No signal has told of these two yet, so their present state is read directly. The line's
    // panel keeps its first text until the line reports something.
    showRecording();
    showPublishing();
}

void HealthBar::connectSignals() {
    connect(&m_session, &CaptureSession::lineStateChanged, this, &HealthBar::showLine);
    connect(&m_session, &CaptureSession::lineNoticeChanged, this, &HealthBar::showLine);
    connect(&m_session, &CaptureSession::dataStateChanged, this, &HealthBar::showSilence);
    connect(&m_session, &CaptureSession::recordingChanged, this, &HealthBar::showRecordingStatus);
    connect(&m_session, &CaptureSession::happened, this, &HealthBar::showRecordingNotice);
    connect(&m_session.publishing(), &Publishing::stateChanged, this, &HealthBar::showPublishing);
    connect(&m_session.link(), &SerialLink::opened, this, &HealthBar::showOpened);
    connect(&m_session.link(), &SerialLink::aboutToClose, this, &HealthBar::showClosed);
    // Passing true keeps a wake-up under the pacer's rule, like any other count.
    connect(&m_countTimer, &QTimer::timeout, this, [this] { refreshCount(true); });
    // Frames that brought no record still change what the frames' panel counts.
    connect(&m_session, &CaptureSession::framesTaken, this, [this] { refreshCount(true); });
    connect(m_skippedBytesAction, &QAction::triggered, this, &HealthBar::showSkippedBytes);
}

void HealthBar::show(QLabel* panel, const HealthText& health) {
    panel->setText(health.text);
    panel->setToolTip(health.toolTip);
    // A fresh palette sets no colour of its own, so the panel goes back to the colours it
    // inherits.
    QPalette palette; // the no-data red ends with any other news of the panel
    if (health.look == HealthText::Look::Alarm) {
        palette = panel->palette();
        palette.setColor(QPalette::Window, QColor(0xc0, 0x1c, 0x28));
        palette.setColor(QPalette::WindowText, Qt::white);
    }
    panel->setPalette(palette);
    // Trouble is shown by switching roles rather than by fixing colours, so it follows the theme.
    // The alarm keeps the ordinary roles, whose colours were just replaced above.
    const bool bad = health.look == HealthText::Look::Bad;
    panel->setBackgroundRole(bad ? QPalette::Highlight : QPalette::Window);
    panel->setForegroundRole(bad ? QPalette::HighlightedText : QPalette::WindowText);
    // Once the bar has taken the new text's measure.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT widthWanted(minimumSizeHint().width()); }, Qt::QueuedConnection);
}

void HealthBar::showLine() {
    show(m_line, lineHealth(m_session));
}

void HealthBar::showSilence(bool stale, qint64 silentMs) {
    // When data flows again stale is false, and the line's ordinary state replaces the alarm.
    show(m_line, stale ? silenceHealth(m_session, silentMs) : lineHealth(m_session));
}

void HealthBar::showRecording() {
    // Cleared before the status is shown, since showRecordingStatus() adds whatever notice is
    // still held.
    m_recordingNotice.clear();
    showRecordingStatus(m_session.recorder().status());
}

// What the recorder did on its own to the folder stays in the recording's panel until the
// user looks elsewhere (showRecording()).
void HealthBar::showRecordingNotice(const SessionEvent& e) {
    using K = SessionEvent::Kind;
    if (e.kind != K::FolderRemoved && e.kind != K::RecordingRemoved && e.kind != K::LockLeft)
        return;
    // Held in a member, so that a later recordingChanged shows the new status without losing the
    // notice.
    m_recordingNotice = eventText(e, EventForm::HealthLine);
    showRecordingStatus(m_session.recorder().status());
}

void HealthBar::showRecordingStatus(const RecordingStatus& status) {
    show(m_recording, recordingHealth(m_session, status, m_recordingNotice));
}

void HealthBar::showPublishing() {
    show(m_publishing, publishingHealth(m_session));
}

void HealthBar::showOpened() {
    m_settings->setText(lineSettingsText(m_session));
    m_settings->setToolTip(m_settings->text());
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT widthWanted(minimumSizeHint().width()); }, Qt::QueuedConnection);
}

void HealthBar::showClosed() {
    m_settings->clear();
    m_settings->setToolTip(QString());
}

void HealthBar::showSavedFile(const QString& path) {
    // Just the name is shown: /data/run1.txt gives "Save to: run1.txt".
    m_savedFile->setText(path.isEmpty() ? QString()
                                        : QStringLiteral("Save to: ") + QFileInfo(path).fileName());
}

void HealthBar::showCount(std::size_t records, std::uint64_t notTaken, bool onlyCount) {
    // These two numbers come from the window and are stored even if the pacer puts the showing
    // off; the timer then shows the latest ones, not those that started it.
    m_counted.records = records;
    m_counted.notTaken = notTaken;
    refreshCount(onlyCount);
}

void HealthBar::refreshCount(bool onlyCount) {
    const FrameCounters& c = m_session.counters();
    m_counted.good = c.goodFrames;
    m_counted.badLastByte = c.badLastByte;
    m_counted.skipped = c.discardedBytes;
    // Nothing differs from what is on show, so neither the pacer nor the panels are troubled.
    // Before the first count m_countShown is empty and this never returns.
    if (m_countShown && m_counted == *m_countShown) return;
    const RefreshPacer::Time now = RefreshPacer::steadyNow();
    // The first count is not passed as a mere change of count, whatever the caller says. If the
    // pacer answers Wake with a time 80 ms ahead, the timer runs 80 ms and comes back here.
    const RefreshPacer::Step step = m_pacer.countDue(now, onlyCount && m_countShown);
    if (step.kind == RefreshPacer::Step::Wake)
        m_countTimer.start(std::chrono::milliseconds(step.at - now));
    if (step.kind != RefreshPacer::Step::Now) return;
    // The latest numbers are about to be shown, so a wake-up still pending has nothing left to do.
    m_countTimer.stop();
    m_pacer.countShown(now);
    m_countShown = m_counted;
    const HealthText health = countHealth(m_session, m_counted.records, m_counted.notTaken);
    m_count->setText(health.text);
    m_count->setToolTip(health.toolTip);
    // The frames' panel and the dialog are refreshed only past the pacer, so they never run ahead
    // of the count.
    showFrames();
    if (m_skippedBytes) m_skippedBytes->refresh();
}

// Fixed, so that a new count lays nothing out again; wider only when a count needs it.
void HealthBar::showFrames() {
    const HealthText health = framesHealth(m_session);
    m_frames->setText(health.text);
    m_frames->setToolTip(health.toolTip);
    const int wanted = widthFor(m_frames, health.text);
    // A fixed width is also the minimum width, so this compares with the present one. At 200, a
    // text needing 190 changes nothing; one needing 210 widens the panel to 210, where it stays.
    if (wanted <= m_frames->minimumWidth()) return;
    m_frames->setFixedWidth(wanted);
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT widthWanted(minimumSizeHint().width()); }, Qt::QueuedConnection);
}

void HealthBar::showSkippedBytes() {
    // The first call makes the dialog and later ones bring the same one forward; refreshCount()
    // passes it over until then.
    if (!m_skippedBytes) {
        m_skippedBytes = new SkippedBytesDialog(m_session, window());
        m_skippedBytes->setObjectName(QStringLiteral("skippedBytesDialog"));
    }
    m_skippedBytes->show();
    m_skippedBytes->raise();
    m_skippedBytes->activateWindow();
}
