#pragma once

#include <QDialog>

class QComboBox;

// Communication Setup: the port and one of four baud rates. It has no OK or Cancel:
// however it closes, the selection is what the caller applies. The port box lists the
// system's ports with what is behind them, the port in use, and takes a typed name or
// device path. Its boxes are found by object name: portBox, baudRateBox.
class PortSetupDialog : public QDialog {
    Q_OBJECT
  public:
    PortSetupDialog(QWidget* parent, const QString& port, int baudRate);

    // After the dialog closed: the chosen port's plain name or the typed text (empty when
    // none), and the baud rate (the one given when no rate is selected).
    QString chosenPort() const { return m_chosenPort; }
    int chosenBaudRate() const { return m_chosenBaudRate; }

  private:
    void takeChoice();

    QComboBox* m_portBox;
    QComboBox* m_baudRateBox;
    QString m_chosenPort;
    int m_chosenBaudRate;
};
