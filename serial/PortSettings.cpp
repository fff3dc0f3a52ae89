/*
 * Turns line settings into the text of an INI file section and back. Each key has a parse function
 * that answers nullopt for text it does not take; loading then puts in that key's fallback, so a
 * bad value never stops the load. Flow control is stored as one name, which FlowControl::kind()
 * derives from the separate line flags and apply() turns back into them. Storing reads the
 * existing file first and changes only its own keys in it, then replaces the file as a whole.
 */
#include "serial/PortSettings.h"

#include "serial/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <array>

namespace {

// Rates with a name of their own in the settings file; any other rate is "Custom".
constexpr std::array<int, 15> StandardRates = {110,   300,   600,    1200,   2400,
                                               4800,  9600,  14400,  19200,  38400,
                                               56000, 57600, 115200, 128000, 256000};

// The order of these three tables is that of the enumerators in the header. Parsing casts the
// index found to the enum and the name functions index by the enum, so both must change together:
// "2" is at index 2, StopBits::Two.
const std::array<const char*, 3> StopBitNames = {"1", "1.5", "2"};
const std::array<const char*, 5> ParityNames = {"None", "Odd", "Even", "Mark", "Space"};
const std::array<const char*, 4> FlowNames = {"Hardware", "Software", "None", "Custom"};

bool isStandardRate(int rate) {
    for (int r : StandardRates)
        if (r == rate) return true;
    return false;
}

// Index of text among names, compared without regard to case; -1 when none matches.
template <std::size_t N> int indexOf(const std::array<const char*, N>& names, const QString& text) {
    for (std::size_t i = 0; i < N; ++i)
        if (text.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

} // namespace

QString PortSettings::defaultPort() {
#ifdef Q_OS_WIN
    return QStringLiteral("COM1");
#else
    return QStringLiteral("ttyS0");
#endif
}

std::optional<int> parseBaudRate(const QString& rate, const QString& customRate) {
    bool ok = false;
    if (rate.compare(QLatin1String("Custom"), Qt::CaseInsensitive) == 0) {
        const int custom = customRate.toInt(&ok);
        // A standard rate is taken here too: "Custom" with 9600 gives 9600. The bounds are part of
        // the range.
        if (ok && custom >= LowestBaudRate && custom <= HighestBaudRate) return custom;
        return std::nullopt;
    }
    const int r = rate.toInt(&ok);
    // Converting back demands the plain spelling: "09600" converts to 9600 but differs from "9600"
    // and is refused. A number outside the table, such as 250000, is refused as well unless it
    // comes as "Custom".
    if (ok && isStandardRate(r) && QString::number(r) == rate) return r;
    return std::nullopt;
}

std::optional<int> parseDataBits(const QString& text) {
    bool ok = false;
    const int b = text.toInt(&ok);
    // As with the rate, only the plain digit counts: "08" is refused.
    if (ok && b >= 5 && b <= 8 && QString::number(b) == text) return b;
    return std::nullopt;
}

std::optional<StopBits> parseStopBits(const QString& text) {
    const int i = indexOf(StopBitNames, text);
    return i < 0 ? std::nullopt : std::optional<StopBits>(static_cast<StopBits>(i));
}

std::optional<Parity> parseParity(const QString& text) {
    const int i = indexOf(ParityNames, text);
    return i < 0 ? std::nullopt : std::optional<Parity>(static_cast<Parity>(i));
}

std::optional<FlowControlKind> parseFlowControl(const QString& text) {
    const int i = indexOf(FlowNames, text);
    return i < 0 ? std::nullopt : std::optional<FlowControlKind>(static_cast<FlowControlKind>(i));
}

QString stopBitsName(StopBits stopBits) {
    return QLatin1String(StopBitNames[static_cast<std::size_t>(stopBits)]);
}

QString parityName(Parity parity) {
    return QLatin1String(ParityNames[static_cast<std::size_t>(parity)]);
}

QString flowControlName(FlowControlKind kind) {
    return QLatin1String(FlowNames[static_cast<std::size_t>(kind)]);
}

QString lineSummary(const PortSettings& s) {
    // In the order of Parity, which indexes it: Even is 2 and gives 'E'.
    static constexpr char parityLetters[] = {'N', 'O', 'E', 'M', 'S'};
    return QStringLiteral("%1,%2,%3,%4,%5")
        .arg(s.port)
        .arg(s.baudRate)
        .arg(QLatin1Char(parityLetters[static_cast<std::size_t>(s.parity)]))
        .arg(s.dataBits)
        .arg(QLatin1String(StopBitNames[static_cast<std::size_t>(s.stopBits)]));
}

// Each named kind needs its exact combination; whatever is left is Custom. RTS on Handshake
// without CTS flow is Custom, and so is RTS held on (Enable) with all else off, which is not None.
FlowControlKind FlowControl::kind() const {
    const bool noXon = !xonXoffOut && !xonXoffIn;
    if (rtsControl == RtsControl::Handshake && outCtsFlow && noXon)
        return FlowControlKind::Hardware;
    if (xonXoffOut && xonXoffIn && rtsControl == RtsControl::Disable && !outCtsFlow)
        return FlowControlKind::Software;
    if (rtsControl == RtsControl::Disable && !outCtsFlow && noXon) return FlowControlKind::None;
    return FlowControlKind::Custom;
}

// Each named kind sets all four flags that kind() looks at, so kind() afterwards returns the kind
// applied whatever was set before. dtrControl keeps its value.
void FlowControl::apply(FlowControlKind kind) {
    switch (kind) {
    case FlowControlKind::Hardware:
        rtsControl = RtsControl::Handshake;
        outCtsFlow = true;
        xonXoffOut = xonXoffIn = false;
        break;
    case FlowControlKind::Software:
        xonXoffOut = xonXoffIn = true;
        rtsControl = RtsControl::Disable;
        outCtsFlow = false;
        break;
    case FlowControlKind::None:
        rtsControl = RtsControl::Disable;
        outCtsFlow = false;
        xonXoffOut = xonXoffIn = false;
        break;
    // Custom stands for many combinations and the name does not tell which, so the present one
    // stays.
    case FlowControlKind::Custom:
        break;
    }
}

void storePortSettings(const PortSettings& s, const QString& path, const QString& section) {
    // Always throws, so the code after a call to it runs only when the step worked.
    const auto fail = [&](const QString& why) {
        throw SerialError(("Failed to store settings: " + path + ": " + why).toStdString(), why);
    };
    // Stays empty when there is no file yet; the keys are then set in an INI built from empty
    // text.
    QByteArray old;
    QFile existing(path);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly)) fail(existing.errorString());
        old = existing.readAll();
    }
    IniFile ini = IniFile::parse(old);
    const bool standard = isStandardRate(s.baudRate);
    ini.setValue(section, QStringLiteral("Port"), s.port);
    ini.setValue(section, QStringLiteral("BaudRate"),
                 standard ? QString::number(s.baudRate) : QStringLiteral("Custom"));
    // With a standard rate an older CustomBaudRate stays in the file, where parseBaudRate ignores
    // it. A rate of 250000 is stored as "Custom" and "250000".
    if (!standard)
        ini.setValue(section, QStringLiteral("CustomBaudRate"), QString::number(s.baudRate));
    ini.setValue(section, QStringLiteral("StopBits"), stopBitsName(s.stopBits));
    ini.setValue(section, QStringLiteral("DataBits"), QString::number(s.dataBits));
    ini.setValue(section, QStringLiteral("Parity"), parityName(s.parity));
    ini.setValue(section, QStringLiteral("FlowControl"), flowControlName(s.flowControl.kind()));
    const auto setOptional = [&](const char* key, const QString& value) {
        // An empty value must still overwrite a key that is there, or the next load would give the
        // port an adapter it no longer has.
        if (!value.isEmpty() || ini.value(section, QLatin1String(key)))
            ini.setValue(section, QLatin1String(key), value);
    };
    setOptional("Adapter", s.adapter);
    setOptional("ChosenPort", s.chosenPort);

    // QSaveFile writes to a temporary file and puts it in place only at commit(). A throw before
    // that discards it and the old file remains.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) fail(file.errorString());
    const QByteArray text = ini.text();
    if (file.write(text) != text.size()) fail(file.errorString());
    if (!file.commit()) fail(file.errorString());
}

