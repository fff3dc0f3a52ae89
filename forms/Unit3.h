#pragma once

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;

// Communication Setup: the port and one of four baud rates. It has no OK or Cancel:
// however it closes, the selection is what the caller applies.
class TForm3 : public QDialog {
    Q_OBJECT
  public:
    TForm3(QWidget* parent, const QString& port, int baudRate);

    // After the dialog closed: the selected port (empty when none) and baud rate (the one
    // given when no rate is selected).
    QString ChosenPort() const { return FChosenPort; }
    int ChosenBaudRate() const { return FChosenBaudRate; }

    QGroupBox* GroupBox1;
    QLabel* Label1;
    QComboBox* ComboBox1;
    QLabel* Label2;
    QComboBox* ComboBox2;

  private:
    void FormCreate(QObject* Sender);
    void FormClose(QObject* Sender);

    QString FChosenPort;
    int FChosenBaudRate;
};
