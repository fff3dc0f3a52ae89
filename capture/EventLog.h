#pragma once

// What happened to a session's line and recording, one line an event, in nivrec-events.log in
// the recordings folder, beside the recordings it explains:
//
//   2026-12-16T09:30:00.123Z<TAB>ttyUSB0<TAB>line lost<CR><LF>
//
// The time is when the event was seen, in UTC (RecordTime.h); the port says whose, since two
// sessions on two ports may record into one folder; the text is the event's in the events
// file's form (SessionEvent.h). Events that form says nothing of are not written. The name is
// not nivrec-*.txt, so nothing that reads recordings takes it for one.
//
// Each line is appended with one unbuffered write as it happens, so a clean exit or a kill
// loses none written; a line that cannot be written (a full disk, a folder gone) is kept and
// written before the next one. Nothing is written while there is no folder (Record to Disk off).

#include "capture/SessionEvent.h"

#include <QObject>
#include <QString>
#include <QStringList>

class EventLog : public QObject {
    Q_OBJECT
  public:
    static const QString FileName; // nivrec-events.log

    explicit EventLog(QObject* parent = nullptr);
    // Tries the lines still waiting once more.
    ~EventLog() override;

    // The recordings folder, from the next line on; empty: none is written (they wait).
    void setFolder(const QString& folder);
    // Writes e's line after any line still waiting. False while lines wait.
    bool write(const SessionEvent& e);
    static constexpr int MaxWaiting = 1000;
    // Lines not written yet, oldest first (at most MaxWaiting: the oldest go beyond that).
    const QStringList& waiting() const { return m_waiting; }

  private:
    bool flush();

    QString m_folder;
    QStringList m_waiting;
};
