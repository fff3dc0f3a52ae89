#pragma once

#include <QString>
#include <QStringList>

// A run: one port's recordings in a folder, the files a recorder made one after another as it
// rotated (RecordingNames.h), read in the order they were recorded. Files with names of the
// earlier form, which name no port, make a run of their own.

// paths in the order recordings are read (recordedBefore()); a file with no whole line yet goes
// by the time in its name.
QStringList inRecordingOrder(const QStringList& paths);

// The ports folder holds recordings of, as their names give them ("" for names that name none),
// sorted.
QStringList recordingPortsIn(const QString& folder);

// The recordings of folder whose names name port ("": none), in recording order, with their
// folder.
QStringList recordingsOfPort(const QString& folder, const QString& port);

// The run path belongs to: the recordings of its folder of the port its name names; just path
// when its name is not a recording's.
QStringList runOf(const QString& path);

// The port the recording's name names, "" for none or for a name that is not a recording's.
QString portOfRecording(const QString& path);
