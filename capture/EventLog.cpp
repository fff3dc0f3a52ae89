#include "capture/EventLog.h"

#include "capture/DataWatch.h"
#include "reception/ArrivalTime.h"
#include "recording/RecordTime.h"
#include "serial/SerialLink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

const QString EventLog::FileName = QStringLiteral("nivrec-events.log");

namespace {

QString timeText(std::int64_t utcMs) {
    return QString::fromStdString(recordTimeText(utcMs));
}

} // namespace

EventLog::EventLog(CaptureSession* session)
    : QObject(session), m_session(session), m_lineState(session->lineState()),
      m_recording(session->recorder().status()) {
    setObjectName(QStringLiteral("eventLog"));
    connect(session, &CaptureSession::lineStateChanged, this, &EventLog::lineChanged);
    connect(session, &CaptureSession::dataStateChanged, this, &EventLog::dataChanged);
    connect(session, &CaptureSession::recordingChanged, this, &EventLog::recordingChanged);
}

EventLog::~EventLog() {
    flush();
}

bool EventLog::write(const QString& text) {
    if (!m_session->isRecording()) return m_waiting.isEmpty();
    m_waiting << QStringLiteral("%1\t%2\t%3\r\n")
                     .arg(timeText(utcNowMs()),
                          QFileInfo(m_session->link().settings().recordingPort()).fileName(), text);
    while (m_waiting.size() > MaxWaiting)
        m_waiting.removeFirst();
    return flush();
}

bool EventLog::flush() {
    if (m_waiting.isEmpty() || !m_session->isRecording()) return m_waiting.isEmpty();
    const QString folder = m_session->recordingsFolder();
    QDir().mkpath(folder); // else the open below says why
    QFile file(QDir(folder).filePath(FileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return false;
    const QByteArray bytes = m_waiting.join(QString()).toUtf8();
    // A short write leaves a part of a line that the next try writes whole again: a line
    // twice rather than none.
    if (file.write(bytes) != bytes.size()) return false;
    m_waiting.clear();
    return true;
}

void EventLog::lineChanged(CaptureSession::LineState state) {
    using S = CaptureSession::LineState;
    const S before = m_lineState;
    m_lineState = state;
    switch (state) {
    case S::Connected:
        write(before == S::Retrying
                  ? QStringLiteral("line back")
                  : QStringLiteral("line opened ") + lineSummary(m_session->link().settings()));
        break;
    case S::Retrying:
        write(before == S::Connected ? QStringLiteral("line lost")
                                     : QStringLiteral("waiting for the line"));
        break;
    case S::Closed:
        write(QStringLiteral("line closed"));
        break;
    }
}

void EventLog::dataChanged(bool stale, qint64 silentMs) {
    if (stale == m_stale) return; // the silence grew
    m_stale = stale;
    const QString silence = QString::fromStdString(silenceText(silentMs));
    if (stale)
        write(QStringLiteral("no data for %1 since %2")
                  .arg(silence, timeText(utcNowMs() - silentMs)));
    else if (m_session->lineState() == CaptureSession::LineState::Connected)
        write(QStringLiteral("data resumed after ") + silence);
    // Else the line went: its own event says so.
}

void EventLog::recordingChanged(const RecordingStatus& status) {
    using S = RecordingStatus::State;
    const RecordingStatus before = m_recording;
    m_recording = status;
    if (status.state == S::Paused && before.state != S::Paused)
        write(QStringLiteral("recording paused: ") +
              QString(status.reason).replace(QLatin1Char('\n'), QLatin1String("; ")));
    else if (status.state == S::Recording && status.file != before.file)
        write(QStringLiteral("recording into ") + QFileInfo(status.file).fileName());
    else if (status.state == S::Recording && before.state == S::Paused)
        write(QStringLiteral("recording resumed"));
}
