/*
 * Shows one serial line's settings in five combo boxes and turns what they hold back into a
 * PortSettings when the dialog finishes. The constructor fills the boxes from the given line and
 * keeps a copy in m_chosen. takeChoice then runs from QDialog::finished, overwrites the port in
 * that copy, and passes the rate and format texts through LineSettings::takeKey. Texts it turns
 * down are gathered in m_refused and shown to the user. Until the dialog has finished, chosen()
 * returns the line as given and refused() is empty.
 */
#include "forms/PortSetupDialog.h"

#include "capture/LineSettings.h"
#include "forms/UserDialogs.h"
#include "serial/PortList.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

namespace {

// Offered first, as they always were; any other rate may be typed.
constexpr int BaudRates[] = {1200, 2400, 4800, 9600};

// A current value that is not among the items gives findText's -1, which leaves the box blank
// rather than on its first item. takeChoice skips blank boxes, so a value the box cannot show
// outlives the dialog unless the user picks another. The box has no parent until the form takes it
// in.
QComboBox* choiceBox(const char* name, const QStringList& items, const QString& current) {
    auto* box = new QComboBox;
    box->setObjectName(QLatin1String(name));
    box->addItems(items);
    box->setCurrentIndex(box->findText(current));
    return box;
}

} // namespace

PortSetupDialog::PortSetupDialog(QWidget* parent, const PortSettings& line)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_portBox(new QComboBox), m_baudRateBox(new QComboBox),
      m_dataBitsBox(choiceBox("dataBitsBox", {"5", "6", "7", "8"}, QString::number(line.dataBits))),
      m_parityBox(choiceBox("parityBox", {"None", "Odd", "Even", "Mark", "Space"},
                            parityName(line.parity))),
      m_stopBitsBox(choiceBox("stopBitsBox", {"1", "1.5", "2"}, stopBitsName(line.stopBits))),
      m_chosen(line) {
    setWindowTitle(QStringLiteral("Communication Setup"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/setup.xpm")));
    const QString port = line.port;

    m_portBox->setObjectName(QStringLiteral("portBox"));
    m_baudRateBox->setObjectName(QStringLiteral("baudRateBox"));
    for (QComboBox* box : {m_portBox, m_baudRateBox})
        box->setMinimumContentsLength(16);

    // Typed device paths are welcome (/dev/serial/by-id/..., a virtual line), and the port in
    // use stays offered even when the system does not list it.
    m_portBox->setEditable(true);
    // Without NoInsert, Return would add the typed text as an item with no user data, and
    // takeChoice would then find that item and read an empty port name from it.
    m_portBox->setInsertPolicy(QComboBox::NoInsert);
    bool listed = false;
    for (const PortEntry& entry : serialPorts()) {
        const QString text = entry.description.isEmpty()
                                 ? entry.name
                                 : entry.name + QStringLiteral("  ") + entry.description;
        // The shown text may carry a description, so the plain name travels as the item's data,
        // where takeChoice reads it back.
        m_portBox->addItem(text, entry.name);
        // The first match wins; later entries that samePort also accepts do not move the
        // selection.
        if (!listed && samePort(entry.name, port)) {
            m_portBox->setCurrentIndex(m_portBox->count() - 1);
            listed = true;
        }
    }
    if (!listed && !port.isEmpty()) {
        m_portBox->addItem(port, port);
        m_portBox->setCurrentIndex(m_portBox->count() - 1);
    }
    // A combo box selects its first item by itself when items are added. Clearing the index keeps
    // a line without a port from ending up with the first port listed.
    if (port.isEmpty()) m_portBox->setCurrentIndex(-1);
    m_baudRateBox->setEditable(true);
    m_baudRateBox->setInsertPolicy(QComboBox::NoInsert);
    for (int rate : BaudRates)
        m_baudRateBox->addItem(QString::number(rate));
    // Adding the rates has put the first one, 1200, in the edit field. Setting the text afterwards
    // shows the line's own rate even when it is not listed, such as 19200.
    m_baudRateBox->setEditText(QString::number(line.baudRate));

    auto* group = new QGroupBox(QStringLiteral("Settings"));
    auto* form = new QFormLayout(group);
    form->setVerticalSpacing(24);
    form->setHorizontalSpacing(32);
    form->setContentsMargins(16, 24, 16, 24);
    form->addRow(QStringLiteral("Port"), m_portBox);
    form->addRow(QStringLiteral("Baud Rate"), m_baudRateBox);
    form->addRow(QStringLiteral("Data Bits"), m_dataBitsBox);
    form->addRow(QStringLiteral("Parity"), m_parityBox);
    form->addRow(QStringLiteral("Stop Bits"), m_stopBitsBox);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(group);
    // Holds the dialog at its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // finished comes for every result code, so closing by the title bar or Escape takes the choice
    // as well.
    connect(this, &QDialog::finished, this, &PortSetupDialog::takeChoice);
}

void PortSetupDialog::takeChoice() {
    const QString text = m_portBox->currentText().trimmed();
    // An entry stores its plain name, also when typing completed to it; anything else is
    // what the user typed.
    const int index = m_portBox->findText(text);
    // With an entry "ttyS0  Modem", the text "ttyS0  Modem" is found and gives "ttyS0". A typed
    // "ttyS0" alone matches no such entry and is stored as it stands.
    m_chosen.port = index >= 0 ? m_portBox->itemData(index).toString() : text;
    // Through the settings' own table, so that the dialog takes what the file takes.
    LineSettings s;
    // Starting from m_chosen means a box skipped below keeps the value the dialog was given.
    s.line = m_chosen;
    struct Box {
        const char* key;
        const char* label;
        QComboBox* box;
    };
    // The port is not in this table: it was stored above without a check by takeKey.
    const Box boxes[] = {{"ComPort1/BaudRate", "Baud Rate", m_baudRateBox},
                         {"ComPort1/DataBits", "Data Bits", m_dataBitsBox},
                         {"ComPort1/Parity", "Parity", m_parityBox},
                         {"ComPort1/StopBits", "Stop Bits", m_stopBitsBox}};
    QStringList refused;
    for (const Box& b : boxes) {
        const QString chosen = b.box->currentText();
        QString takes;
        // A blank box counts as no choice, not as a refusal. For a refused text, takes supplies
        // the middle of the message: a typed rate "abc" reads "Baud Rate takes ..., not “abc”."
        if (!chosen.isEmpty() && !s.takeKey(QLatin1String(b.key), chosen, &takes))
            refused << QStringLiteral("%1 takes %2, not \u201c%3\u201d.")
                           .arg(QLatin1String(b.label), takes, chosen);
    }
    m_chosen = s.line;
    m_refused = refused.isEmpty()
                    ? QString()
                    : QStringLiteral("Kept as it was: ") + refused.join(QLatin1Char(' '));
    // The dialog is already hidden when finished is emitted, so the message belongs to its parent.
    if (!m_refused.isEmpty())
        userDialogs().message(parentWidget(), m_refused, windowTitle(), QMessageBox::Warning,
                              QMessageBox::Ok);
}
