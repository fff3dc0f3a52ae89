/*
 * Lets the user type two numbers and checks them when OK is pressed. accept() reads both fields
 * into m_range, then either puts a message in the error label and stays open, or passes on to
 * QDialog::accept().
 */
#include "forms/LaneRangeDialog.h"

#include "plot/PlotAxis.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cmath>

LaneRangeDialog::LaneRangeDialog(QWidget* parent, const QString& lane, double min, double max)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Range of %1").arg(lane));
    // Seven significant digits: 1234567.89 is offered as 1234568, and that is what an untouched
    // field gives back.
    m_min = new QLineEdit(QString::number(min, 'g', 7), this);
    m_min->setObjectName(QStringLiteral("minimumEdit"));
    m_max = new QLineEdit(QString::number(max, 'g', 7), this);
    m_max->setObjectName(QStringLiteral("maximumEdit"));
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("rangeError"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Minimum:"), m_min);
    form->addRow(QStringLiteral("Maximum:"), m_max);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // accept() is virtual, so this reaches the checks below.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_error);
    layout->addWidget(buttons);
}

void LaneRangeDialog::accept() {
    bool okMin = false, okMax = false;
    // Stored before it is checked, so a refused entry is left in m_range too.
    m_range.first = m_min->text().toDouble(&okMin);
    m_range.second = m_max->text().toDouble(&okMax);
    if (!okMin || !okMax || !std::isfinite(m_range.first) || !std::isfinite(m_range.second))
        return m_error->setText(QStringLiteral("Enter two numbers."));
    // Equal numbers are refused as well.
    if (!(m_range.first < m_range.second))
        return m_error->setText(QStringLiteral("The minimum must be below the maximum."));
    if (!laneRangeFrom(m_range.first, m_range.second))
        return m_error->setText(QStringLiteral("The range is too narrow for its numbers."));
    QDialog::accept();
}
