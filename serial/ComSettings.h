#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

// The serial component's failure: the message says what failed and the system's reason.
class EComPort : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class TStopBits { One, OnePointFive, Two };
enum class TParity { None, Odd, Even, Mark, Space };
enum class TDTRControl { Disable, Enable, Handshake };
enum class TRTSControl { Disable, Enable, Handshake, Toggle };
enum class TFlowKind { Hardware, Software, None, Custom };

struct TFlowControl {
    bool OutCTSFlow = false;
    bool OutDSRFlow = false;
    TDTRControl ControlDTR = TDTRControl::Disable;
    TRTSControl ControlRTS = TRTSControl::Disable;
    bool XonXoffOut = false;
    bool XonXoffIn = false;
    bool DSRSensitivity = false;

    // The settings file's FlowControl value for this combination (DTR plays no part).
    TFlowKind Kind() const;
    // Sets the lines a FlowControl value names; Custom changes nothing.
    void Apply(TFlowKind kind);
};

// The line settings: 9600 8N1, no flow control, both modem lines held off.
struct TComSettings {
    QString Port = DefaultPort();
    int BaudRate = 9600;
    int DataBits = 8;
    TStopBits StopBits = TStopBits::One;
    TParity Parity = TParity::None;
    TFlowControl FlowControl;

    static QString DefaultPort();
};

// Settings file section [ComPort1]: keys Port, BaudRate, CustomBaudRate (only for a rate
// outside the standard list), StopBits, DataBits, Parity, FlowControl, in that order.

// Writes the keys into the INI file at path, keeping its other sections, keys and lines.
// Throws EComPort("Failed to store settings: ...") and leaves the file as it was on failure.
void StoreComSettings(const TComSettings& settings, const QString& path,
                      const QString& section = QStringLiteral("ComPort1"));

// Reads the keys present; a missing key (or file) leaves its setting as it was, a value
// matching no name (compared without regard to case) takes that key's fallback.
// Throws EComPort("Failed to load settings: ...") when the file exists but cannot be read;
// settings are then unchanged.
void LoadComSettings(TComSettings& settings, const QString& path,
                     const QString& section = QStringLiteral("ComPort1"));
// The same for the text of a settings file; never fails.
void LoadComSettingsFromText(TComSettings& settings, const QByteArray& text,
                             const QString& section = QStringLiteral("ComPort1"));
