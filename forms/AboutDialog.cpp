/*
 * Builds the whole box in its constructor: a raised panel with the picture and the texts in a
 * grid, and below it an OK button that accepts the dialog. The label helper makes each text with
 * its object name and font, and the layouts then take over placing and ownership.
 */
#include "forms/AboutDialog.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The label comes back without a parent; the caller must put it in a layout or it has no owner.
// The scale applies to the font the label already has, so 2.2 turns 9 points into 19.8.
QLabel* label(const char* name, const QString& text, qreal scale = 1.0, bool bold = false) {
    auto* l = new QLabel(text);
    l->setObjectName(QLatin1String(name));
    if (scale != 1.0 || bold) {
        QFont f = l->font();
        f.setPointSizeF(f.pointSizeF() * scale);
        f.setBold(bold);
        l->setFont(f);
    }
    return l;
}

} // namespace

AboutDialog::AboutDialog(QWidget* parent, const QString& settingsFolder)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setWindowTitle(QStringLiteral("About NIVREC"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/nivrec.xpm")));

    auto* panel = new QFrame;
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(2);
    auto* image = new QLabel;
    image->setPixmap(QPixmap(QStringLiteral(":/icons/nivrec.xpm")));
    image->setAlignment(Qt::AlignTop);

    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(24);
    grid->setColumnStretch(1, 1); // the picture keeps its own width
    // The picture spans the rows of name and version; the texts below span both columns.
    grid->addWidget(image, 0, 0, 2, 1);
    grid->addWidget(label("productLabel", QStringLiteral("NIVREC"), 2.2, true), 0, 1,
                    Qt::AlignLeft);
    grid->addWidget(label("versionLabel", QStringLiteral("Version 1.0"), 1.2), 1, 1, Qt::AlignLeft);
    grid->addWidget(label("noticeLabel", QStringLiteral("Copyright (C) the Nivrec developers")), 2,
                    0, 1, 2);
    grid->addWidget(label("yearsLabel", QStringLiteral("2026")), 3, 0, 1, 2, Qt::AlignHCenter);
    QLabel* settings =
        label("settingsLabel", QStringLiteral("Settings are kept in %1").arg(settingsFolder));
    // Lets the user select the path and copy it.
    settings->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(settings, 4, 0, 1, 2);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    buttons->setCenterButtons(true);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setText(QStringLiteral("OK"));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(16);
    layout->addWidget(panel);
    layout->addWidget(buttons);
    // Holds the dialog at the size its contents ask for, so a long settings path makes the box
    // wider.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
