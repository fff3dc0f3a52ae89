#include "capture/CaptureSession.h"

#include "capture/EventLog.h"
#include "capture/RecordConsumer.h"
#include "reception/ArrivalTime.h"
#include "recording/RecordingNames.h"
#include "serial/AdapterIdentity.h"
#include "serial/SerialLink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <limits>

namespace {

const QEvent::Type FrameEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// A limit of weeks is looked at again after about 24 days, and found not yet due.
int timerMs(qint64 ms) {
    return static_cast<int>(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max()));
}

qint64 steadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

RecorderOptions recorderOptions(const LineSettings& s) {
    RecorderOptions o;
    o.folder = s.recordingsFolder;
    o.syncIntervalMs = s.syncMs;
    o.rotation = s.rotation;
    o.port = s.line.recordingPort();
    return o;
}

bool sameFormat(const PortSettings& a, const PortSettings& b) {
    return a.port == b.port && a.baudRate == b.baudRate && a.dataBits == b.dataBits &&
           a.stopBits == b.stopBits && a.parity == b.parity &&
           a.flowControl.kind() == b.flowControl.kind();
}

} // namespace

CaptureSession::CaptureSession(const LineSettings& settings, QObject* parent)
    : QObject(parent), m_link(new SerialLink(this)),
      m_recorder(new Recorder(recorderOptions(settings), this)), m_publishing(new Publishing(this)),
      m_recording(settings.recording), m_folderChosen(settings.recordingsFolder),
      m_recordingsFolder(m_recorder->folder()), m_spoolFolder(defaultSpoolFolder()),
      m_publishSettings(settings.publish), m_eventLog(new EventLog(this)), m_clock(steadyNowMs),
      m_noDataMs(settings.noDataMs) {
    qRegisterMetaType<SessionEvent>();
    m_link->setObjectName(QStringLiteral("serialLink"));
    m_recorder->setObjectName(QStringLiteral("recorder"));
    m_publishing->setObjectName(QStringLiteral("publishing"));
    m_link->setSettings(settings.line);
    m_reconnectTimer.setInterval(1000);
    m_pump.setArrivalClock(
        [this](std::uint64_t byte) { return m_timeline.arrivalMs(byte, utcNowMs()); });
    connect(m_link, &SerialLink::bytesArrived, this, &CaptureSession::receive);
    connect(m_link, &SerialLink::opened, this, [this] { setLineState(LineState::Connected); });
    connect(m_link, &SerialLink::lineLost, this, [this] {
        if (m_retryLostLine)
            keepTrying();
        else
            setLineState(LineState::Closed, QStringLiteral("lost"));
    });
    connect(&m_reconnectTimer, &QTimer::timeout, this, &CaptureSession::retryOpen);
    connect(m_recorder, &Recorder::statusChanged, this, &CaptureSession::recordingChanged);
    connect(m_recorder, &Recorder::statusChanged, this, &CaptureSession::tellRecording);
    connect(m_recorder, &Recorder::recordingRemoved, this,
            [this](const QString& path, bool folderToo) {
                if (folderToo)
                    tell(SessionEvent::Kind::FolderRemoved, QFileInfo(path).path());
                else
                    tell(SessionEvent::Kind::RecordingRemoved, path);
            });
    connect(m_recorder, &Recorder::lockLeft, this, [this](const QString& lock, const QString& why) {
        tell(SessionEvent::Kind::LockLeft, lock, why);
    });
    connect(m_publishing, &Publishing::stateChanged, this,
            [this] { tell(SessionEvent::Kind::Publishing, {}, m_publishing->text()); });
    connect(m_publishing, &Publishing::historyChanged, this, [this] {
        if (!m_publishing->historyText().isEmpty())
            tell(SessionEvent::Kind::History, {}, m_publishing->historyText());
    });
    connect(this, &CaptureSession::happened, m_eventLog, &EventLog::write);
    // Precise: a coarse timer may be 5% late, 6 s of a 2 min limit.
    m_dataTimer.setTimerType(Qt::PreciseTimer);
    m_dataTimer.setSingleShot(true);
    connect(&m_dataTimer, &QTimer::timeout, this, &CaptureSession::checkForSilence);
    // A station whose line was lost sends no data either: its status says so, as the alarm's.
    const auto showStaleness = [this] {
        m_publishing->setStale(m_dataWatch.stale() || m_lineState == LineState::Retrying);
    };
    connect(this, &CaptureSession::dataStateChanged, this, showStaleness);
    connect(this, &CaptureSession::lineStateChanged, this, showStaleness);
    follow(false);
}

