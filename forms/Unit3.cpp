/*
 * Offers the serial ports found and four baud rates in a fixed-size dialog, and hands back what is
 * selected when it finishes. The same two fields carry the caller's values in and the selection
 * out, so the Chosen getters give the old values until the finished signal has run FormClose.
 */
#include "Unit3.h"
#include "Fonts.h"

#include "PortList.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

namespace {

// ComboBox2's items, index for index.
constexpr int BaudRates[] = {1200, 2400, 4800, 9600};
// Must equal the number of entries in BaudRates, since it bounds both the search in FormCreate and
// the index check in FormClose.
constexpr int BaudRateCount = 4;

} // namespace

TForm3::TForm3(QWidget* parent, const QString& port, int baudRate)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      FChosenPort(port), FChosenBaudRate(baudRate) {
    setWindowTitle(QStringLiteral("Communication Setup"));
    setWindowIcon(QIcon(QStringLiteral(":/pictures/5.xpm")));
    setFont(DesignFont("MS Sans Serif", 11));
    setFixedSize(286, 196);
    move(364, 226);

    GroupBox1 = new QGroupBox(QStringLiteral("Settings"), this);
    GroupBox1->setFont(DesignFont("MS Sans Serif", 13));
    GroupBox1->setGeometry(20, 23, 245, 153);
    Label1 = new QLabel(QStringLiteral("Port"), GroupBox1);
    Label1->move(16, 45);
    ComboBox1 = new QComboBox(GroupBox1);
    ComboBox1->setGeometry(95, 40, 129, ComboBox1->sizeHint().height());
    Label2 = new QLabel(QStringLiteral("Baud Rate"), GroupBox1);
    Label2->move(16, 103);
    ComboBox2 = new QComboBox(GroupBox1);
    ComboBox2->setGeometry(95, 99, 129, ComboBox2->sizeHint().height());
    for (int rate : BaudRates)
        ComboBox2->addItem(QString::number(rate));

    // QDialog emits finished for accept, reject and the close button alike, so one handler covers
    // them.
    connect(this, &QDialog::finished, this, [this] { FormClose(this); });
    FormCreate(this);
}

void TForm3::FormCreate(QObject*) {
    ComboBox1->addItems(SerialPortNames());
    // Adding items to an empty combo box selects the first; clearing that keeps an unlisted port
    // from turning into another one.
    ComboBox1->setCurrentIndex(-1);
    for (int i = 0; i < ComboBox1->count(); ++i)
        if (SamePort(ComboBox1->itemText(i), FChosenPort)) ComboBox1->setCurrentIndex(i);
    ComboBox2->setCurrentIndex(-1);
    for (int i = 0; i < BaudRateCount; ++i)
        if (BaudRates[i] == FChosenBaudRate) ComboBox2->setCurrentIndex(i);
}

void TForm3::FormClose(QObject*) {
    FChosenPort = ComboBox1->currentIndex() >= 0 ? ComboBox1->currentText() : QString();
    const int index = ComboBox2->currentIndex();
    // With a given rate of 19200 nothing is selected, the index is -1 and 19200 stays; index 3
    // gives 9600.
    if (index >= 0 && index < BaudRateCount) FChosenBaudRate = BaudRates[index];
}
