#include "TrayArea.h"

#include <QGuiApplication>
#include <QSystemTrayIcon>

QtTrayArea::QtTrayArea(QObject* parent) : TrayArea(parent) {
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
    icon.show();
    return true;
}

bool QtTrayArea::remove(QSystemTrayIcon& icon) {
    icon.hide();
    return true;
}