CaptureSession::~CaptureSession() {
    m_reconnectTimer.stop();
    m_link->blockSignals(true); // nothing reaches a consumer being destroyed
    m_link->close();
}

LineSettings CaptureSession::settings() const {
    LineSettings s;
    s.line = m_link->settings();
    s.recording = m_recording;
    s.recordingsFolder = m_folderChosen;
    s.syncMs = m_recorder->syncInterval();
    s.rotation = m_recorder->rotation();
    s.publish = m_publishSettings;
    s.noDataMs = m_noDataMs;
    return s;
}

void CaptureSession::tell(SessionEvent::Kind kind, const QString& file, const QString& reason,
                          qint64 silenceMs, qint64 count) {
    SessionEvent e;
    e.kind = kind;
    e.port = m_link->settings().recordingPort();
    e.utcMs = utcNowMs();
    e.silenceMs = silenceMs;
    e.file = file;
    e.reason = reason;
    e.count = count;
    Q_EMIT happened(e);
}

// Each change of the recorder's status as the events it makes: a new file, a pause (or a new
// reason for one), a resumption, and the disk's warning coming and going on its own.
void CaptureSession::tellRecording(const RecordingStatus& status) {
    using S = RecordingStatus::State;
    using K = SessionEvent::Kind;
    const RecordingStatus before = m_recordingTold;
    m_recordingTold = status;
    if (status.state == S::Paused && (before.state != S::Paused || status.reason != before.reason))
        tell(K::RecordingPaused, status.file, status.reason);
    else if (status.state == S::Recording && status.file != before.file)
        tell(K::RecordingInto, status.file);
    else if (status.state == S::Recording && before.state == S::Paused)
        tell(K::RecordingResumed, status.file);
    if (status.warning != before.warning) {
        if (status.warning.isEmpty())
            tell(K::DiskEnough);
        else
            tell(K::DiskLow, {}, status.warning);
    }
}

bool CaptureSession::isOpen() const {
    return m_link->isOpen();
}

void CaptureSession::setLineState(LineState state, const QString& why) {
    if (state == m_lineState) return;
    const LineState before = m_lineState;
    m_lineState = state;
    watchData(state);
    using K = SessionEvent::Kind;
    switch (state) {
    case LineState::Connected:
        if (before == LineState::Retrying)
            tell(K::LineBack);
        else
            tell(K::LineOpened, {}, lineSummary(m_link->settings()));
        break;
    case LineState::Retrying:
        if (before == LineState::Connected)
            tell(K::LineLost, {}, QStringLiteral("waiting for it to return"));
        else
            tell(K::LineWaiting, {}, why);
        break;
    case LineState::Closed:
        if (why.isEmpty())
            tell(K::LineClosed);
        else // lost, and not waited for
            tell(K::LineLost);
        break;
    }
    Q_EMIT lineStateChanged(state);
}

void CaptureSession::watchData(LineState state) {
    const qint64 now = m_clock();
    if (state == LineState::Connected) {
        const QString port = QFileInfo(m_link->settings().recordingPort()).fileName();
        if (port != m_watchedPort) m_dataWatch = DataWatch(); // another device, another pace
        m_watchedPort = port;
        m_dataWatch.setFixedLimit(m_noDataMs);
        m_dataWatch.start(now);
        checkForSilence();
        return;
    }
    m_dataTimer.stop();
    if (m_dataWatch.stop()) Q_EMIT dataStateChanged(false, m_dataWatch.silentMs(now));
}

void CaptureSession::setNoDataLimit(qint64 ms) {
    m_noDataMs = ms;
    // The open line's watch takes it at once; an alarm already up waits for a record.
    if (m_dataWatch.watching() && !m_dataWatch.stale()) {
        m_dataWatch.setFixedLimit(ms);
        checkForSilence();
    }
}

void CaptureSession::setClock(std::function<qint64()> steadyMs) {
    m_clock = std::move(steadyMs);
    if (m_dataWatch.watching()) watchData(LineState::Connected);
}

void CaptureSession::checkForSilence() {
    if (!m_dataWatch.watching()) return;
    const qint64 now = m_clock();
    const bool wasStale = m_dataWatch.stale();
    if (wasStale || m_dataWatch.check(now)) {
        const qint64 silent = m_dataWatch.silentMs(now);
        armDataTimer(now, now + untilSilenceTextChanges(silent));
        if (!wasStale) tell(SessionEvent::Kind::NoData, {}, {}, silent);
        Q_EMIT dataStateChanged(true, silent);
        return;
    }
    // Records that came meanwhile moved the deadline: one wake per limit, not one per record.
    armDataTimer(now, m_dataWatch.deadline());
}

