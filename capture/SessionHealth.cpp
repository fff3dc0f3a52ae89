/*
 * Builds the text, tool tip and look of each health item from what the session reports at the
 * moment of the call; nothing is kept here between calls. Line, silence and most recording texts
 * go through words() to eventText(), so they match the wording of events, while publishing and
 * counts are worded on the spot. Where several things could be said, the order of the checks
 * decides which one is shown.
 */
#include "capture/SessionHealth.h"

#include "capture/SessionEvent.h"
#include "serial/SerialLink.h"
#include "wording/CountText.h"

#include <QDateTime>
#include <QDir>

namespace {

// The health line's words of an event of kind (SessionEvent.h): every place words it there.
QString words(SessionEvent::Kind kind, const QString& port = QString(),
              const QString& reason = QString(), qint64 silentMs = 0) {
    // Sets only the fields that the health wording of the kinds used here reads. A kind that names
    // a file, such as LockLeft, would come out with that name blank.
    SessionEvent e;
    e.kind = kind;
    e.port = port;
    e.reason = reason;
    e.silenceMs = silentMs;
    return eventText(e, EventForm::HealthLine);
}

} // namespace

HealthText lineHealth(const CaptureSession& session) {
    using K = SessionEvent::Kind;
    const QString port = session.link().port();
    switch (session.lineState()) {
    case CaptureSession::LineState::Connected:
        return {words(K::LineOpened), {}, HealthText::Look::Normal};
    case CaptureSession::LineState::Retrying:
        // Retrying covers two cases. A notice means the port is there but is not opened, so it
        // must be checked before the text that says the device went away.
        if (!session.lineNotice().isEmpty())
            return {words(K::LineNotice, port), session.lineNotice(), HealthText::Look::Bad};
        return {words(K::LineLost),
                QStringLiteral("%1 went away; it opens again by itself when it returns.").arg(port),
                HealthText::Look::Bad};
    case CaptureSession::LineState::Closed:
        break;
    }
    return {words(K::LineClosed), {}, HealthText::Look::Normal};
}

// Counts the start back from the present clock: 120000 ms at 10:02:00 gives 10:00:00. silentMs
// must therefore be the silence up to now, or the start shown moves with each call.
HealthText silenceHealth(const CaptureSession& session, qint64 silentMs) {
    return {words(SessionEvent::Kind::NoData, QString(), QString(), silentMs),
            QStringLiteral("No record from %1 since %2")
                .arg(session.link().port(),
                     QDateTime::currentDateTime().addMSecs(-silentMs).toString(Qt::ISODate)),
            HealthText::Look::Alarm};
}

QString lineSettingsText(const CaptureSession& session) {
    return QStringLiteral("Settings:") + lineSummary(session.link().settings());
}

// While recording, the worst thing is said first and alone: paused, then the disk warning, then
// notice, then plain recording. A notice thus stays hidden as long as a warning stands.
HealthText recordingHealth(const CaptureSession& session, const RecordingStatus& status,
                           const QString& notice) {
    using K = SessionEvent::Kind;
    const bool paused = status.state == RecordingStatus::State::Paused;
    if (!session.isRecording()) {
        // The recorder may hold publishing's queue meanwhile: its trouble shows too.
        if (paused)
            return {QStringLiteral("Not recording; publishing queue paused: ") + status.reason,
                    status.reason, HealthText::Look::Bad};
        return {QStringLiteral("Not recording"), {}, HealthText::Look::Normal};
    }
    if (paused)
        return {words(K::RecordingPaused, QString(), status.reason), status.reason,
                HealthText::Look::Bad};
    if (!status.warning.isEmpty())
        return {words(K::DiskLow, QString(), status.warning), status.warning,
                HealthText::Look::Bad};
    if (!notice.isEmpty()) return {notice, notice, HealthText::Look::Bad};
    // Recording can be on with no file begun yet; the tool tip then names the folder instead of a
    // file.
    return {words(K::RecordingInto),
            status.state == RecordingStatus::State::Recording
                ? QDir::toNativeSeparators(status.file)
                : QStringLiteral("The next record starts a recording in %1")
                      .arg(QDir::toNativeSeparators(session.recordingsFolder())),
            HealthText::Look::Normal};
}

HealthText publishingHealth(const CaptureSession& session) {
    const Publishing& p = session.publishing();
    switch (p.state()) {
    case Publishing::State::Off:
        break;
    // Connecting looks normal too, so that a start does not stand out as trouble.
    case Publishing::State::Connecting:
    case Publishing::State::Connected:
        return {QStringLiteral("Publishing: ") + p.reason(), p.text(), HealthText::Look::Normal};
    case Publishing::State::Down:
        return {QStringLiteral("Publishing down: ") + p.reason(), p.text(), HealthText::Look::Bad};
    }
    return {QStringLiteral("Publishing off"), p.text(), HealthText::Look::Normal};
}

// The number shown is the caller's, the tool tip's come from the line's counters, so the two need
// not agree.
HealthText countHealth(const CaptureSession& session, std::size_t records, std::uint64_t notTaken) {
    const FrameCounters& c = session.counters();
    QString toolTip = QStringLiteral("Good frames: %1\nFrames dropped (wrong last byte): %2\n"
                                     "Bytes skipped looking for STX: %3")
                          .arg(c.goodFrames)
                          .arg(c.badLastByte)
                          .arg(c.discardedBytes);
    if (notTaken > 0)
        toolTip += QStringLiteral("\nRecords the list could not take: %1").arg(notTaken);
    return {QStringLiteral("Received:  %1").arg(records), toolTip, HealthText::Look::Normal};
}

HealthText framesHealth(const CaptureSession& session) {
    const FrameCounters& c = session.counters();
    // The arg() calls bind before the +, so each half fills its own %1: 1 byte discarded ends in
    // "1 byte skipped", 17 in "17 bytes skipped".
    return {
        QStringLiteral("Frames: %1 good · %2 bad · ").arg(c.goodFrames).arg(c.badLastByte) +
            countText(static_cast<qint64>(c.discardedBytes), "%1 byte skipped", "%1 bytes skipped"),
        QStringLiteral("Click to see the bytes dropped, in hex"), HealthText::Look::Normal};
}

QString restoredText(const CaptureSession::Restored& restored) {
    const RecoveryResult& result = restored.result;
    QString text = countText(static_cast<qint64>(result.restored),
                             "%1 record was restored from %2, the recording of a run that ended "
                             "without closing.",
                             "%1 records were restored from %2, the recording of a run that "
                             "ended without closing.")
                       .arg(QDir::toNativeSeparators(restored.path));
    // Damaged lines and an early stop are told independently, as one reading can have both; each
    // sentence brings its own leading space.
    if (result.skipped > 0)
        text += countText(static_cast<qint64>(result.skipped), " %1 damaged line was skipped.",
                          " %1 damaged lines were skipped.");
    if (!result.error.isEmpty())
        text += QStringLiteral(" Reading stopped early: %1.").arg(result.error);
    return text;
}
