#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// A recording is named by its port and the UTC time of its first record:
// nivrec-PORT-YYYYMMDDTHHMMSSZ.txt, or nivrec-PORT-YYYYMMDDTHHMMSSZ-N.txt (N = 2, 3, ...) when
// that name is taken. A recorder told no port leaves "PORT-" out. The port in the name is what
// lets a program find its own port's recordings among others' in a shared folder. Its lock
// beside it is the same name with ".lock" added, so the lock names the port too.
//
// Recordings made before names carried a port are still read: nivrec-YYYYMMDD-HHMMSS.txt and
// nivrec-YYYYMMDD-HHMMSS-N.txt, in the local time of their first record.

// The port as a name shows it: the device's file name ("/dev/ttyUSB0" and "ttyUSB0" give
// "ttyUSB0", "COM3" gives "COM3"); a file name that is only a number keeps its folder before it
// ("/dev/pts/3" gives "pts3"). Every character but ASCII letters, digits, '.', '_', '+' and
// '-' becomes '_', and the name is cut to 64 characters. Empty for an empty port.
QString recordingPortName(const QString& port);

// The file name (no folder) for a recording of port whose first record arrived at utcMs; copy
// 1 has no suffix.
QString recordingFileName(qint64 utcMs, const QString& port = {}, int copy = 1);

struct RecordingName {
    QString port;     // as recordingPortName() gives it; empty when the name names none
    qint64 utcMs = 0; // the time in the name, to the second (an old name's read in local time)
    int copy = 1;
    bool old = false; // an old name: local time, no port

    bool operator==(const RecordingName& o) const {
        return port == o.port && utcMs == o.utcMs && copy == o.copy && old == o.old;
    }
};

// What a recording's file name says; nullopt for a name of neither form (a date that does not
// exist, "-1" or "-0" as a copy, another prefix or extension).
std::optional<RecordingName> parseRecordingFileName(const QString& fileName);

// Whether the recording named fileName (no folder) is one of port's: its name names port (as
// recordingPortName() gives it) or names none (an earlier version's, or a recorder's told no
// port). Another port's never is, so that everything reading a port's recordings among others'
// in a shared folder (recovery, publishing, history, a spool's sweep) reads only its own.
bool isRecordingOf(const QString& fileName, const QString& port);

QString lockFileOf(const QString& recordingPath);

// The order of the recordings of a folder, for everything that reads them in turn: by the arrival
// time of each one's first record (UTC, so that a clock change or another time zone cannot
// reorder files named in local time), then by the time in the name, the port and the copy
// number. Old and new names share this one order.
// The key of the recording at path; false while it has no whole line yet. A first line that is
// not a record orders the file by its change time. inode, when given, tells the file apart
// from one made anew under its name.
bool recordingOrderKey(const QString& path, std::int64_t* key, std::uint64_t* inode = nullptr);
// Whether recording (keyA, nameA) comes before (keyB, nameB).
bool recordedBefore(std::int64_t keyA, const QString& nameA, std::int64_t keyB,
                    const QString& nameB);
