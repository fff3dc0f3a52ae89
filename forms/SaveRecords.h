#pragma once

#include <QString>

class QFileDialog;
class QWidget;
class RecordStore;

// Writes the shown lines of store to path, CR LF after each, through QSaveFile: a failure
// throws std::runtime_error with the system's reason and leaves an existing file as it was.
void writeShownRecords(const RecordStore& store, const QString& path);

// The dialog that asks where to save a list: text files, suffix TXT added when none is given.
QFileDialog* makeSaveDialog(QWidget* parent);
