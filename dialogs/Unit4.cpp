// SPDX-License-Identifier: GPL-3.0-or-later
#include "Unit4.h"

#include <QApplication>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>

#include "Guard.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit5.h"

TFrmScegli* FrmScegli = nullptr;

TFrmScegli::TFrmScegli(MessageBoxes& boxes, QWidget* parent) : QDialog(parent), boxes_(boxes) {
    // A top-most window of its own, also while the main window is in the tray.
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setWindowTitle(QStringLiteral("Voxanello"));
    setFixedSize(284, 91);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));

    // The glyphs come from the icon theme, which is slow to search: they are
    // looked up when the question is first shown, not at start-up.
    BitBtn1 = new QPushButton(QStringLiteral("&Sì"), this);
    BitBtn1->setGeometry(200, 8, 75, 25);
    BitBtn1->setDefault(true);  // Enter
    BitBtn2 = new QPushButton(QStringLiteral("&No"), this);
    BitBtn2->setGeometry(200, 40, 75, 25);
    Panel1 = new QFrame(this);
    Panel1->setGeometry(8, 8, 185, 73);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Label1 = new QLabel(QStringLiteral("Si vuole abbandonare Voxanello?"), Panel1);
    Label1->setGeometry(16, 16, 156, 41);
    Label1->setWordWrap(true);
    Label1->setFont(QFont(QStringLiteral("Arial"), 12));
    setTabOrder(BitBtn1, BitBtn2);

    connect(BitBtn1, &QPushButton::clicked, this,
            GuardedSlot(boxes_, this, &TFrmScegli::BitBtn1Click));
    connect(BitBtn2, &QPushButton::clicked, this,
            GuardedSlot(boxes_, this, &TFrmScegli::BitBtn2Click));
    // Esc and the close box reject the question: FAnswer stays 0.
}

void TFrmScegli::FormShow() {
    FAnswer = 0;
}

void TFrmScegli::BitBtn1Click() {
    FAnswer = kYes;
    accept();
}

void TFrmScegli::BitBtn2Click() {
    reject();
}

void TFrmScegli::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    if (BitBtn1->icon().isNull()) {
        BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogYesButton));
        BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogNoButton));
    }
    Guarded(boxes_, [this] { FormShow(); });
    BitBtn1->setFocus();
}

void TFrmScegli::ShowModal() {
    QList<QPointer<QWidget>> disabled;
    for (QWidget* w : {static_cast<QWidget*>(Form1), static_cast<QWidget*>(Form2),
                       static_cast<QWidget*>(Form5)}) {
        if (w && w->isVisible() && w->isEnabled()) {
            w->setEnabled(false);
            disabled << w;
        }
    }
    // Centred on the screen each time it is shown.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QEventLoop loop;
    const auto done = connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    show();
    raise();
    activateWindow();
    loop.exec(QEventLoop::DialogExec);
    disconnect(done);
    // Also when the loop ended for another reason (the program is ending).
    hide();
    for (const QPointer<QWidget>& w : disabled) {
        if (w)
            w->setEnabled(true);
    }
}
