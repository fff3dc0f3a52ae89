#pragma once

#include "capture/Publishing.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;

// Communication > Publish...: the settings of nivrec-record's --publish, in a form. OK with
// publishing on and a URL or station that is not valid keeps the dialog open and says why.
class PublishDialog : public QDialog {
    Q_OBJECT
  public:
    PublishDialog(QWidget* parent, const PublishSettings& current, const QString& defaultStation);
    // What the fields hold; what the dialog does not show (history) as it was given.
    PublishSettings settings() const;

    void accept() override;

  private:
    PublishSettings m_current;
    QCheckBox* m_enabledBox;
    QLineEdit* m_urlEdit;
    QLineEdit* m_stationEdit;
    QLineEdit* m_caFileEdit;
    QLineEdit* m_passwordEdit;
    QLabel* m_errorLabel;
};
