#pragma once

#include <QString>

#include <cstdint>

// A recording is named by the local time of its first record: nivrec-YYYYMMDD-HHMMSS.txt, or
// nivrec-YYYYMMDD-HHMMSS-N.txt (N = 2, 3, ...) when that name is taken. Its lock beside it
// is the same name with ".lock" added.

// The file name (no folder) for a recording whose first record arrived at utcMs; copy 1 has
// no suffix.
QString recordingFileName(qint64 utcMs, int copy = 1);

// For a file name of that form: the stamp "YYYYMMDD-HHMMSS" and the copy number (1 without a
// suffix). False, and nothing set, for any other name.
bool parseRecordingFileName(const QString& fileName, QString* stamp, int* copy);

QString lockFileOf(const QString& recordingPath);

// The order of the recordings of a folder, for everything that reads them in turn: by the arrival
// time of each one's first record (UTC, so that a clock change or another time zone cannot
// reorder files named in local time), then by the time in the name and the copy number.
// The key of the recording at path; false while it has no whole line yet. A first line that is
// not a record orders the file by its change time. inode, when given, tells the file apart
// from one made anew under its name.
bool recordingOrderKey(const QString& path, std::int64_t* key, std::uint64_t* inode = nullptr);
// Whether recording (keyA, nameA) comes before (keyB, nameB).
bool recordedBefore(std::int64_t keyA, const QString& nameA, std::int64_t keyB,
                    const QString& nameB);
