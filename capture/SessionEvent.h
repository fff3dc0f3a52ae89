#pragma once

// What happens to a capture session's line, recording and publishing, as typed values, and the
// one place that puts them into words for each place that tells them: the events file
// (EventLog.h), nivrec-record's journal, the window's health line and the desktop's notices.

#include <QMetaType>
#include <QString>

#include <cstdint>

struct SessionEvent {
    enum class Kind {
        LineOpened,       // reason: the line as opened ("/dev/ttyUSB0,9600,N,8,1")
        LineClosed,       // asked for: Disconnect, a new port, the end
        LineLost,         // the device went away; reason: what follows ("waiting for it to return")
        LineBack,         // open again after a loss, or after waiting for it at the start
        LineWaiting,      // not there at the start: waited for; reason: why it did not open
        LineMoved,        // the adapter is on another device name; reason: that name
        LineNotice,       // reason: why a port that is there is not opened
        NoData,           // the no-data alarm went up after silenceMs
        DataResumed,      // a record ended a silence of silenceMs
        Restored,         // file: a recording a run that died left, now taken on; count: records
        RecordingInto,    // file: the recording a new file begun
        RecordingPaused,  // file: the one waiting (may be empty); reason: the system's
        RecordingResumed, // file: written again
        DiskLow,          // reason: the warning
        DiskEnough,
        // file: the recordings folder, made again, or the recording removed alone; records go
        // on in a new file either way.
        FolderRemoved,
        RecordingRemoved,
        LockLeft,   // file: a lock file that could not be removed; reason: why
        Publishing, // reason: the publishing's state in one line
        History,    // reason: the history server's state in one line
    };

    Kind kind = Kind::LineClosed;
    QString port;           // the line's port as named
    std::int64_t utcMs = 0; // when it was seen
    std::int64_t silenceMs = 0;
    QString file; // a full path
    QString reason;
    std::int64_t count = 0;
};
Q_DECLARE_METATYPE(SessionEvent)

// Where the words go; each has its own, as the README and the manual pages show them.
enum class EventForm {
    EventsFile,  // the text after the time and the port: "line lost"
    Journal,     // a line of nivrec-record's standard error, after "nivrec-record: "
    HealthLine,  // the window's line or recording panel: "No data for 2 min"
    NoticeTitle, // a desktop notice's summary
    NoticeBody,  // its body
};

// The words of e for form; empty where that place says nothing of this kind.
QString eventText(const SessionEvent& e, EventForm form);
