// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrayArea.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QTimer>

QtTrayArea::QtTrayArea(QObject* parent) : TrayArea(parent) {
    menu_ = new QTimer(this);
    menu_->setSingleShot(true);
    menu_->setInterval(QApplication::doubleClickInterval());
    connect(menu_, &QTimer::timeout, this, [this] {
        if (icon_ && icon_->isVisible() && icon_->contextMenu())
            icon_->contextMenu()->popup(menuAt_);
    });
    // The icon's window is Qt's own, made anew whenever the area changes:
    // its events are seen on their way to it.
    qApp->installEventFilter(this);
    // On X11 the platform announces when the tray's window comes or goes
    // (Qt's own icon follows the same signal). It has no public class, but it
    // is a plain QObject: only its signal is used, by name.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto* native = reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface()))
            connect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), this, SIGNAL(changed()));
    }
}

bool QtTrayArea::available() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool QtTrayArea::add(QSystemTrayIcon& icon) {
    // Without an area Qt still says the icon is visible; nobody would see it.
    if (!available())
        return false;
    icon_ = &icon;
    icon.show();
    return true;
}

bool QtTrayArea::remove(QSystemTrayIcon& icon) {
    menu_->stop();
    icon.hide();
    return true;
}

bool QtTrayArea::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
        return false;
    // Qt's X11 tray icon is a widget of this class; other trays report
    // through the icon's activated signal alone.
    if (!watched->isWidgetType() || !watched->inherits("QSystemTrayIconSys"))
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseButtonDblClick) {
        menu_->stop();
        releaseOfDoubleClick_ = true;
        emit doubleClicked();
        return true;
    }
    if (type == QEvent::MouseButtonRelease && releaseOfDoubleClick_) {
        releaseOfDoubleClick_ = false;
        return true;
    }
    if (mouse->button() != Qt::RightButton)
        return false;
    // The menu opens as the right button is released, once it is clear that
    // no second click follows.
    if (type == QEvent::MouseButtonRelease) {
        menuAt_ = mouse->globalPosition().toPoint();
        menu_->start();
    }
    return true;
}
