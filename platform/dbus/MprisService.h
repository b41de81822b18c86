// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QString>

#include "DesktopControl.h"

// The program as a media player on the session bus (MPRIS): desktop panels
// show it and send it their media keys, playerctl drives it, and the
// program's own command line reaches a running copy through it.
class MprisService final : public DesktopControl {
    Q_OBJECT
public:
    // The well-known name and object the player is found by.
    static const char* const kServiceName;
    static const char* const kObjectPath;
    // The program's own commands, beside the player's.
    static const char* const kControlInterface;

    explicit MprisService(QString desktopEntry, QDBusConnection bus = QDBusConnection::sessionBus(),
                          QObject* parent = nullptr);
    ~MprisService() override;

    // Serves the player on the session bus. False, with the reason in
    // `why`, where there is no bus or the name is taken.
    bool start(QString* why);

    // Properties read by the adaptors.
    QString desktopEntry() const { return desktopEntry_; }

protected:
    void changed(const PlayerState& before) override;

private:
    QString desktopEntry_;
    QDBusConnection bus_;
    bool serving_ = false;
};

// What became of a command sent to a running copy.
enum class RemoteResult { Done, NotRunning, NoBus, Failed };

// Sends one of the program's own commands (a method of kControlInterface)
// to the copy running in this session; `why` says what went wrong.
RemoteResult SendRemoteCommand(const QString& method, QString* why);
