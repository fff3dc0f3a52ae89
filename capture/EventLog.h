#pragma once

// What happened to a session's line and recording, one line an event, in nivrec-events.log in
// the recordings folder, beside the recordings it explains:
//
//   2026-12-16T09:30:00.123Z<TAB>ttyUSB0<TAB>line lost<CR><LF>
//
// The time is when the event was seen, in UTC (RecordTime.h); the port says whose, since two
// sessions on two ports may record into one folder. The events: line opened, line closed, line
// lost, line back, no data for <silence> since <time>, data resumed after <silence>, recording
// into <file> (a new file: the first, after a rotation, a new folder), recording paused:
// <reason>, recording resumed. The name is not nivrec-*.txt, so nothing that reads recordings
// takes it for one. The recordings themselves are left as they are.
//
// Each line is appended with one unbuffered write as it happens, so a clean exit or a kill
// loses none written; a line that cannot be written (a full disk, a folder gone) is kept and
// written before the next one. Nothing is written while Record to Disk is off.

#include "capture/CaptureSession.h"

#include <QObject>
#include <QString>
#include <QStringList>

class EventLog : public QObject {
    Q_OBJECT
  public:
    static const QString FileName; // nivrec-events.log

    // Follows session's signals; a child of it.
    explicit EventLog(CaptureSession* session);
    // Tries the lines still waiting once more.
    ~EventLog() override;

    // Writes text as an event of now, after any line still waiting. False while lines wait.
    bool write(const QString& text);
    static constexpr int MaxWaiting = 1000;
    // Lines not written yet, oldest first (at most MaxWaiting: the oldest go beyond that).
    const QStringList& waiting() const { return m_waiting; }

  private:
    void lineChanged(CaptureSession::LineState state);
    void dataChanged(bool stale, qint64 silentMs);
    void recordingChanged(const RecordingStatus& status);
    bool flush();

    CaptureSession* m_session;
    QStringList m_waiting;
    CaptureSession::LineState m_lineState;
    bool m_stale = false;
    RecordingStatus m_recording;
};
