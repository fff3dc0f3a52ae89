#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

// A failure of the serial line or its settings file. what() says what failed and why;
// reason() is the why alone, put for the user (the system's reason, and how to mend it
// where that is known), or empty.
class SerialError : public std::runtime_error {
  public:
    explicit SerialError(const std::string& what, QString reason = QString())
        : std::runtime_error(what), m_reason(std::move(reason)) {}
    const QString& reason() const { return m_reason; }

  private:
    QString m_reason;
};

enum class StopBits { One, OnePointFive, Two };
enum class Parity { None, Odd, Even, Mark, Space };
enum class DtrControl { Disable, Enable, Handshake };
enum class RtsControl { Disable, Enable, Handshake, Toggle };
enum class FlowControlKind { Hardware, Software, None, Custom };

struct FlowControl {
    bool outCtsFlow = false;
    DtrControl dtrControl = DtrControl::Disable;
    RtsControl rtsControl = RtsControl::Disable;
    bool xonXoffOut = false;
    bool xonXoffIn = false;

    // The settings file's FlowControl value for this combination (DTR plays no part).
    FlowControlKind kind() const;
    // Sets the lines a FlowControl value names; Custom changes nothing.
    void apply(FlowControlKind kind);
};

// The line settings: 9600 8N1, no flow control, both modem lines held off.
struct PortSettings {
    QString port = defaultPort(); // the device to open
    // The USB adapter last opened as port (AdapterIdentity.h): a line that comes back follows
    // it to another device name and never opens port while another adapter has it. Empty: none
    // known (a port without one), the port is opened as named.
    QString adapter;
    // The port as it was chosen, while its adapter is on another device name (port); empty
    // while port is the one chosen. Recordings go on being named after it.
    QString chosenPort;
    int baudRate = 9600;
    int dataBits = 8;
    StopBits stopBits = StopBits::One;
    Parity parity = Parity::None;
    FlowControl flowControl;

    static QString defaultPort();
    // Whether other opens the same device at the same rate and frame format.
    bool sameLine(const PortSettings& other) const {
        return port == other.port && baudRate == other.baudRate && dataBits == other.dataBits &&
               parity == other.parity && stopBits == other.stopBits;
    }
    // The port the recordings are named after: chosenPort, else port.
    QString recordingPort() const { return chosenPort.isEmpty() ? port : chosenPort; }
};

// The rates a line may have, wherever a rate is given (a settings file, an option, a dialog).
constexpr int LowestBaudRate = 50;
constexpr int HighestBaudRate = 4000000;

// Each key's value in the settings file: nullopt for one the key does not take, so that its
// fallback applies. Names are compared without regard to case.
// BaudRate: a standard rate's number, or "Custom" with the rate in customRate, from
// LowestBaudRate to HighestBaudRate.
std::optional<int> parseBaudRate(const QString& rate, const QString& customRate);
std::optional<int> parseDataBits(const QString& text); // 5 to 8
std::optional<StopBits> parseStopBits(const QString& text);
std::optional<Parity> parseParity(const QString& text);
std::optional<FlowControlKind> parseFlowControl(const QString& text);
QString stopBitsName(StopBits stopBits);
QString parityName(Parity parity);
QString flowControlName(FlowControlKind kind);

// The line as the status bar names it: port, rate, parity letter, data bits, stop bits
// ("ttyUSB0,9600,N,8,1").
QString lineSummary(const PortSettings& settings);

// Settings file section [ComPort1]: keys Port, BaudRate, CustomBaudRate (only for a rate
// outside the standard list), StopBits, DataBits, Parity, FlowControl, in that order, then
// Adapter and ChosenPort, each written only when it has a value or is in the file already (so a
// port without an adapter leaves the file as it always was).

// Writes the keys into the INI file at path, keeping its other sections, keys and lines.
// Throws SerialError("Failed to store settings: ...") and leaves the file as it was on failure.
void storePortSettings(const PortSettings& settings, const QString& path,
                       const QString& section = QStringLiteral("ComPort1"));

// Reads the keys present; a missing key (or file) leaves its setting as it was, a value
// matching no name (compared without regard to case) takes that key's fallback. Adapter and
// ChosenPort belong to Port: a file with Port and without them (one from before they were
// written) gives none.
// Throws SerialError("Failed to load settings: ...") when the file exists but cannot be read;
// settings are then unchanged.
void loadPortSettings(PortSettings& settings, const QString& path,
                      const QString& section = QStringLiteral("ComPort1"));
// The same for the text of a settings file; never fails.
void loadPortSettingsFromText(PortSettings& settings, const QByteArray& text,
                              const QString& section = QStringLiteral("ComPort1"));
