#include "PortSetupDialog.h"
#include "Fonts.h"

#include "PortList.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

namespace {

// baudRateBox's items, index for index.
constexpr int BaudRates[] = {1200, 2400, 4800, 9600};
constexpr int BaudRateCount = 4;

} // namespace

PortSetupDialog::PortSetupDialog(QWidget* parent, const QString& port, int baudRate)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_chosenPort(port), m_chosenBaudRate(baudRate) {
    setWindowTitle(QStringLiteral("Communication Setup"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/setup.xpm")));
    setFont(designFont("MS Sans Serif", 11));
    setFixedSize(286, 196);
    move(364, 226);

    GroupBox1 = new QGroupBox(QStringLiteral("Settings"), this);
    GroupBox1->setFont(designFont("MS Sans Serif", 13));
    GroupBox1->setGeometry(20, 23, 245, 153);
    Label1 = new QLabel(QStringLiteral("Port"), GroupBox1);
    Label1->move(16, 45);
    portBox = new QComboBox(GroupBox1);
    portBox->setGeometry(95, 40, 129, portBox->sizeHint().height());
    Label2 = new QLabel(QStringLiteral("Baud Rate"), GroupBox1);
    Label2->move(16, 103);
    baudRateBox = new QComboBox(GroupBox1);
    baudRateBox->setGeometry(95, 99, 129, baudRateBox->sizeHint().height());
    for (int rate : BaudRates)
        baudRateBox->addItem(QString::number(rate));

    connect(this, &QDialog::finished, this, [this] { FormClose(this); });
    FormCreate(this);
}

void PortSetupDialog::FormCreate(QObject*) {
    portBox->addItems(serialPortNames());
    portBox->setCurrentIndex(-1);
    for (int i = 0; i < portBox->count(); ++i)
        if (samePort(portBox->itemText(i), m_chosenPort)) portBox->setCurrentIndex(i);
    baudRateBox->setCurrentIndex(-1);
    for (int i = 0; i < BaudRateCount; ++i)
        if (BaudRates[i] == m_chosenBaudRate) baudRateBox->setCurrentIndex(i);
}

void PortSetupDialog::FormClose(QObject*) {
    m_chosenPort = portBox->currentIndex() >= 0 ? portBox->currentText() : QString();
    const int index = baudRateBox->currentIndex();
    if (index >= 0 && index < BaudRateCount) m_chosenBaudRate = BaudRates[index];
}
