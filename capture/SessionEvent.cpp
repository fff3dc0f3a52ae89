/*
 * Puts a session event into words. eventText() picks one of five functions by the place that shows
 * the text, and that function chooses by the event's kind and reads the fields that kind fills. An
 * empty string means that place says nothing of it. The three long switches name every kind and
 * have no default, so a compiler that warns of unhandled enumerators points at each of them when a
 * kind is added.
 */
#include "capture/SessionEvent.h"

#include "capture/DataWatch.h"
#include "recording/RecordTime.h"
#include "wording/CountText.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {

using Kind = SessionEvent::Kind;

// Folds a reason of several lines into one, since a journal entry is a single line: "a", a line
// break and "b" become "a; b". QString::replace() changes the string it is called on, hence the
// parameter by value.
QString oneLine(QString text) {
    return text.replace(QLatin1Char('\n'), QLatin1String("; "));
}

QString silence(std::int64_t ms) {
    return QString::fromStdString(silenceText(ms));
}

QString utcText(std::int64_t utcMs) {
    return QString::fromStdString(recordTimeText(utcMs));
}

// Today's times without the date: an unattended machine's notice of days ago has it.
QString localTime(std::int64_t utcMs) {
    // This is local time, and so is currentDate(): "today" turns at local midnight, not at UTC's.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(utcMs);
    return at.date() == QDate::currentDate() ? at.toString(QStringLiteral("HH:mm:ss"))
                                             : at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString eventsFileText(const SessionEvent& e) {
    switch (e.kind) {
    case Kind::LineOpened:
        return QStringLiteral("line opened ") + e.reason;
    case Kind::LineClosed:
        return QStringLiteral("line closed");
    case Kind::LineLost:
        return QStringLiteral("line lost");
    case Kind::LineBack:
        return QStringLiteral("line back");
    case Kind::LineWaiting:
        return QStringLiteral("waiting for the line");
    case Kind::NoData:
        // utcMs is when the alarm was seen, so the silence began silenceMs earlier: 120000 ms seen
        // at 10:05:00 is told as since 10:03:00.
        return QStringLiteral("no data for %1 since %2")
            .arg(silence(e.silenceMs), utcText(e.utcMs - e.silenceMs));
    case Kind::DataResumed:
        return QStringLiteral("data resumed after ") + silence(e.silenceMs);
    case Kind::RecordingInto:
        return QStringLiteral("recording into ") + QFileInfo(e.file).fileName();
    case Kind::RecordingPaused:
        return QStringLiteral("recording paused: ") + oneLine(e.reason);
    case Kind::RecordingResumed:
        return QStringLiteral("recording resumed");
    case Kind::FolderRemoved:
        return QStringLiteral("recordings folder removed; made again, recording on in a new file");
    case Kind::RecordingRemoved:
        return QStringLiteral("recording %1 removed; recording on in a new file")
            .arg(QFileInfo(e.file).fileName());
    case Kind::LockLeft:
        // arg() with two strings fills both markers in one pass; chained calls would also replace
        // a "%2" that came in with the file's name.
        return QStringLiteral("cannot remove the lock %1: %2")
            .arg(QFileInfo(e.file).fileName(), oneLine(e.reason));
    case Kind::LineMoved:
    case Kind::LineNotice:
    case Kind::Restored:
    case Kind::DiskLow:
    case Kind::DiskEnough:
    case Kind::Publishing:
    case Kind::History:
        break;
    }
    return QString();
}

QString journalText(const SessionEvent& e) {
    switch (e.kind) {
    case Kind::LineLost:
        // Without a reason the semicolon goes too, so the line does not end in a bare "; ".
        return e.reason.isEmpty() ? e.port + QStringLiteral(" was lost")
                                  : QStringLiteral("%1 was lost; %2").arg(e.port, e.reason);
    case Kind::LineBack:
        return e.port + QStringLiteral(" is back");
    case Kind::LineWaiting:
        return QStringLiteral("waiting for %1: %2").arg(e.port, oneLine(e.reason));
    case Kind::LineMoved:
        return QStringLiteral("%1 came back as %2").arg(e.port, e.reason);
    case Kind::LineNotice:
        return e.reason;
    case Kind::NoData:
        return QStringLiteral("no data on %1 for %2").arg(e.port, silence(e.silenceMs));
    case Kind::DataResumed:
        return QStringLiteral("data on %1 again after %2").arg(e.port, silence(e.silenceMs));
    case Kind::Restored:
        // The order matters: arg() fills the lowest marker left, so the file lands in %2 only
        // because countText() has put the count into %1 by then.
        return countText(static_cast<qint64>(e.count),
                         "continuing %2, left open by a run that ended (%1 record)",
                         "continuing %2, left open by a run that ended (%1 records)")
            .arg(e.file);
    case Kind::RecordingInto:
    case Kind::RecordingResumed:
        return QStringLiteral("recording into ") + e.file;
    case Kind::RecordingPaused:
        return QStringLiteral("recording paused: ") + oneLine(e.reason);
    case Kind::DiskLow:
        return QStringLiteral("warning: ") + oneLine(e.reason);
    case Kind::DiskEnough:
        return QStringLiteral("enough disk space again");
    case Kind::FolderRemoved:
        return QStringLiteral("the recordings folder %1 was removed; made it again, recording on "
                              "in a new file")
            .arg(QDir::toNativeSeparators(e.file));
    case Kind::RecordingRemoved:
        return QStringLiteral("the recording %1 was removed; recording on in a new file")
            .arg(QDir::toNativeSeparators(e.file));
    case Kind::LockLeft:
        return QStringLiteral("warning: cannot remove the lock %1: %2")
            .arg(QDir::toNativeSeparators(e.file), oneLine(e.reason));
    case Kind::Publishing:
    case Kind::History:
        return e.reason;
    case Kind::LineOpened:
    case Kind::LineClosed:
        break;
    }
    return QString();
}

// Several kinds share a text because the panel shows the state reached, not the way there: a line
// opened and a line back are both connected, a line lost and one still waited for are both being
// retried.
QString healthText(const SessionEvent& e) {
    switch (e.kind) {
    case Kind::LineOpened:
    case Kind::LineBack:
        return QStringLiteral("Status：Connected");
    case Kind::LineClosed:
        return QStringLiteral("Status：Not connected");
    case Kind::LineLost:
    case Kind::LineWaiting:
        return QStringLiteral("Status：Lost, retrying");
    case Kind::LineNotice:
        return QStringLiteral("Status：%1 is another adapter").arg(QFileInfo(e.port).fileName());
    case Kind::NoData:
        return QStringLiteral("No data for ") + silence(e.silenceMs);
    case Kind::RecordingInto:
    case Kind::RecordingResumed:
        return QStringLiteral("Recording");
    case Kind::RecordingPaused:
        return QStringLiteral("Recording paused: ") + e.reason;
    case Kind::DiskLow:
        return QStringLiteral("Recording; ") + e.reason;
    case Kind::FolderRemoved:
        return QStringLiteral("Recording; the folder was removed and made again");
    case Kind::RecordingRemoved:
        return QStringLiteral("Recording; %1 was removed, a new file begun")
            .arg(QFileInfo(e.file).fileName());
    case Kind::LockLeft:
        return QStringLiteral("Recording; cannot remove the lock %1: %2")
            .arg(QFileInfo(e.file).fileName(), oneLine(e.reason));
    // Publishing's state gets its health text from publishingHealth() in SessionHealth.cpp
    // instead.
    case Kind::LineMoved:
    case Kind::DataResumed:
    case Kind::Restored:
    case Kind::DiskEnough:
    case Kind::Publishing:
    case Kind::History:
        break;
    }
    return QString();
}

// Only the start and the end of a silence make a notice; for another kind title and body are both
// empty. QFileInfo cuts the port to its last part, "/dev/ttyUSB0" to "ttyUSB0".
QString noticeTitle(const SessionEvent& e) {
    const QString port = QFileInfo(e.port).fileName();
    if (e.kind == Kind::NoData) return QStringLiteral("No data from %1").arg(port);
    if (e.kind == Kind::DataResumed) return QStringLiteral("Data from %1 again").arg(port);
    return QString();
}

QString noticeBody(const SessionEvent& e) {
    // The alarm is dated back to the start of the silence, the return by the moment it was seen.
    // Both are local times for the person at the desk, whereas the events file has
    // recordTimeText()'s.
    if (e.kind == Kind::NoData)
        return QStringLiteral("No record since %1 (%2).")
            .arg(localTime(e.utcMs - e.silenceMs), silence(e.silenceMs));
    if (e.kind == Kind::DataResumed)
        return QStringLiteral("Records came back at %1 after %2.")
            .arg(localTime(e.utcMs), silence(e.silenceMs));
    return QString();
}

} // namespace

QString eventText(const SessionEvent& e, EventForm form) {
    switch (form) {
    case EventForm::EventsFile:
        return eventsFileText(e);
    case EventForm::Journal:
        return journalText(e);
    case EventForm::HealthLine:
        return healthText(e);
    case EventForm::NoticeTitle:
        return noticeTitle(e);
    case EventForm::NoticeBody:
        return noticeBody(e);
    }
    // Each named form has returned above; this line answers a value outside the enumerators, which
    // would otherwise run off the end of the function.
    return QString();
}
