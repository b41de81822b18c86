// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// The program's single-instance lock: a lock file of the given name in
// folders private to the user. The system releases it when the process ends,
// however it ends, so a crash never leaves the program unable to start.
//
// The folders follow from the user's id alone, never from the environment
// (XDG_RUNTIME_DIR, TMPDIR, HOME), so that every copy of one user finds the
// same lock however it was started: from the session, a terminal, a job
// without the session's variables or with other ones.
class SingleInstance {
public:
    // Where the lock may live.
    struct Places {
        QByteArray userRuntimeDir;  // /run/user/<uid>, the session's runtime folder
        QByteArray tempDir;         // /tmp
        QByteArray homeDir;         // the home the user database gives
        // The places of this process's user. The tests' own desktops give
        // them a root of their own in VOXANELLO_TEST_ROOT (the places are
        // then looked for under it), so that test runs side by side, all of
        // one user, do not meet; nothing else reads it.
        static Places ofThisProcess();
    };

    explicit SingleInstance(const QString& name, const Places& places = Places::ofThisProcess());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another process holds the lock or it cannot be had.
    bool acquired() const { return !fds_.empty(); }
    // Why no lock could be had at all, in words for the user; empty when it
    // was acquired or another copy holds it.
    QString failure() const { return failure_; }
    // The first of the lock files.
    QString path() const { return path_; }

    // The folders the lock is taken in, each a real folder (not a link) of
    // this user's, closed to everyone else: /run/user/<uid> where it is,
    // and voxanello-<uid> in the temporary folder, made (mode 0700) when
    // missing; both, because the session's folder may come or go while a
    // copy runs (a copy started before the user logged in). Only when
    // neither will do, .cache/voxanello in the home. A folder another user
    // made, or made a link, is passed over. Empty when none will do; `why`
    // then names the folders refused.
    static QStringList lockFolders(const Places& places = Places::ofThisProcess(),
                                   QString* why = nullptr);

private:
    QString path_;
    QString failure_;
    std::vector<int> fds_;
};
