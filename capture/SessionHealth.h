#pragma once

// What a front end shows of one capture session's health, worded here and nowhere else: the
// line (and its no-data alarm), its settings as opened, the recording, publishing, the counts,
// and the notice of a restored recording. Each piece is a text, the tool tip that says more, and
// how much it must stand out; a front end only lays them out.

#include "capture/CaptureSession.h"

#include <QString>

#include <cstddef>
#include <cstdint>

struct HealthText {
    enum class Look {
        Normal,
        Bad,   // trouble: a line lost, recording paused, publishing down, a disk warning
        Alarm, // the no-data alarm, louder than trouble
    };
    QString text;
    QString toolTip;
    Look look = Look::Normal;
};

// "Status：Connected", "Status：Lost, retrying", "Status：Not connected", or that another
// adapter holds the port.
HealthText lineHealth(const CaptureSession& session);
// The no-data alarm, up for silentMs: "No data for 2 min".
HealthText silenceHealth(const CaptureSession& session, qint64 silentMs);
// "Settings:ttyUSB0,9600,E,7,2": the line as opened.
QString lineSettingsText(const CaptureSession& session);
// "Recording", "Recording paused: <reason>", "Not recording", ...; notice: what the recorder
// did to the folder on its own (FolderRemoved, RecordingRemoved, LockLeft in the health line's
// words), shown while recording and nothing worse is to be said.
HealthText recordingHealth(const CaptureSession& session, const RecordingStatus& status,
                           const QString& notice = QString());
// "Publishing off", "Publishing: connected", "Publishing down: <reason>".
HealthText publishingHealth(const CaptureSession& session);
// "Received:  N", N the records in the front end's list; the tool tip counts the frames, and the
// records the list could not take when there were any.
HealthText countHealth(const CaptureSession& session, std::size_t records, std::uint64_t notTaken);
// "Frames: 12 good · 2 bad · 17 bytes skipped": the line's frames so far, bad ones those that did
// not end in LF, skipped bytes those before an STX.
HealthText framesHealth(const CaptureSession& session);
// What the front end says of a recording it restored.
QString restoredText(const CaptureSession::Restored& restored);
