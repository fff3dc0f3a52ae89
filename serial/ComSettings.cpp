/*
 * Converts serial settings to and from a section of an INI file, and flow-control flags to and
 * from a named kind. Storing parses the file already there, sets its own keys in that and writes
 * the whole text back. Loading goes the other way through LoadComSettingsFromText, where a missing
 * key keeps the caller's value and an unusable one falls back to a default or, for flow control,
 * changes nothing. Enum values double as indexes into the name tables, so both directions depend
 * on the tables' order.
 */
#include "ComSettings.h"

#include "IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <array>

namespace {

// Rates with a name of their own in the settings file; any other rate is "Custom".
constexpr std::array<int, 15> StandardRates = {110,   300,   600,    1200,   2400,
                                               4800,  9600,  14400,  19200,  38400,
                                               56000, 57600, 115200, 128000, 256000};

// The position of a name is the enum value it stands for, in storing as in loading; reordering a
// table without its enum would change what existing files mean.
const std::array<const char*, 3> StopBitNames = {"1", "1.5", "2"};
const std::array<const char*, 5> ParityNames = {"None", "Odd", "Even", "Mark", "Space"};
const std::array<const char*, 4> FlowNames = {"Hardware", "Software", "None", "Custom"};

bool IsStandardRate(int rate) {
    for (int r : StandardRates)
        if (r == rate) return true;
    return false;
}

// Index of text among names, compared without regard to case; -1 when none matches.
template <std::size_t N> int IndexOf(const std::array<const char*, N>& names, const QString& text) {
    for (std::size_t i = 0; i < N; ++i)
        if (text.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

} // namespace

QString TComSettings::DefaultPort() {
#ifdef Q_OS_WIN
    return QStringLiteral("COM1");
#else
    return QStringLiteral("ttyS0");
#endif
}

// Only an exact match of all four flags earns a name. RTS held at Enable with everything else off
// is therefore Custom, not None. DTR plays no part.
TFlowKind TFlowControl::Kind() const {
    const bool noXon = !XonXoffOut && !XonXoffIn;
    if (ControlRTS == TRTSControl::Handshake && OutCTSFlow && noXon) return TFlowKind::Hardware;
    if (XonXoffOut && XonXoffIn && ControlRTS == TRTSControl::Disable && !OutCTSFlow)
        return TFlowKind::Software;
    if (ControlRTS == TRTSControl::Disable && !OutCTSFlow && noXon) return TFlowKind::None;
    return TFlowKind::Custom;
}

// Sets the flags so that Kind() gives the same kind back. Custom stands for no particular
// combination, so it leaves the flags as they are.
void TFlowControl::Apply(TFlowKind kind) {
    switch (kind) {
    case TFlowKind::Hardware:
        ControlRTS = TRTSControl::Handshake;
        OutCTSFlow = true;
        XonXoffOut = XonXoffIn = false;
        break;
    case TFlowKind::Software:
        XonXoffOut = XonXoffIn = true;
        ControlRTS = TRTSControl::Disable;
        OutCTSFlow = false;
        break;
    case TFlowKind::None:
        ControlRTS = TRTSControl::Disable;
        OutCTSFlow = false;
        XonXoffOut = XonXoffIn = false;
        break;
    case TFlowKind::Custom:
        break;
    }
}

void StoreComSettings(const TComSettings& s, const QString& path, const QString& section) {
    const auto fail = [&](const QString& why) {
        throw EComPort(("Failed to store settings: " + path + ": " + why).toStdString());
    };
    // A missing file leaves this empty, and the settings then start a new text. A file that exists
    // but can't be opened stops the store before anything is written over it.
    QByteArray old;
    QFile existing(path);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly)) fail(existing.errorString());
        old = existing.readAll();
    }
    IniFile ini = IniFile::Parse(old);
    const bool standard = IsStandardRate(s.BaudRate);
    ini.SetValue(section, QStringLiteral("Port"), s.Port);
    ini.SetValue(section, QStringLiteral("BaudRate"),
                 standard ? QString::number(s.BaudRate) : QStringLiteral("Custom"));
    // Written for a nonstandard rate only: 250000 gives BaudRate=Custom and CustomBaudRate=250000.
    // A CustomBaudRate left from an earlier store does no harm beside a standard rate, since
    // loading reads it only after "Custom".
    if (!standard)
        ini.SetValue(section, QStringLiteral("CustomBaudRate"), QString::number(s.BaudRate));
    ini.SetValue(section, QStringLiteral("StopBits"),
                 QLatin1String(StopBitNames[static_cast<std::size_t>(s.StopBits)]));
    ini.SetValue(section, QStringLiteral("DataBits"), QString::number(s.DataBits));
    ini.SetValue(section, QStringLiteral("Parity"),
                 QLatin1String(ParityNames[static_cast<std::size_t>(s.Parity)]));
    ini.SetValue(section, QStringLiteral("FlowControl"),
                 QLatin1String(FlowNames[static_cast<std::size_t>(s.FlowControl.Kind())]));

    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failure on
    // the way leaves the old settings intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) fail(file.errorString());
    const QByteArray text = ini.Text();
    if (file.write(text) != text.size()) fail(file.errorString());
    if (!file.commit()) fail(file.errorString());
}

