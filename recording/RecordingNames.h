#pragma once

#include <QString>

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