void CaptureSession::armDataTimer(qint64 now, qint64 due) {
    m_dataDue = due;
    m_dataTimer.start(timerMs(due - now));
}

void CaptureSession::noteRecord(qint64 arrived) {
    if (!m_dataWatch.watching()) return;
    const qint64 now = m_clock();
    const qint64 silent = m_dataWatch.silentMs(now);
    if (m_dataWatch.record(now, arrived)) {
        armDataTimer(now, m_dataWatch.deadline());
        tell(SessionEvent::Kind::DataResumed, {}, {}, silent);
        Q_EMIT dataStateChanged(false, silent);
    } else if (m_dataWatch.fixedLimit() == 0 && now + DataWatch::LeastLimitMs < m_dataDue &&
               m_dataWatch.deadline() < m_dataDue) {
        // A pace just learnt brings the deadline before the timer. Only a slow line gets
        // here (a limit over 5 s): a fast one never pays for the limit per record.
        armDataTimer(now, m_dataWatch.deadline());
    }
}

CaptureSession::Started CaptureSession::start(const StartOptions& options) {
    Started started;
    if (m_started) return started;
    m_started = true;
    m_purgeOnOpen = options.purge;
    m_retryLostLine = options.retryLostLine;
    started.restored = restore();
    if (!publish(m_publishSettings, &started.publishError) && started.publishError.isEmpty())
        started.publishError = m_publishing->reason();
    if (!options.open) return started;
    try {
        open();
    } catch (const SerialError& e) {
        const QString reason = e.reason().isEmpty() ? QString::fromStdString(e.what()) : e.reason();
        if (options.waitForLine) {
            setLineState(LineState::Retrying, reason);
            m_reconnectTimer.start();
        } else {
            started.lineError = reason;
        }
    }
    return started;
}

CaptureSession::Ended CaptureSession::finish(Ending how, const std::function<bool()>& closeAnyway) {
    // Everything read so far into the list and the recording, before anything closes, so that
    // staying open leaves the line and the recording as they were.
    drain();
    if (how == Ending::Asked && !m_recorder->flush() && closeAnyway && !closeAnyway())
        return Ended::StayedOpen;
    close();
    const bool written = m_recorder->close();
    if (how == Ending::Service)
        m_publishing->stop(2000);
    else
        m_publishing->letGo(); // says offline on its own thread
    return written ? Ended::Written : Ended::NotWritten;
}

std::optional<CaptureSession::Restored> CaptureSession::restore() {
    if (!m_recording) return std::nullopt;
    const QString port = m_link->settings().recordingPort();
    m_recorder->setPort(port);
    RecoveredFile file = findRecoverable(m_recorder->folder(), port);
    if (!file.isValid()) return std::nullopt;
    Restored restored{file.path(), {}};
    try {
        restored.result = recover(file, [this](qint64 utcMs, std::string_view line) {
            if (m_consumer) m_consumer->recordArrived(utcMs, line);
        });
    } catch (const std::exception& e) {
        // The list is full; the file keeps every record and goes on with the new ones.
        restored.result.error = QString::fromLocal8Bit(e.what());
    }
    // A file of an earlier version names no port: going on in it, another port's publishing
    // could take its new records for its own.
    const std::optional<RecordingName> name =
        parseRecordingFileName(QFileInfo(file.path()).fileName());
    if (name && !name->port.isEmpty()) m_recorder->resume(std::move(file));
    if (m_consumer) m_consumer->batchEnded();
    tell(SessionEvent::Kind::Restored, restored.path, restored.result.error, 0,
         restored.result.restored);
    return restored;
}

void CaptureSession::open() {
    m_reconnectTimer.stop();
    try {
        followAdapter(true);
        openLine();
    } catch (const SerialError&) {
        if (!m_link->isOpen()) setLineState(LineState::Closed);
        throw;
    }
}

