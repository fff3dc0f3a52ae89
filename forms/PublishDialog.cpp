/*
 * Edits a PublishSettings in a form and lets OK through only when the values can be used. The
 * constructor fills the fields, settings() reads them back, and accept() checks that reading
 * before it closes the dialog. The URL and station are checked only while publishing is switched
 * on, so half-filled settings can be kept with it off. The caller reads settings() after an
 * accepted result.
 */
#include "forms/PublishDialog.h"

#include "wire/MqttUrl.h"
#include "wire/Topics.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// defaultStation is shown only as a placeholder. A field left blank therefore reads back as an
// empty station, and PublishControl::start works out the name from the port each time.
PublishDialog::PublishDialog(QWidget* parent, const PublishSettings& current,
                             const QString& defaultStation)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_current(current),
      m_enabledBox(new QCheckBox(QStringLiteral("Publish every record to an MQTT broker"))),
      m_urlEdit(new QLineEdit(current.url)), m_stationEdit(new QLineEdit(current.station)),
      m_caFileEdit(new QLineEdit(current.caFile)), m_passwordEdit(new QLineEdit(current.password)),
      m_errorLabel(new QLabel) {
    setWindowTitle(QStringLiteral("Publish"));
    m_enabledBox->setObjectName(QStringLiteral("enabledBox"));
    m_urlEdit->setObjectName(QStringLiteral("urlEdit"));
    m_stationEdit->setObjectName(QStringLiteral("stationEdit"));
    m_caFileEdit->setObjectName(QStringLiteral("caFileEdit"));
    m_passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    m_enabledBox->setChecked(current.enabled);
    m_urlEdit->setPlaceholderText(QStringLiteral("mqtt://[user@]host[:port] or mqtts://..."));
    m_urlEdit->setMinimumWidth(320);
    m_stationEdit->setPlaceholderText(defaultStation);
    m_caFileEdit->setPlaceholderText(QStringLiteral("the system's, for mqtts://"));
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_passwordEdit->setPlaceholderText(QStringLiteral("or NIVREC_MQTT_PASSWORD"));
    m_errorLabel->setWordWrap(true);
    // The label takes no room in the layout until accept() has a reason to show.
    m_errorLabel->hide();

    auto* form = new QFormLayout;
    form->addRow(m_enabledBox);
    form->addRow(QStringLiteral("Broker URL"), m_urlEdit);
    form->addRow(QStringLiteral("Station"), m_stationEdit);
    form->addRow(QStringLiteral("CA file"), m_caFileEdit);
    form->addRow(QStringLiteral("Password"), m_passwordEdit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_errorLabel);
    layout->addWidget(buttons);
    // OK goes to the override below, so the button alone does not close the dialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &PublishDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

PublishSettings PublishDialog::settings() const {
    // Starting from the settings given carries over members that have no field here.
    PublishSettings s = m_current;
    s.enabled = m_enabledBox->isChecked();
    s.url = m_urlEdit->text().trimmed();
    s.station = m_stationEdit->text().trimmed();
    s.caFile = m_caFileEdit->text().trimmed();
    // Not trimmed like the other fields, since spaces can be part of a password.
    s.password = m_passwordEdit->text();
    return s;
}

// Falls through to the error label on a refusal and reaches QDialog::accept only when both checks
// pass or publishing is off.
void PublishDialog::accept() {
    const PublishSettings s = settings();
    std::string why;
    // On failure the parser leaves its reason in why, which the next line wraps into a sentence.
    if (s.enabled && !parseMqttUrl(s.url.toStdString(), &why)) {
        why = "The broker URL is not valid: " + why + ".";
    } else if (s.enabled && !s.station.isEmpty() && !validStation(s.station.toStdString())) {
        why = "The station may not hold '/', '+', '#' or control characters.";
    } else {
        QDialog::accept();
        return;
    }
    // The text stays up while the user corrects the field, until the next OK replaces it or closes
    // the dialog.
    m_errorLabel->setText(QString::fromStdString(why));
    m_errorLabel->show();
}
