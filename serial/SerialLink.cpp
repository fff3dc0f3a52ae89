#include "serial/SerialLink.h"

SerialLink::SerialLink(QObject* parent) : QObject(parent) {
    connect(
        &m_reader, &LineReader::arrived, this,
        [this] {
            const int count = m_reader.acknowledge();
            if (m_open && count > 0) Q_EMIT bytesArrived(count);
        },
        Qt::QueuedConnection);
    connect(&m_reader, &LineReader::lost, this, &SerialLink::handleLoss, Qt::QueuedConnection);
}

SerialLink::~SerialLink() {
    // Closing during destruction must not call back into an owner being destroyed.
    blockSignals(true);
    m_reader.stop();
}

void SerialLink::open() {
    if (isOpen()) return;
    if (std::optional<SerialError> failure = m_reader.open(m_settings)) throw *failure;
    m_session = m_reader.session();
    m_open = true;
    Q_EMIT opened();
}

void SerialLink::close() {
    if (!isOpen()) return;
    Q_EMIT aboutToClose();
    m_reader.stop();
    m_reader.drop();
    m_open = false;
}

void SerialLink::clearBuffer(bool input, bool output) {
    if (!isOpen())
        throw SerialError("Failed to clear buffer: Device is not open",
                          QStringLiteral("Device is not open"));
    if (std::optional<SerialError> failure = m_reader.clear(input, output)) throw *failure;
    if (input) m_reader.drop(); // also when the line was lost meanwhile
}

int SerialLink::read(void* buffer, int count, const LineReader::ArrivalFn& onArrival) {
    return m_open ? m_reader.take(buffer, count, onArrival) : 0;
}

void SerialLink::handleLoss(quint64 session) {
    if (!isOpen() || session != m_session) return; // closed, or lost before a reopen
    // What the line brought before it went is the owner's still.
    if (const int queued = m_reader.queued(); queued > 0) Q_EMIT bytesArrived(queued);
    close();
    Q_EMIT lineLost();
}
