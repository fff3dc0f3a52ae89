#pragma once

#include "serial/LineReader.h"
#include "serial/PortSettings.h"

#include <QObject>

// One serial line over QSerialPort. The port lives in a reader thread of its own (see
// LineReader) that reads the line as it arrives and hands the bytes over in batches; this
// object, its calls and its signals belong to the thread that made it (the GUI thread), which
// never touches the port's descriptor.
//
// open() applies 9600 8N1 (or the settings given), no flow control, DTR and RTS held off,
// exclusive access. A modem-line request that the device does not support (a
// pseudo-terminal) is not a failure. When the device goes away while open, the link closes
// itself as close() would (aboutToClose is emitted) and then emits lineLost; bytesArrived
// first offers what the reader had read. The kernel discards what a hung-up line still held
// unread: up to one batch interval of data, as the reader waits that long between reads (a
// relaxed one while relaxed).
class SerialLink : public QObject {
    Q_OBJECT
  public:
    explicit SerialLink(QObject* parent = nullptr);
    ~SerialLink() override;

    const PortSettings& settings() const { return m_settings; }
    // Take effect at the next open().
    void setSettings(const PortSettings& settings) { m_settings = settings; }
    QString port() const { return m_settings.port; }
    // Another name is a port chosen anew: the adapter and chosen port of the old one go.
    void setPort(const QString& name) {
        if (name == m_settings.port) return;
        m_settings.port = name;
        m_settings.adapter.clear();
        m_settings.chosenPort.clear();
    }
    // The port is opened as named, whatever adapter was on it before.
    void forgetAdapter() {
        m_settings.adapter.clear();
        m_settings.chosenPort.clear();
    }
    // The port of wanted (as setPort()) with its rate and frame format.
    void setLine(const PortSettings& wanted) {
        setPort(wanted.port);
        m_settings.baudRate = wanted.baudRate;
        m_settings.dataBits = wanted.dataBits;
        m_settings.parity = wanted.parity;
        m_settings.stopBits = wanted.stopBits;
    }
    int baudRate() const { return m_settings.baudRate; }
    void setBaudRate(int rate) { m_settings.baudRate = rate; }

    // Opens the port named by port() (a name such as ttyS0 or COM1, or a device path).
    // Does nothing when open. Throws SerialError with the system's reason and leaves the
    // port closed on any failure; on success emits opened.
    void open();
    // Does nothing when not open; else emits aboutToClose, then closes. Bytes read from the
    // line and not yet taken are dropped: none is delivered after close() returns.
    void close();
    bool isOpen() const { return m_open; }
    // Discards what the port holds unread (input, the hand-over queue too) and unsent
    // (output). Throws SerialError.
    void clearBuffer(bool input, bool output);
    // Takes up to count bytes that have arrived; returns at once with what there is.
    // onArrival, when given, hears when they arrived (see LineReader::take).
    int read(void* buffer, int count, const LineReader::ArrivalFn& onArrival = {});
    // Has the reader read what the device holds now, so that read() gets every byte that
    // reached the machine before this call; for a close that must lose nothing.
    void collect() {
        if (m_open) m_reader.collect();
    }
    // Bytes received and not yet read.
    int inputCount() const { return m_reader.queued(); }
    // Relaxed while nothing shows the bytes as they arrive: the reader reads a stream less
    // often, in larger batches, to wake the machine less. Kept over close and open.
    void setRelaxed(bool relaxed) { m_reader.setRelaxed(relaxed); }
    bool isRelaxed() const { return m_reader.isRelaxed(); }

    // The settings file operations; see storePortSettings and loadPortSettings.
    void storeSettings(const QString& path) const { storePortSettings(m_settings, path); }
    void loadSettings(const QString& path) { loadPortSettings(m_settings, path); }

  Q_SIGNALS:
    void opened();
    void aboutToClose();
    // count bytes wait to be read; emitted only when count > 0, and not again until the
    // reader has handed over another batch.
    void bytesArrived(int count);
    // The device went away; the link has closed itself.
    void lineLost();

  private:
    void handleLoss(quint64 session);

    LineReader m_reader;
    PortSettings m_settings;
    bool m_open = false;
    quint64 m_session = 0;
};
