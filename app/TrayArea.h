// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPoint>

class QSystemTrayIcon;
class QTimer;

// The desktop's notification area, where the tray icon lives. The icon is
// put there and taken out through it, so that tests can play a desktop
// without one, one that refuses the icon, or one whose area goes away.
class TrayArea : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the desktop has a notification area now.
    virtual bool available() const = 0;
    // Puts the icon in the area; false when the area refuses it or there is none.
    virtual bool add(QSystemTrayIcon& icon) = 0;
    // Takes the icon out of the area; false when the area would not let go of it.
    virtual bool remove(QSystemTrayIcon& icon) = 0;

signals:
    // The area came or went (a panel that started, crashed or restarted).
    void changed();
    // The icon was double-clicked, with any mouse button.
    void doubleClicked();
};

// The real one: an XEmbed tray or a StatusNotifierItem host, whichever Qt finds.
class QtTrayArea final : public TrayArea {
    Q_OBJECT
public:
    explicit QtTrayArea(QObject* parent = nullptr);

    bool available() const override;
    bool add(QSystemTrayIcon& icon) override;
    bool remove(QSystemTrayIcon& icon) override;

protected:
    // The icon's own mouse events, on an X11 tray: Qt reports a double click
    // only of the left button, and opens the menu as the right one is
    // pressed, so that a second right click could never reach the icon.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSystemTrayIcon* icon_ = nullptr;
    // The menu waits for a double click's time after the right button is
    // released: a second click in that time makes it a double click.
    QTimer* menu_ = nullptr;
    QPoint menuAt_;
    bool releaseOfDoubleClick_ = false;
};
