#pragma once

#include <QLocale>
#include <QStringList>

class QCoreApplication;

// Loads into app the translations for locale that are installed: Qt's own (its dialogs' buttons
// and file dialogs, from Qt's translations folder), and the program's when it has them for that
// language. A locale with none, or English, loads nothing and the texts stay as written. Returns
// the names of the files loaded.
QStringList installTranslations(QCoreApplication& app, const QLocale& locale = QLocale());
