#pragma once

#include <QString>

class QFileDialog;
class QWidget;
class RecordList;

// Writes the lines of list as shown to path, CR LF after each, through QSaveFile: a failure
// throws std::runtime_error with the system's reason and leaves an existing file as it was.
void writeShownRecords(const RecordList& list, const QString& path);

// The dialog that asks where to save a list: text files, suffix TXT added when none is given.
QFileDialog* makeSaveDialog(QWidget* parent);
