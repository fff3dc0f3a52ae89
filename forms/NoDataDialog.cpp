/*
 * Builds a form around one spin box, whose lowest value, 0, is shown as words and stands for no
 * fixed limit. The caller hands in the limit set now and the text of the silence derived from the
 * pace, and reads seconds() after OK; nothing is stored here.
 */
#include "forms/NoDataDialog.h"

#include "capture/LineSettings.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

NoDataDialog::NoDataDialog(QWidget* parent, const QString& port, int seconds,
                           const QString& derived)
    : QDialog(parent), m_secondsBox(new QSpinBox(this)) {
    setWindowTitle(QStringLiteral("No-Data Alarm"));
    m_secondsBox->setObjectName(QStringLiteral("secondsBox"));
    // The range comes before the value: QSpinBox holds setValue() to the range it has at that
    // moment, 0 to 99 by default, so a limit of 300 set first would come out as 99.
    m_secondsBox->setRange(0, MostNoDataSeconds);
    m_secondsBox->setSuffix(QStringLiteral(" s"));
    // 0 is not a limit: the alarm then follows the pace the line has shown.
    m_secondsBox->setSpecialValueText(QStringLiteral("From the line's pace"));
    m_secondsBox->setValue(seconds);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Alarm when %1 sends nothing for:").arg(port), m_secondsBox);
    auto* hint = new QLabel(
        QStringLiteral("From the line's pace, the alarm now goes up after %1 of silence; never "
                       "under 5 s.")
            .arg(derived),
        this);
    hint->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(hint);
    layout->addWidget(buttons);
}

int NoDataDialog::seconds() const {
    return m_secondsBox->value();
}
