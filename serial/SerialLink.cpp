#include "SerialLink.h"

#include "DeviceAccess.h"

#include <QTimer>
#include <cstdint>

SerialLink::SerialLink(QObject* parent) : QObject(parent) {
    connect(&m_port, &QSerialPort::readyRead, this, [this] {
        const int count = inputCount();
        if (count > 0) Q_EMIT bytesArrived(count);
    });
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialLink::handleError);
}

SerialLink::~SerialLink() {
    // Closing during destruction must not call back into an owner being destroyed.
    blockSignals(true);
    m_port.close();
}

void SerialLink::open() {
    if (isOpen()) return;
    if (m_settings.port.isEmpty())
        throw SerialError("Failed to open port: no port name",
                          QStringLiteral("No port is chosen."));
    m_port.setPortName(m_settings.port);
    if (!m_port.open(QIODevice::ReadWrite)) fail("Failed to open port " + m_settings.port);
    try {
        applySettings();
    } catch (...) {
        m_port.close();
        throw;
    }
    Q_EMIT opened();
}

void SerialLink::fail(const QString& what) {
    QString why = m_port.errorString();
    const bool denied = m_port.error() == QSerialPort::PermissionError;
    m_port.clearError();
    const QString message = what + QStringLiteral(": ") + why;
    if (denied) {
        const QString hint = accessHint(m_settings.port);
        if (!hint.isEmpty()) why += QLatin1Char('\n') + hint;
    }
    throw SerialError(message.toStdString(), why);
}

void SerialLink::applySettings() {
    const PortSettings& s = m_settings;
    const auto check = [this](bool ok, const char* what) {
        if (!ok)
            fail(
                QStringLiteral("Failed to set %1 on %2").arg(QLatin1String(what), m_settings.port));
    };
    check(m_port.setBaudRate(s.baudRate), "baud rate");
    check(m_port.setDataBits(static_cast<QSerialPort::DataBits>(s.dataBits)), "data bits");
    static constexpr QSerialPort::Parity parities[] = {
        QSerialPort::NoParity, QSerialPort::OddParity, QSerialPort::EvenParity,
        QSerialPort::MarkParity, QSerialPort::SpaceParity};
    check(m_port.setParity(parities[static_cast<int>(s.parity)]), "parity");
    static constexpr QSerialPort::StopBits stops[] = {
        QSerialPort::OneStop, QSerialPort::OneAndHalfStop, QSerialPort::TwoStop};
    check(m_port.setStopBits(stops[static_cast<int>(s.stopBits)]), "stop bits");

    const FlowControl& f = s.flowControl;
    QSerialPort::FlowControl flow = QSerialPort::NoFlowControl;
    if (f.outCtsFlow || f.rtsControl == RtsControl::Handshake)
        flow = QSerialPort::HardwareControl;
    else if (f.xonXoffIn || f.xonXoffOut)
        flow = QSerialPort::SoftwareControl;
    check(m_port.setFlowControl(flow), "flow control");

    // A device without modem lines (a pseudo-terminal) refuses these; that is harmless.
    const auto line = [this](bool ok) {
        if (!ok && m_port.error() == QSerialPort::UnsupportedOperationError) m_port.clearError();
    };
    line(m_port.setDataTerminalReady(f.dtrControl != DtrControl::Disable));
    if (flow != QSerialPort::HardwareControl)
        line(m_port.setRequestToSend(f.rtsControl == RtsControl::Enable));
}

void SerialLink::close() {
    if (!isOpen()) return;
    Q_EMIT aboutToClose();
    m_port.close();
}

void SerialLink::clearBuffer(bool input, bool output) {
    QSerialPort::Directions d;
    if (input) d |= QSerialPort::Input;
    if (output) d |= QSerialPort::Output;
    if (!m_port.clear(d)) fail(QStringLiteral("Failed to clear buffer"));
}

int SerialLink::read(void* buffer, int count) {
    const qint64 n = m_port.read(static_cast<char*>(buffer), count);
    return n > 0 ? static_cast<int>(n) : 0;
}

int SerialLink::inputCount() const {
    const qint64 n = m_port.bytesAvailable();
    return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
}

void SerialLink::handleError(QSerialPort::SerialPortError error) {
    if (!isOpen()) return;
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError &&
        error != QSerialPort::PermissionError)
        return;
    // Close outside QSerialPort's own notification, which is still on the stack.
    QTimer::singleShot(0, this, [this] {
        if (!isOpen()) return;
        close();
        m_port.clearError();
        Q_EMIT lineLost();
    });
}
