#pragma once

#include <QDialog>

// The About box: product name, version, the maker's notice and where the settings are kept.
// Its parts are found by object name: productLabel, versionLabel, noticeLabel, yearsLabel,
// settingsLabel, okButton.
class AboutDialog : public QDialog {
    Q_OBJECT
  public:
    AboutDialog(QWidget* parent, const QString& settingsFolder);
};
