#pragma once

#include <QDialog>

// The About box: product name, version and the maker's notice. Its parts are found by
// object name: productLabel, versionLabel, noticeLabel, yearsLabel, okButton.
class AboutDialog : public QDialog {
    Q_OBJECT
  public:
    explicit AboutDialog(QWidget* parent = nullptr);
};