void loadPortSettings(PortSettings& settings, const QString& path, const QString& section) {
    QFile file(path);
    if (!file.exists()) return;
    // The directory test gives a clear reason of its own and comes before the attempt to open.
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        throw SerialError(
            ("Failed to load settings: " + path + ": " +
             (QFileInfo(path).isDir() ? QStringLiteral("is a directory") : file.errorString()))
                .toStdString());
    loadPortSettingsFromText(settings, file.readAll(), section);
}

void loadPortSettingsFromText(PortSettings& settings, const QByteArray& text,
                              const QString& section) {
    const IniFile ini = IniFile::parse(text);
    const auto value = [&](const char* key) { return ini.value(section, QLatin1String(key)); };

    // Works on a copy, assigned at the end, so the caller's settings change all at once.
    PortSettings s = settings;
    // Adapter and ChosenPort are looked at only along with Port; without that key they are ignored
    // and the present ones stay.
    if (const auto port = value("Port")) {
        s.port = *port;
        s.adapter = value("Adapter").value_or(QString());
        s.chosenPort = value("ChosenPort").value_or(QString());
    }
    // "Custom" with a rate of 10 is below LowestBaudRate and so ends as 9600.
    if (const auto rate = value("BaudRate"))
        s.baudRate =
            parseBaudRate(*rate, value("CustomBaudRate").value_or(QString())).value_or(9600);
    if (const auto stop = value("StopBits"))
        s.stopBits = parseStopBits(*stop).value_or(StopBits::One);
    if (const auto bits = value("DataBits")) s.dataBits = parseDataBits(*bits).value_or(8);
    if (const auto parity = value("Parity")) s.parity = parseParity(*parity).value_or(Parity::None);
    // An unknown name counts as Custom, so it leaves the flow control as it was instead of setting
    // a fixed default.
    if (const auto flow = value("FlowControl"))
        s.flowControl.apply(parseFlowControl(*flow).value_or(FlowControlKind::Custom));
    settings = s;
}
