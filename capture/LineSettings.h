#pragma once

// Every setting of one line as one value: the port and its format, the recording, the
// publishing and the no-data alarm. A window loads and saves its own (SettingsLocation.h),
// nivrec-record builds one from its options, the dialogs edit one, and a CaptureSession starts
// from one. What a setting is called, where it is kept, what it takes and its default are in one
// table (lineSettingTable()); the default is what a LineSettings{} holds.
//
// Where each is kept (the first window's files and keys as they always were):
//   [ComPort1] Port, BaudRate, DataBits, Parity, StopBits, FlowControl, Adapter, ChosenPort:
//     CommCfg/ComCfg (window n: ComCfg-n), read and written by PortSettings.h's codec;
//   [Recording] Enabled, Folder, SyncSeconds, Rotate and [Publish] Enabled, Url, Station,
//     CaFile, History, HistoryRate: nivrec.ini (window n: nivrec-n.ini);
//   [NoData] <port>: nivrec.ini, by the port's name without a folder, whichever window has it.
// A window after the first with no file of its own yet starts from nivrec.ini's [Recording] and
// [Publish] (what every window read before each had its own), its station left to its port's
// default so that no two windows publish as one; that copy is then its own.

#include "capture/Publishing.h"
#include "recording/RecordingRotation.h"
#include "serial/PortSettings.h"
#include "serial/SettingsLocation.h"

#include <QString>

#include <vector>

struct LineSettings {
    PortSettings line;
    bool recording = true;
    QString recordingsFolder; // empty: Recorder::defaultFolder()
    int syncMs = 1000;
    RecordingRotation rotation; // daily
    PublishSettings publish;    // its password is never kept
    qint64 noDataMs = 0;        // 0: from the line's pace (DataWatch.h)

    // The settings window `at.window` starts with: its port settings file (at.startupFile()), its
    // preferences file, and nivrec.ini's limit for its port. A value a setting does not take
    // (a hand-edited file) leaves that setting's default. A port settings file that exists but
    // cannot be read leaves the port's defaults, and *portError says why (SerialError::what()).
    static LineSettings load(const SettingsLocation& at, QString* portError = nullptr);
    // The limit nivrec.ini keeps for port, 0 when none.
    static qint64 noDataLimitOf(const SettingsLocation& at, const QString& port);

    // The port settings, into at.storeFile(): after each open. Throws SerialError, the file left
    // as it was.
    void savePort(const SettingsLocation& at) const;
    // The rest, into the window's preferences file and nivrec.ini's [NoData]. False with the
    // reason in *error when a file could not be written.
    bool savePreferences(const SettingsLocation& at, QString* error = nullptr) const;

    // nivrec-record's option --name with its value (empty for a flag), as the table has it.
    // False with *error ("--sync takes seconds from 0.1 to 60") when the setting does not take
    // it; the settings are then unchanged.
    bool takeOption(const QString& name, const QString& value, QString* error);
    // The setting a file keeps under key ("ComPort1/BaudRate") from text as a file or a dialog
    // holds it. False with *error the row's takes ("a whole number from 50 to 4000000") when
    // the setting does not take it, or "" for an unknown key; the settings are then unchanged.
    bool takeKey(const QString& key, const QString& text, QString* error);
};

struct LineSetting {
    enum class Place {
        Port,        // the port settings file's [ComPort1]
        Preferences, // the window's preferences file
        PerPort,     // nivrec.ini, group key, keyed by the port's name
    };
    Place place;
    const char* key;    // "Recording/SyncSeconds"; for PerPort the group
    const char* option; // nivrec-record's option without "--", or nullptr
    // For an option without a value (a flag): the text it stands for.
    const char* flagText;
    const char* takes; // what it takes, as the user is told: "seconds from 0.1 to 60"
    // Sets the setting from text as a file or an option holds it; false, s unchanged, when it is
    // not one the setting takes. why, when given, may say more (a URL's fault). Settings kept
    // empty by default take no empty text: a file holds them so, and an option must name one.
    bool (*take)(LineSettings& s, const QString& text, QString* why);
    // The setting as take() reads it back.
    QString (*text)(const LineSettings& s);
};

// Every setting, in the order of the files.
const std::vector<LineSetting>& lineSettingTable();
// The row of key or of option; nullptr when there is none.
const LineSetting* lineSettingOfKey(const QString& key);
const LineSetting* lineSettingOfOption(const QString& option);

// The no-data limit, in seconds, as every place takes it: 0 (from the line's pace) or
// LeastNoDataSeconds to MostNoDataSeconds.
constexpr int LeastNoDataSeconds = 1;
constexpr int MostNoDataSeconds = 30 * 24 * 3600;
