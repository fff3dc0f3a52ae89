/*
 * Reads, checks, stores and writes out a line's settings through one table, where each row pairs a
 * take function that parses text into a LineSettings with a text function that gives it back.
 * Loading reads the port settings file first, then the window's preferences, then the no-data
 * limit, which is looked up by the port just read. Saving preferences goes the other way through
 * the same rows, while keys and command options find their row by name. A take that refuses its
 * text leaves the settings as they were, so a bad value in a file costs only that one setting.
 */
#include "capture/LineSettings.h"

#include "wire/MqttUrl.h"
#include "wire/Topics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cmath>
#include <optional>

namespace {

using Place = LineSetting::Place;

// Both limits are included, and spaces around the number are ignored. With whole set, "9600.0" and
// "1e3" pass because only the value counts, while "9600.5" gives nothing.
std::optional<double> number(const QString& text, double least, double most, bool whole) {
    bool ok = false;
    const double n = text.trimmed().toDouble(&ok);
    // NaN compares false with both limits, so the range test alone would let it through;
    // isfinite() is what refuses it.
    if (!ok || !std::isfinite(n) || n < least || n > most || (whole && n != std::floor(n)))
        return std::nullopt;
    return n;
}

// Case and surrounding spaces don't matter, but other words such as "yes" or "on" give nothing,
// which is not the same as false: the caller then keeps the setting it has.
std::optional<bool> truth(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1")) return true;
    if (t == QLatin1String("false") || t == QLatin1String("0")) return false;
    return std::nullopt;
}

QString truthText(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// Seconds as a file keeps them: "1", "0.25".
QString secondsText(qint64 ms) {
    // Twelve significant digits keep each millisecond of the longest no-data limit, which needs
    // ten (2592000 and three decimals), and keep 'g' from turning such a number into an exponent.
    return QString::number(static_cast<double>(ms) / 1000.0, 'g', 12);
}

// The rows' own small readers, each one setting.
template <typename Set> bool takeWhen(std::optional<bool> ok, Set set) {
    // No value means the text was refused: set is not called, so the setting stays untouched.
    if (!ok) return false;
    set(*ok);
    return true;
}

// A Preferences row added here is loaded and saved with no further code, since takePreferences()
// and writePreferences() walk the table. Port rows are skipped by both: their file goes through
// loadPortSettings() and storePortSettings(), and these functions serve takeKey() and
// takeOption(). What text gives for a set value must be something take accepts, or the setting is
// lost on the next load.
const std::vector<LineSetting> Table = {
    {Place::Port, "ComPort1/Port", nullptr, nullptr, "a port name or a device path",
     [](LineSettings& s, const QString& t, QString*) {
         if (t.isEmpty()) return false;
         s.line.port = t;
         // Since a new port drops the adapter and the chosen port, a caller that sets all three
         // must take Port first, as the rows are ordered; taken last, it would wipe the other two.
         s.line.adapter.clear(); // another port's, if any
         s.line.chosenPort.clear();
         return true;
     },
     [](const LineSettings& s) { return s.line.port; }},
    {Place::Port, "ComPort1/BaudRate", "baud", nullptr, "a whole number from 50 to 4000000",
     [](LineSettings& s, const QString& t, QString*) {
         const auto n = number(t, LowestBaudRate, HighestBaudRate, true);
         if (n) s.line.baudRate = static_cast<int>(*n);
         return n.has_value();
     },
     [](const LineSettings& s) { return QString::number(s.line.baudRate); }},
    {Place::Port, "ComPort1/DataBits", nullptr, nullptr, "5, 6, 7 or 8",
     [](LineSettings& s, const QString& t, QString*) {
         const auto b = parseDataBits(t);
         if (b) s.line.dataBits = *b;
         return b.has_value();
     },
     [](const LineSettings& s) { return QString::number(s.line.dataBits); }},
    {Place::Port, "ComPort1/Parity", nullptr, nullptr, "None, Odd, Even, Mark or Space",
     [](LineSettings& s, const QString& t, QString*) {
         const auto p = parseParity(t);
         if (p) s.line.parity = *p;
         return p.has_value();
     },
     [](const LineSettings& s) { return parityName(s.line.parity); }},
    {Place::Port, "ComPort1/StopBits", nullptr, nullptr, "1, 1.5 or 2",
     [](LineSettings& s, const QString& t, QString*) {
         const auto b = parseStopBits(t);
         if (b) s.line.stopBits = *b;
         return b.has_value();
     },
     [](const LineSettings& s) { return stopBitsName(s.line.stopBits); }},
    {Place::Port, "ComPort1/FlowControl", nullptr, nullptr, "Hardware, Software, None or Custom",
     [](LineSettings& s, const QString& t, QString*) {
         const auto k = parseFlowControl(t);
         if (k) s.line.flowControl.apply(*k);
         return k.has_value();
     },
     [](const LineSettings& s) { return flowControlName(s.line.flowControl.kind()); }},
    {Place::Port, "ComPort1/Adapter", nullptr, nullptr, "an adapter's name in /dev/serial/by-id",
     [](LineSettings& s, const QString& t, QString*) {
         // Empty text is accepted here, unlike for the port, and clears the adapter.
         s.line.adapter = t;
         return true;
     },
     [](const LineSettings& s) { return s.line.adapter; }},
    {Place::Port, "ComPort1/ChosenPort", nullptr, nullptr, "a port name or a device path",
     [](LineSettings& s, const QString& t, QString*) {
         s.line.chosenPort = t;
         return true;
     },
     [](const LineSettings& s) { return s.line.chosenPort; }},
    {Place::Preferences, "Recording/Enabled", nullptr, nullptr, "true or false",
     [](LineSettings& s, const QString& t, QString*) {
         return takeWhen(truth(t), [&](bool on) { s.recording = on; });
     },
     [](const LineSettings& s) { return truthText(s.recording); }},
    {Place::Preferences, "Recording/Folder", "recordings", nullptr, "a folder",
     [](LineSettings& s, const QString& t, QString*) {
         if (t.isEmpty()) return false;
         s.recordingsFolder = t;
         return true;
     },
     [](const LineSettings& s) { return s.recordingsFolder; }},
    {Place::Preferences, "Recording/SyncSeconds", "sync", nullptr, "seconds from 0.1 to 60",
     [](LineSettings& s, const QString& t, QString*) {
         const auto n = number(t, 0.1, 60, false);
         // Rounded rather than cut, because a product such as seconds times 1000 can land just
         // below the whole millisecond. 0.25 becomes 250, and secondsText() turns that back into
         // "0.25".
         if (n) s.syncMs = static_cast<int>(std::lround(*n * 1000));
         return n.has_value();
     },
     [](const LineSettings& s) { return secondsText(s.syncMs); }},
    {Place::Preferences, "Recording/Rotate", "rotate", nullptr,
     "daily, hourly, never or a size of 1kB or more, such as 100MB",
     [](LineSettings& s, const QString& t, QString*) {
         const std::optional<RecordingRotation> r = RecordingRotation::parse(t);
         if (r) s.rotation = *r;
         return r.has_value();
     },
     [](const LineSettings& s) { return s.rotation.text(); }},
    {Place::Preferences, "Publish/Enabled", nullptr, nullptr, "true or false",
     [](LineSettings& s, const QString& t, QString*) {
         return takeWhen(truth(t), [&](bool on) { s.publish.enabled = on; });
     },
     [](const LineSettings& s) { return truthText(s.publish.enabled); }},
    {Place::Preferences, "Publish/Url", "publish", nullptr,
     "mqtt://[user@]host[:port] or mqtts://[user@]host[:port]",
     [](LineSettings& s, const QString& t, QString* why) {
         // The parse serves only as a check: the URL is kept as the text given. The reason goes
         // out through why, from which takeOption() builds its message.
         std::string reason;
         if (!parseMqttUrl(t.toStdString(), &reason)) {
             if (why) *why = QString::fromStdString(reason);
             return false;
         }
         s.publish.url = t;
         return true;
     },
     [](const LineSettings& s) { return s.publish.url; }},
    {Place::Preferences, "Publish/Station", "station", nullptr,
     "a name without '/', '+', '#' or control characters, of at most 100 bytes",
     [](LineSettings& s, const QString& t, QString*) {
         if (!validStation(t.toStdString())) return false;
         s.publish.station = t;
         return true;
     },
     [](const LineSettings& s) { return s.publish.station; }},
    {Place::Preferences, "Publish/CaFile", "cafile", nullptr, "a file",
     [](LineSettings& s, const QString& t, QString*) {
         if (t.isEmpty()) return false;
         s.publish.caFile = t;
         return true;
     },
     [](const LineSettings& s) { return s.publish.caFile; }},
    {Place::Preferences, "Publish/History", "no-history", "false", "true or false",
     [](LineSettings& s, const QString& t, QString*) {
         // The option is the negative of the setting: --no-history has the flag text "false", so
         // it arrives here as false and turns history off.
         return takeWhen(truth(t), [&](bool on) { s.publish.history = on; });
     },
     [](const LineSettings& s) { return truthText(s.publish.history); }},
    {Place::Preferences, "Publish/HistoryRate", "history-rate", nullptr,
     "a whole number from 1 to 1000000000",
     [](LineSettings& s, const QString& t, QString*) {
         const auto n = number(t, 1, 1e9, true);
         // The upper limit of 1000000000 fits an int, so the cast can't overflow.
         if (n) s.publish.historyRate = static_cast<int>(*n);
         return n.has_value();
     },
     [](const LineSettings& s) {
         // A rate that is not set is written as empty text, which number() refuses, so reading the
         // file back leaves the default in place.
         return s.publish.historyRate > 0 ? QString::number(s.publish.historyRate) : QString();
     }},
    {Place::PerPort, "NoData", "no-data", nullptr, "seconds from 1 to 2592000",
     [](LineSettings& s, const QString& t, QString*) {
         const auto n = number(t, 0, MostNoDataSeconds, false);
         // 0 is let through as the way back to the line's own pace, but anything between 0 and
         // LeastNoDataSeconds is refused: 0.5 fails, 1.5 is kept as 1500 ms.
         if (!n || (*n > 0 && *n < LeastNoDataSeconds)) return false;
         s.noDataMs = std::llround(*n * 1000);
         return true;
     },
     [](const LineSettings& s) { return s.noDataMs > 0 ? secondsText(s.noDataMs) : QString(); }},
};

// The name nivrec.ini's [NoData] keys a port by.
QString noDataKey(const QString& port) {
    // Only the last part of the path counts, so "/dev/ttyUSB0" and "ttyUSB0" share the key
    // "NoData/ttyUSB0".
    return QStringLiteral("NoData/") + QFileInfo(port).fileName();
}

// The Preferences rows from file into s; except: a row left out.
void takePreferences(LineSettings& s, const QString& file, const char* except = nullptr) {
    if (!QFileInfo::exists(file)) return;
    const QSettings prefs(file, QSettings::IniFormat);
    for (const LineSetting& row : Table) {
        if (row.place != Place::Preferences || (except && qstrcmp(row.key, except) == 0)) continue;
        const QVariant value = prefs.value(QLatin1String(row.key));
        // The result is dropped on purpose: a key that is absent or holds a refused value leaves
        // what s already has.
        if (value.isValid()) row.take(s, value.toString(), nullptr);
    }
}

bool writePreferences(const LineSettings& s, const QString& file, QString* error) {
    QSettings prefs(file, QSettings::IniFormat);
    for (const LineSetting& row : Table)
        if (row.place == Place::Preferences) prefs.setValue(QLatin1String(row.key), row.text(s));
    // setValue() only changes the copy in memory. sync() writes it out, and without it status()
    // could not yet tell of a failed write.
    prefs.sync();
    if (prefs.status() == QSettings::NoError) return true;
    if (error) *error = QStringLiteral("cannot write %1").arg(QDir::toNativeSeparators(file));
    return false;
}

} // namespace

const std::vector<LineSetting>& lineSettingTable() {
    return Table;
}

const LineSetting* lineSettingOfKey(const QString& key) {
    // Keys match in any case, so "comport1/baudrate" finds its row; options below must match
    // exactly.
    for (const LineSetting& row : Table)
        if (key.compare(QLatin1String(row.key), Qt::CaseInsensitive) == 0) return &row;
    return nullptr;
}

const LineSetting* lineSettingOfOption(const QString& option) {
    // Many rows have no option, and the null test keeps those out of the comparison.
    for (const LineSetting& row : Table)
        if (row.option && option == QLatin1String(row.option)) return &row;
    return nullptr;
}

LineSettings LineSettings::load(const SettingsLocation& at, QString* portError) {
    LineSettings s;
    const QString portFile = at.startupFile();
    try {
        if (!portFile.isEmpty()) loadPortSettings(s.line, portFile);
    } catch (const SerialError& e) {
        // A failed read does not stop the load: the preferences and the no-data limit are still
        // read, the latter for whatever port s.line then holds.
        if (portError) *portError = QString::fromStdString(e.what());
    }
    const QString own = at.preferencesFile();
    if (at.window > 1 && !QFileInfo::exists(own)) {
        // Until now every window read nivrec.ini: each goes on as it was, under its own name.
        takePreferences(s, at.sharedFile(), "Publish/Station");
        // Once this copy exists, the next load takes the other branch, and later changes to the
        // shared file no longer reach this window. With no shared file nothing is written, and the
        // next load comes here again.
        if (QFileInfo::exists(at.sharedFile())) writePreferences(s, own, nullptr);
    } else {
        takePreferences(s, own);
    }
    // Must come after the port settings are loaded, since the limit is looked up by port.
    s.noDataMs = noDataLimitOf(at, s.line.port);
    return s;
}

qint64 LineSettings::noDataLimitOf(const SettingsLocation& at, const QString& port) {
    if (!QFileInfo::exists(at.sharedFile())) return 0;
    const QVariant value = QSettings(at.sharedFile(), QSettings::IniFormat).value(noDataKey(port));
    // A fresh value is used so that the table's own row checks the range; a missing or refused
    // entry leaves its noDataMs at 0, which means the line's pace.
    LineSettings s;
    if (value.isValid())
        lineSettingOfKey(QStringLiteral("NoData"))->take(s, value.toString(), nullptr);
    return s.noDataMs;
}

void LineSettings::savePort(const SettingsLocation& at) const {
    // The folder must exist before the store; if it can't be made, this throws before the file is
    // touched.
    if (!QDir().mkpath(at.folder))
        throw SerialError("Failed to store settings",
                          QStringLiteral("Cannot make %1").arg(at.folder));
    storePortSettings(line, at.storeFile());
}

bool LineSettings::savePreferences(const SettingsLocation& at, QString* error) const {
    if (!QDir().mkpath(at.folder)) {
        if (error) *error = QStringLiteral("cannot make %1").arg(at.folder);
        return false;
    }
    // The window's own file is written and checked first, so a failure here returns with the
    // [NoData] entry unchanged.
    if (!writePreferences(*this, at.preferencesFile(), error)) return false;
    QSettings shared(at.sharedFile(), QSettings::IniFormat);
    // A limit of 0 is kept as no key at all, which noDataLimitOf() reads back as 0. Only this
    // line's port is touched; the entries of other ports stay.
    if (noDataMs > 0)
        shared.setValue(noDataKey(line.port), secondsText(noDataMs));
    else
        shared.remove(noDataKey(line.port));
    shared.sync();
    if (shared.status() == QSettings::NoError) return true;
    if (error)
        *error = QStringLiteral("cannot write %1").arg(QDir::toNativeSeparators(at.sharedFile()));
    return false;
}

bool LineSettings::takeKey(const QString& key, const QString& text, QString* error) {
    const LineSetting* row = lineSettingOfKey(key);
    if (row && row->take(*this, text.trimmed(), nullptr)) return true;
    // The empty text for an unknown key lets the caller tell it from a refused value, which gets
    // the row's takes.
    if (error) *error = row ? QLatin1String(row->takes) : QString();
    return false;
}

bool LineSettings::takeOption(const QString& name, const QString& value, QString* error) {
    const LineSetting* row = lineSettingOfOption(name);
    if (!row) {
        if (error) *error = QStringLiteral("unknown option '--%1'").arg(name);
        return false;
    }
    QString why;
    // For a flag the row's own text replaces value, so whatever the caller passes there is
    // ignored.
    if (row->take(*this, row->flagText ? QString::fromLatin1(row->flagText) : value, &why))
        return true;
    if (error)
        *error = why.isEmpty()
                     ? QStringLiteral("--%1 takes %2").arg(name, QLatin1String(row->takes))
                     : QStringLiteral("bad --%1 URL: %2").arg(name, why); // only a URL says why
    return false;
}
