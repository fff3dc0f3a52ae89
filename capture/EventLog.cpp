#include "capture/EventLog.h"

#include "recording/RecordTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

const QString EventLog::FileName = QStringLiteral("nivrec-events.log");

EventLog::EventLog(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("eventLog"));
}

EventLog::~EventLog() {
    flush();
}

void EventLog::setFolder(const QString& folder) {
    m_folder = folder;
}

bool EventLog::write(const SessionEvent& e) {
    const QString text = eventText(e, EventForm::EventsFile);
    if (text.isEmpty() || m_folder.isEmpty()) return m_waiting.isEmpty();
    m_waiting << QStringLiteral("%1\t%2\t%3\r\n")
                     .arg(QString::fromStdString(recordTimeText(e.utcMs)),
                          QFileInfo(e.port).fileName(), text);
    while (m_waiting.size() > MaxWaiting)
        m_waiting.removeFirst();
    return flush();
}

bool EventLog::flush() {
    if (m_waiting.isEmpty() || m_folder.isEmpty()) return m_waiting.isEmpty();
    QDir().mkpath(m_folder); // else the open below says why
    QFile file(QDir(m_folder).filePath(FileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return false;
    const QByteArray bytes = m_waiting.join(QString()).toUtf8();
    // A short write leaves a part of a line that the next try writes whole again: a line
    // twice rather than none.
    if (file.write(bytes) != bytes.size()) return false;
    m_waiting.clear();
    return true;
}
