#pragma once

#include <QString>

// Where the port settings files live. "CommCfg" is read at start; "ComCfg" is written after
// every successful open and, when no "CommCfg" is found, read at start instead, so the last
// port used is used again.
//
// A program folder that may be written and already holds either file (a build tree, a copied
// portable folder) keeps them, as it always has. Otherwise (an installed program) they live
// in the user's configuration folder ($XDG_CONFIG_HOME/nivrec), where a "CommCfg" in one of
// the system's configuration folders ($XDG_CONFIG_DIRS/nivrec) serves as the administrator's
// default. Nothing is ever written under /usr.
//
// Each window of the program is on a port of its own and keeps its own settings: the first
// window CommCfg and ComCfg as above, window n (from 2) "ComCfg-n" in the same folder, read at
// its start and written after every open.
//
// Beside them, nivrec.ini holds the program's own choices and the rest of the first window's line
// ([Recording], [Publish]); window n keeps the rest of its line in "nivrec-n.ini".
struct SettingsLocation {
    QString folder; // where ComCfg is written; made when missing
    bool portable = false;
    int window = 1;

    // The file to read at start, the first that exists of: CommCfg in the folder, the
    // administrator's CommCfg (installed only), ComCfg in the folder. Empty when there is
    // none. (A CommCfg in the working directory is never read: only the folder's counts.)
    QString startupFile() const;
    QString storeFile() const;
    // nivrec.ini, shared by every window.
    QString sharedFile() const;
    // Where this window's line keeps what is not in the port settings: sharedFile() for the
    // first window, nivrec-n.ini for window n.
    QString preferencesFile() const;
};

// Decides for the program in programDir, from what exists now.
SettingsLocation locateSettings(const QString& programDir, int window = 1);
