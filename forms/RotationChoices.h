#pragma once

#include <QString>

class QActionGroup;
class QObject;

// The choices of File > Start a New Recording File, one checkable action each, its rotation's
// text (RecordingRotation::text) as its data: Every Day, Every Hour, At 100MB, At 1GB, Never,
// and the one in use (current) when it is none of these (set by hand in nivrec.ini). current is
// checked.
QActionGroup* rotationChoices(const QString& current, QObject* parent);