void LoadComSettings(TComSettings& settings, const QString& path, const QString& section) {
    QFile file(path);
    // No file yet is not an error: the caller keeps the settings it passed in.
    if (!file.exists()) return;
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        throw EComPort(
            ("Failed to load settings: " + path + ": " +
             (QFileInfo(path).isDir() ? QStringLiteral("is a directory") : file.errorString()))
                .toStdString());
    LoadComSettingsFromText(settings, file.readAll(), section);
}

void LoadComSettingsFromText(TComSettings& settings, const QByteArray& text,
                             const QString& section) {
    const IniFile ini = IniFile::Parse(text);
    const auto value = [&](const char* key) { return ini.Value(section, QLatin1String(key)); };

    // Works on a copy, which starts with the caller's values so that absent keys keep them.
    TComSettings s = settings;
    if (const auto port = value("Port")) s.Port = *port;
    if (const auto rate = value("BaudRate")) {
        if (rate->compare(QLatin1String("Custom"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            // A missing CustomBaudRate becomes an empty string, which toInt rejects, so the rate
            // ends up as 9600.
            const int custom = value("CustomBaudRate").value_or(QString()).toInt(&ok);
            s.BaudRate = ok && custom > 0 ? custom : 9600;
        } else {
            bool ok = false;
            const int r = rate->toInt(&ok);
            // The text must be the number's plain form: "0115200" parses as 115200 but doesn't
            // match it when printed back, and gives 9600. So does 250000, which is valid only by
            // way of "Custom".
            s.BaudRate = ok && IsStandardRate(r) && QString::number(r) == *rate ? r : 9600;
        }
    }
    if (const auto stop = value("StopBits")) {
        const int i = IndexOf(StopBitNames, *stop);
        s.StopBits = i < 0 ? TStopBits::One : static_cast<TStopBits>(i);
    }
    if (const auto bits = value("DataBits")) {
        bool ok = false;
        const int b = bits->toInt(&ok);
        // The same plain-form test as for the rate: "7" gives 7, while "07" and "9" give 8.
        s.DataBits = ok && b >= 5 && b <= 8 && QString::number(b) == *bits ? b : 8;
    }
    if (const auto parity = value("Parity")) {
        const int i = IndexOf(ParityNames, *parity);
        s.Parity = i < 0 ? TParity::None : static_cast<TParity>(i);
    }
    if (const auto flow = value("FlowControl")) {
        const int i = IndexOf(FlowNames, *flow);
        // An unknown name is treated as Custom, so the flags already in settings stay. The file
        // holds only the word for a custom combination, not its flags.
        s.FlowControl.Apply(i < 0 ? TFlowKind::Custom : static_cast<TFlowKind>(i));
    }
    settings = s;
}