bool CaptureSession::followAdapter(bool starting) {
    PortSettings s = m_link->settings();
    const AdapterPlace place = findAdapter(s.port, s.adapter);
    const QString name = QFileInfo(s.port).fileName();
    switch (place.kind) {
    case AdapterPlace::Kind::Same:
        break;
    case AdapterPlace::Kind::Moved: {
        const QString from = s.port;
        if (s.chosenPort.isEmpty()) s.chosenPort = s.port;
        s.port = place.port;
        if (s.chosenPort == s.port) s.chosenPort.clear(); // back where it was chosen
        m_link->setSettings(s);
        tell(SessionEvent::Kind::LineMoved, {}, s.port);
        Q_EMIT portMoved(from, s.port);
        break;
    }
    case AdapterPlace::Kind::Absent:
        // Its device name may be there before its link is (the system makes the link just
        // after): a reconnect waits for the link rather than guess.
        setLineNotice(QString());
        return starting;
    case AdapterPlace::Kind::Taken: {
        const QString notice = QStringLiteral("%1 is now another adapter (%2); waiting for %3")
                                   .arg(name, place.other, s.adapter);
        if (!starting) {
            setLineNotice(notice);
            return false;
        }
        const QString reason =
            QStringLiteral("%1 is now another adapter (%2), not %3, the one last used on it. "
                           "Choose the port again to use it.")
                .arg(name, place.other, s.adapter);
        setLineNotice(QString()); // the caller hears it, and no reconnect is under way
        throw SerialError(("Failed to open port " + s.port + ": " + reason).toStdString(), reason);
    }
    }
    setLineNotice(QString());
    return true;
}

void CaptureSession::setLineNotice(const QString& notice) {
    if (notice == m_lineNotice) return;
    m_lineNotice = notice;
    if (!notice.isEmpty()) tell(SessionEvent::Kind::LineNotice, {}, notice);
    Q_EMIT lineNoticeChanged(notice);
}

// Opens, purging when asked; throws SerialError. A purge that fails leaves the line open (what
// it held before may follow), and the caller hears why.
void CaptureSession::openLine() {
    m_recorder->setPort(m_link->settings().recordingPort());
    m_link->open();
    PortSettings s = m_link->settings();
    s.adapter = adapterOf(s.port); // what is open now is what a reconnect follows
    m_link->setSettings(s);
    if (m_purgeOnOpen) m_link->clearBuffer(true, true);
}

void CaptureSession::keepTrying() {
    if (m_link->isOpen()) return;
    setLineState(LineState::Retrying);
    m_reconnectTimer.start();
}

void CaptureSession::retryOpen() {
    if (!followAdapter(false)) return; // not back yet, or its name is another's: try again
    try {
        openLine();
    } catch (const SerialError&) {
        if (!m_link->isOpen()) return; // not back yet: the next tick tries again
    }
    m_reconnectTimer.stop();
}

void CaptureSession::drain() {
    m_link->collect();
    for (;;) {
        while (m_pump.frameWaiting())
            takeNextFrame(false);
        const int left = m_link->isOpen() ? m_link->inputCount() : 0;
        if (left == 0 || fillFrom(left) == 0) break;
    }
    if (m_consumer) m_consumer->batchEnded();
    Q_EMIT framesTaken();
}

void CaptureSession::close() {
    m_reconnectTimer.stop();
    drain();
    m_link->close();
    setLineNotice(QString());
    setLineState(LineState::Closed);
}

void CaptureSession::reopenWith(const QString& port, int baudRate) {
    PortSettings wanted = m_link->settings();
    wanted.port = port;
    wanted.baudRate = baudRate;
    reopenWith(wanted);
}

void CaptureSession::reopenWith(const PortSettings& wanted) {
    if (m_link->isOpen() && wanted.sameLine(m_link->settings())) return;
    if (m_link->isOpen()) close();
    m_link->setLine(wanted);
    open();
}

bool CaptureSession::apply(const LineSettings& wanted, QString* publishError) {
    const LineSettings now = settings();
    if (wanted.noDataMs != now.noDataMs) setNoDataLimit(wanted.noDataMs);
    if (wanted.syncMs != now.syncMs) setSyncInterval(wanted.syncMs);
    if (wanted.rotation != now.rotation) setRotation(wanted.rotation);
    if (wanted.recordingsFolder != now.recordingsFolder)
        setRecordingsFolder(wanted.recordingsFolder);
    if (wanted.recording != now.recording) setRecording(wanted.recording);
    bool published = true;
    const PublishSettings& p = wanted.publish;
    const PublishSettings& q = now.publish;
    if (p.enabled != q.enabled || p.url != q.url || p.station != q.station ||
        p.caFile != q.caFile || p.password != q.password || p.history != q.history ||
        p.historyRate != q.historyRate)
        published = publish(p, publishError);
    if (!sameFormat(wanted.line, now.line)) {
        const bool wasOpen = m_link->isOpen();
        if (wasOpen) close();
        m_link->setSettings(wanted.line);
        if (wasOpen) open();
    } else if (wanted.line.adapter != now.line.adapter ||
               wanted.line.chosenPort != now.line.chosenPort) {
        m_link->setSettings(wanted.line);
    }
    return published;
}

