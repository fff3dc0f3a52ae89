#pragma once

#include "PublishDialog.h"

#include <QObject>
#include <QString>

#include <memory>

class Publisher;
class Recorder;

// The window's publishing: the recorder's folder published as nivrec-record --publish does
// (Publisher.h), with its settings in the window's preferences file ([Publish]) and its
// connection state as one line of text for the status bar.
class PublishControl : public QObject {
    Q_OBJECT
  public:
    PublishControl(const QString& preferencesFile, Recorder* recorder, QObject* parent = nullptr);
    ~PublishControl() override;

    // Publishes as the preferences say, the station named after port when they name none.
    // A setting that does not work shows in the state.
    void start(const QString& port);
    // Runs the dialog; on OK keeps the settings and publishes anew with them.
    void configure(QWidget* parent, const QString& port);
    const PublishSettings& settings() const { return m_settings; }
    // "Publishing off", or the URL and the last word on the connection.
    QString stateText() const { return m_state; }

  Q_SIGNALS:
    void stateChanged(const QString& text);

  private:
    void setState(const QString& text);

    QString m_preferencesFile;
    Recorder* m_recorder;
    PublishSettings m_settings;
    QString m_port;
    std::unique_ptr<Publisher> m_publisher;
    QString m_state;
};
