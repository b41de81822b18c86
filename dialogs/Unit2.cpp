// SPDX-License-Identifier: GPL-3.0-or-later
#include "Unit2.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSvgRenderer>

#include "Guard.h"

TForm2* Form2 = nullptr;

namespace {

constexpr QSize kPicture(210, 145);

QPixmap CreditsPicture() {
    QPixmap picture(kPicture);
    picture.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/info.svg"));
    QPainter painter(&picture);
    renderer.render(&painter);
    return picture;
}

}  // namespace

TForm2::TForm2(MessageBoxes& boxes, QWidget* parent) : QDialog(parent), boxes_(boxes) {
    // A small top-most window of its own, shown also while the main window
    // is in the tray.
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setWindowTitle(QStringLiteral("Info"));
    setFixedSize(219, 156);
    Panel1 = new QFrame(this);
    Panel1->setGeometry(4, 5, 210, 145);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Image1 = new QLabel(Panel1);
    Image1->setGeometry(1, 1, 208, 143);
    // At its natural size from the top-left corner: neither stretched nor centred.
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->installEventFilter(this);
}

void TForm2::ShowInFront() {
    // Drawn when first asked for: nobody waits for it at start-up.
    if (Image1->pixmap().isNull())
        Image1->setPixmap(CreditsPicture());
    if (!isVisible()) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
        show();
    }
    raise();
    activateWindow();
}

void TForm2::Image1Click() {
    close();
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Image1 && event->type() == QEvent::MouseButtonRelease) {
        Guarded(boxes_, [this] { Image1Click(); });
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
