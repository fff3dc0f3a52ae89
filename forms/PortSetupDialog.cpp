#include "PortSetupDialog.h"

#include "PortList.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

namespace {

// The baud rate box's items, index for index.
constexpr int BaudRates[] = {1200, 2400, 4800, 9600};
constexpr int BaudRateCount = 4;

} // namespace

PortSetupDialog::PortSetupDialog(QWidget* parent, const QString& port, int baudRate)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_portBox(new QComboBox), m_baudRateBox(new QComboBox), m_chosenPort(port),
      m_chosenBaudRate(baudRate) {
    setWindowTitle(QStringLiteral("Communication Setup"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/setup.xpm")));

    m_portBox->setObjectName(QStringLiteral("portBox"));
    m_baudRateBox->setObjectName(QStringLiteral("baudRateBox"));
    for (QComboBox* box : {m_portBox, m_baudRateBox})
        box->setMinimumContentsLength(12);

    m_portBox->addItems(serialPortNames());
    m_portBox->setCurrentIndex(-1);
    for (int i = 0; i < m_portBox->count(); ++i)
        if (samePort(m_portBox->itemText(i), port)) m_portBox->setCurrentIndex(i);
    for (int rate : BaudRates)
        m_baudRateBox->addItem(QString::number(rate));
    m_baudRateBox->setCurrentIndex(-1);
    for (int i = 0; i < BaudRateCount; ++i)
        if (BaudRates[i] == baudRate) m_baudRateBox->setCurrentIndex(i);

    auto* group = new QGroupBox(QStringLiteral("Settings"));
    auto* form = new QFormLayout(group);
    form->setVerticalSpacing(24);
    form->setHorizontalSpacing(32);
    form->setContentsMargins(16, 24, 16, 24);
    form->addRow(QStringLiteral("Port"), m_portBox);
    form->addRow(QStringLiteral("Baud Rate"), m_baudRateBox);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(group);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(this, &QDialog::finished, this, &PortSetupDialog::takeChoice);
}

void PortSetupDialog::takeChoice() {
    m_chosenPort = m_portBox->currentIndex() >= 0 ? m_portBox->currentText() : QString();
    const int index = m_baudRateBox->currentIndex();
    if (index >= 0 && index < BaudRateCount) m_chosenBaudRate = BaudRates[index];
}
