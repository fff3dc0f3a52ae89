#include "forms/PortSetupDialog.h"

#include "serial/PortList.h"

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
        box->setMinimumContentsLength(16);

    // Typed device paths are welcome (/dev/serial/by-id/..., a virtual line), and the port in
    // use stays offered even when the system does not list it.
    m_portBox->setEditable(true);
    m_portBox->setInsertPolicy(QComboBox::NoInsert);
    bool listed = false;
    for (const PortEntry& entry : serialPorts()) {
        const QString text = entry.description.isEmpty()
                                 ? entry.name
                                 : entry.name + QStringLiteral("  ") + entry.description;
        m_portBox->addItem(text, entry.name);
        if (!listed && samePort(entry.name, port)) {
            m_portBox->setCurrentIndex(m_portBox->count() - 1);
            listed = true;
        }
    }
    if (!listed && !port.isEmpty()) {
        m_portBox->addItem(port, port);
        m_portBox->setCurrentIndex(m_portBox->count() - 1);
    }
    if (port.isEmpty()) m_portBox->setCurrentIndex(-1);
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
    const QString text = m_portBox->currentText().trimmed();
    // An entry stores its plain name, also when typing completed to it; anything else is
    // what the user typed.
    const int index = m_portBox->findText(text);
    m_chosenPort = index >= 0 ? m_portBox->itemData(index).toString() : text;
    const int rate = m_baudRateBox->currentIndex();
    if (rate >= 0 && rate < BaudRateCount) m_chosenBaudRate = BaudRates[rate];
}