QString CaptureSession::defaultSpoolFolder(int window) {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty()) state = QDir::homePath() + QLatin1String("/.local/state");
    const QString spool = state + QLatin1String("/nivrec/spool");
    return window > 1 ? spool + QStringLiteral("-%1").arg(window) : spool;
}

void CaptureSession::setRecording(bool on) {
    m_recording = on;
    follow(false);
}

void CaptureSession::setRecordingsFolder(const QString& folder) {
    m_folderChosen = folder;
    m_recordingsFolder = folder.isEmpty() ? Recorder::defaultFolder() : folder;
    follow(false);
}

void CaptureSession::setRotation(const RecordingRotation& rotation) {
    m_recorder->setRotation(rotation);
}

void CaptureSession::setSyncInterval(int ms) {
    m_recorder->setSyncInterval(ms);
}

void CaptureSession::setSpoolFolder(const QString& folder) {
    m_spoolFolder = folder;
    follow(false);
}

bool CaptureSession::publish(const PublishSettings& settings, QString* error) {
    m_publishSettings = settings;
    // Before the start only kept: publishing starts with the session.
    return !m_started || follow(true, error);
}

bool CaptureSession::follow(bool restart, QString* error) {
    const bool spooling = !m_recording && m_publishSettings.enabled;
    m_recorder->setEnabled(m_recording || spooling);
    m_eventLog->setFolder(m_recording ? m_recordingsFolder : QString());
    const QString folder = spooling ? m_spoolFolder : m_recordingsFolder;
    if (folder != m_recorder->folder()) {
        m_recorder->setFolder(folder);
        m_recorder->rotate(); // the next record starts a file there
    }
    if (!m_started) return true;
    const bool publishing = m_publishing->state() != Publishing::State::Off;
    if (!m_publishSettings.enabled) {
        if (publishing) m_publishing->letGo();
        return true;
    }
    if (publishing && m_publishing->folder() == folder && !restart) return true;
    return m_publishing->start(m_publishSettings, m_link->settings().recordingPort(), folder, error,
                               spooling);
}

bool CaptureSession::event(QEvent* e) {
    if (e->type() != FrameEvent) return QObject::event(e);
    takeNextFrame(true);
    return true;
}

int CaptureSession::fillFrom(int available) {
    return m_pump.fill(available, [this](std::uint8_t* buffer, int max) {
        return m_link->read(buffer, max, [this](int bytes, std::int64_t lastUs, double stepUs) {
            m_timeline.append(static_cast<std::uint64_t>(bytes), lastUs, stepUs);
        });
    });
}

void CaptureSession::receive(int available) {
    fillFrom(available);
    postFrameEvents();
}

// One event per whole frame the ring holds, so that one pass of the event loop takes a whole
// burst; each event still takes one frame at most.
void CaptureSession::postFrameEvents() {
    const int wanted = m_pump.framesBuffered() - m_pendingFrameEvents;
    for (int i = 0; i < wanted; ++i)
        QCoreApplication::postEvent(this, new QEvent(FrameEvent));
    m_pendingFrameEvents += std::max(wanted, 0);
}

void CaptureSession::takeNextFrame(bool fromEvent) {
    if (fromEvent) --m_pendingFrameEvents;
    if (m_pump.takeFrame(m_line) == ReceptionPump::Taken::Record) {
        // The frame's last byte, the line feed, is the newest byte the ring let go of.
        const std::uint64_t lineFeed =
            m_timeline.end() - static_cast<std::uint64_t>(m_pump.bufferedBytes()) - 1;
        const std::int64_t arrived = m_timeline.arrivalMs(lineFeed, utcNowMs());
        m_recorder->append(arrived, m_line); // first: the disk copy matters most
        noteRecord(arrived);
        if (m_consumer) m_consumer->recordArrived(arrived, m_line);
    }
    if (!fromEvent) return;
    if (m_link->isOpen()) {
        // What did not fit before comes in once the ring has no whole frame left: one take from
        // the reader's queue per ringful, not one per frame.
        if (m_pendingFrameEvents == 0) receive(m_link->inputCount());
    } else {
        postFrameEvents();
    }
    if (m_pendingFrameEvents > 0) return;
    if (m_consumer) m_consumer->batchEnded();
    Q_EMIT framesTaken();
}
