#pragma once

#include "ComSettings.h"

#include <QObject>
#include <QSerialPort>

#include <functional>

// The serial-port component over QSerialPort. Everything runs on the thread that owns it
// (the GUI thread); events are plain callbacks named as the window's handlers expect.
//
// Open applies 9600 8N1 (or the settings given), no flow control, DTR and RTS held off,
// exclusive access. A modem-line request that the device does not support (a
// pseudo-terminal) is not a failure. When the device goes away while open, the port closes
// itself as Close would (OnBeforeClose runs) and then OnLineLost runs.
class TComPort : public QObject {
    Q_OBJECT
  public:
    explicit TComPort(QObject* parent = nullptr);
    ~TComPort() override;

    const TComSettings& Settings() const { return FSettings; }
    // Take effect at the next Open.
    void SetSettings(const TComSettings& settings) { FSettings = settings; }
    QString Port() const { return FSettings.Port; }
    void SetPort(const QString& name) { FSettings.Port = name; }
    int BaudRate() const { return FSettings.BaudRate; }
    void SetBaudRate(int rate) { FSettings.BaudRate = rate; }

    // Opens the port named by Port (a name such as ttyS0 or COM1, or a device path).
    // Does nothing when connected. Throws EComPort with the system's reason and leaves the
    // port closed on any failure; on success runs OnAfterOpen.
    void Open();
    // Does nothing when not connected; else runs OnBeforeClose, then closes.
    void Close();
    bool Connected() const { return FPort.isOpen(); }
    // Discards what the port holds unread (input) and unsent (output). Throws EComPort.
    void ClearBuffer(bool input, bool output);
    // Reads up to count bytes that have arrived; returns at once with what there is.
    int Read(void* buffer, int count);
    // Bytes received and not yet read.
    int InputCount() const;

    // The settings file operations; see StoreComSettings and LoadComSettings.
    void StoreSettings(const QString& path) const { StoreComSettings(FSettings, path); }
    void LoadSettings(const QString& path) { LoadComSettings(FSettings, path); }

    std::function<void(QObject* sender)> OnAfterOpen;
    std::function<void(QObject* sender)> OnBeforeClose;
    std::function<void(QObject* sender, int count)> OnRxChar;
    std::function<void(QObject* sender)> OnLineLost;

  private:
    void ApplySettings();
    // Throws EComPort("what: the system's reason") and clears the port's error.
    [[noreturn]] void Fail(const QString& what);
    void HandleError(QSerialPort::SerialPortError error);

    QSerialPort FPort;
    TComSettings FSettings;
};
