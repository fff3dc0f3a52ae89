#pragma once

#include "serial/PortSettings.h"

#include <QDialog>

class QComboBox;

// Communication Setup: the port, the baud rate, the data bits, the parity and the stop bits. It
// has no OK or Cancel: however it closes, the selection is what the caller applies. The port
// box lists the system's ports with what is behind them, the port in use, and takes a typed name
// or device path. The rate box offers four rates first and takes any other typed. Its boxes are
// found by object name: portBox, baudRateBox, dataBitsBox, parityBox, stopBitsBox.
class PortSetupDialog : public QDialog {
    Q_OBJECT
  public:
    PortSetupDialog(QWidget* parent, const PortSettings& line);

    // After the dialog closed: the line given with the chosen port's plain name or the typed
    // text (the given port when none), and the rate and format chosen, each taken as the
    // settings file takes it (LineSettings.h). A text a setting does not take leaves that
    // setting as given, and refused() says so (the user is told as the dialog closes); it is
    // empty when every choice was taken.
    PortSettings chosen() const { return m_chosen; }
    QString refused() const { return m_refused; }

  private:
    void takeChoice();

    QComboBox* m_portBox;
    QComboBox* m_baudRateBox;
    QComboBox* m_dataBitsBox;
    QComboBox* m_parityBox;
    QComboBox* m_stopBitsBox;
    PortSettings m_chosen;
    QString m_refused;
};
