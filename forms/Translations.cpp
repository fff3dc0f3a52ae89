/*
 * Finds and installs the translation files for a locale, first Qt's and then the program's, and
 * reports which files were loaded.
 */
#include "forms/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// The program's own, installed beside its data, or beside the program while it runs from its
// build tree.
QStringList ownFolders() {
    const QString program = QCoreApplication::applicationDirPath();
    return {QDir(program).filePath(QStringLiteral("../share/nivrec/translations")),
            QDir(program).filePath(QStringLiteral("translations"))};
}

// Folders are tried in order and the first with a fitting file wins; app owns the installed
// translator, and one that loads nothing is deleted at once.
bool load(QCoreApplication& app, const QLocale& locale, const QString& name,
          const QStringList& folders, QStringList& loaded) {
    for (const QString& folder : folders) {
        auto* translator = new QTranslator(&app);
        if (translator->load(locale, name, QStringLiteral("_"), folder)) {
            app.installTranslator(translator);
            loaded << translator->filePath();
            return true;
        }
        delete translator;
    }
    return false;
}

} // namespace

QStringList installTranslations(QCoreApplication& app, const QLocale& locale) {
    QStringList loaded;
    if (locale.language() == QLocale::English || locale.language() == QLocale::C) return loaded;
    load(app, locale, QStringLiteral("qtbase"),
         {QLibraryInfo::path(QLibraryInfo::TranslationsPath)}, loaded);
    // Installed last, the program's translator is asked before Qt's, as Qt searches the newest
    // translator first.
    load(app, locale, QStringLiteral("nivrec"), ownFolders(), loaded);
    return loaded;
}
