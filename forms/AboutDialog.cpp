#include "AboutDialog.h"
#include "Fonts.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace {

QLabel* text(QWidget* parent, const QString& text, int x, int y, const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->move(x, y);
    label->adjustSize();
    return label;
}

} // namespace

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setWindowTitle(QStringLiteral("About NIVREC"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/nivrec.xpm")));
    setFont(designFont("MS Sans Serif", 11));
    setFixedSize(297, 220);

    Panel1 = new QFrame(this);
    Panel1->setGeometry(20, 20, 257, 139);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(2);

    Image1 = new QLabel(Panel1);
    Image1->setPixmap(QPixmap(QStringLiteral(":/icons/nivrec.xpm")));
    Image1->move(17, 19);
    Image1->adjustSize();

    ProductName = text(Panel1, QStringLiteral("NIVREC"), 77, 21, designFont("Arial", 29, true));
    Version = text(Panel1, QStringLiteral("Version 1.0"), 79, 53, designFont("MS Sans Serif", 16));
    Label1 = text(Panel1, QString(), 22, 82, font());
    Label2 = text(Panel1, QString(), 92, 103, font());

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setGeometry(111, 176, 75, 25);
    OKButton->setFont(designFont("MS Sans Serif", 16));
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormCreate(this);
}

void AboutDialog::FormCreate(QObject*) {
    Label1->setText(QStringLiteral("Copyright (C) the Nivrec developers"));
    Label1->adjustSize();
    Label2->setText(QStringLiteral("2026"));
    Label2->adjustSize();
}
