// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>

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

    // A command come from the bus. It is handed on from the event loop, a
    // few at a time, so that however many come the window keeps answering;
    // `caller`, when given, is answered once it has been carried out or
    // refused.
    void take(DesktopCommand command, const QDBusMessage* caller = nullptr);

    // The error a refused command of the program's own is answered with.
    static const char* const kNotAvailableError;

protected:
    void changed(const PlayerState& before) override;

private:
    // Commands handed on in one turn of the event loop, and the most that
    // may wait: more than that and a caller is told the program is busy.
    static constexpr int kPerTurn = 4;
    static constexpr std::size_t kMostWaiting = 1024;

    // Equal commands that came in a row wait as one.
    struct Waiting {
        DesktopCommand command;
        long long count = 1;
        QList<QDBusMessage> callers;
    };
    void handOn();

    QString desktopEntry_;
    QDBusConnection bus_;
    bool serving_ = false;
    std::deque<Waiting> waiting_;
    QTimer handing_;
};

// What became of a command sent to a running copy.
enum class RemoteResult { Done, NotRunning, NoBus, NoAnswer, Refused, Failed };

// Sends one of the program's own commands (a method of kControlInterface)
// to the copy running in this session, waiting at most `timeoutMs` for its
// answer; `why` says what went wrong. `connected` runs once the session bus
// has been reached.
RemoteResult SendRemoteCommand(const QString& method, QString* why, int timeoutMs = 1500,
                               const std::function<void()>& connected = {});
