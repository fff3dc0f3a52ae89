/*
 * Opens, configures and closes a QSerialPort and passes its signals on as callbacks. Opening puts
 * the stored settings on the device one at a time, and a refused one closes the device again
 * before the exception leaves. Arriving data is only announced with its byte count; the handler
 * has to fetch it through Read. Loss of the device comes in as an error signal and ends in the
 * same Close that a caller uses, deferred to the event loop.
 */
#include "ComPort.h"

#include <QTimer>
#include <cstdint>

TComPort::TComPort(QObject* parent) : QObject(parent) {
    connect(&FPort, &QSerialPort::readyRead, this, [this] {
        const int count = InputCount();
        if (count > 0 && OnRxChar) OnRxChar(this, count);
    });
    connect(&FPort, &QSerialPort::errorOccurred, this, &TComPort::HandleError);
}

TComPort::~TComPort() {
    // Closing during destruction must not call back into an owner being destroyed.
    OnBeforeClose = nullptr;
    FPort.close();
}

void TComPort::Open() {
    if (Connected()) return;
    if (FSettings.Port.isEmpty()) throw EComPort("Failed to open port: no port name");
    FPort.setPortName(FSettings.Port);
    if (!FPort.open(QIODevice::ReadWrite)) Fail("Failed to open port " + FSettings.Port);
    try {
        ApplySettings();
    } catch (...) {
        FPort.close();
        throw;
    }
    if (OnAfterOpen) OnAfterOpen(this);
}

void TComPort::Fail(const QString& what) {
    // Copied first, because clearError resets the text along with the error code.
    const QString why = FPort.errorString();
    FPort.clearError();
    throw EComPort((what + ": " + why).toStdString());
}

void TComPort::ApplySettings() {
    const TComSettings& s = FSettings;
    const auto check = [this](bool ok, const char* what) {
        if (!ok)
            Fail(QStringLiteral("Failed to set %1 on %2").arg(QLatin1String(what), FSettings.Port));
    };
    check(FPort.setBaudRate(s.BaudRate), "baud rate");
    check(FPort.setDataBits(static_cast<QSerialPort::DataBits>(s.DataBits)), "data bits");
    // Indexed by the enum's value, so the order must match TParity: index 2 gives EvenParity.
    static constexpr QSerialPort::Parity parities[] = {
        QSerialPort::NoParity, QSerialPort::OddParity, QSerialPort::EvenParity,
        QSerialPort::MarkParity, QSerialPort::SpaceParity};
    check(FPort.setParity(parities[static_cast<int>(s.Parity)]), "parity");
    static constexpr QSerialPort::StopBits stops[] = {
        QSerialPort::OneStop, QSerialPort::OneAndHalfStop, QSerialPort::TwoStop};
    check(FPort.setStopBits(stops[static_cast<int>(s.StopBits)]), "stop bits");

    const TFlowControl& f = s.FlowControl;
    // QSerialPort takes one mode, so hardware wins when both are asked for: OutCTSFlow with
    // XonXoffIn gives HardwareControl.
    QSerialPort::FlowControl flow = QSerialPort::NoFlowControl;
    if (f.OutCTSFlow || f.ControlRTS == TRTSControl::Handshake)
        flow = QSerialPort::HardwareControl;
    else if (f.XonXoffIn || f.XonXoffOut)
        flow = QSerialPort::SoftwareControl;
    check(FPort.setFlowControl(flow), "flow control");

    // A device without modem lines (a pseudo-terminal) refuses these; that is harmless.
    const auto line = [this](bool ok) {
        if (!ok && FPort.error() == QSerialPort::UnsupportedOperationError) FPort.clearError();
    };
    line(FPort.setDataTerminalReady(f.ControlDTR != TDTRControl::Disable));
    // Under HardwareControl RTS belongs to the driver, and QSerialPort refuses a manual request.
    if (flow != QSerialPort::HardwareControl)
        line(FPort.setRequestToSend(f.ControlRTS == TRTSControl::Enable));
}

void TComPort::Close() {
    if (!Connected()) return;
    if (OnBeforeClose) OnBeforeClose(this);
    FPort.close();
}

void TComPort::ClearBuffer(bool input, bool output) {
    QSerialPort::Directions d;
    if (input) d |= QSerialPort::Input;
    if (output) d |= QSerialPort::Output;
    if (!FPort.clear(d)) Fail(QStringLiteral("Failed to clear buffer"));
}

int TComPort::Read(void* buffer, int count) {
    const qint64 n = FPort.read(static_cast<char*>(buffer), count);
    // A read error (-1) also comes back as 0, so a caller can't tell it from nothing waiting.
    return n > 0 ? static_cast<int>(n) : 0;
}

int TComPort::InputCount() const {
    const qint64 n = FPort.bytesAvailable();
    return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
}

void TComPort::HandleError(QSerialPort::SerialPortError error) {
    // A failed open reports here too, while the port is still closed; Open throws for that one.
    if (!Connected()) return;
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError &&
        error != QSerialPort::PermissionError)
        return;
    // Close outside QSerialPort's own notification, which is still on the stack.
    QTimer::singleShot(0, this, [this] {
        // Several errors can queue several of these calls; the first closes the port and the rest
        // stop here.
        if (!Connected()) return;
        Close();
        FPort.clearError();
        if (OnLineLost) OnLineLost(this);
    });
}
