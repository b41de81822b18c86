// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The program's single-instance lock: a lock file of the given name in the
// user's private runtime folder. The system releases it when the process ends,
// however it ends, so a crash never leaves the program unable to start.
class SingleInstance {
public:
    // The folders the lock may live in, first choice first. The lock must be
    // the same for one user however the program was started (from the
    // session, a terminal, a job without the session's variables), so the
    // user's runtime folder is used whether or not XDG_RUNTIME_DIR names it.
    struct Places {
        QByteArray runtimeDir;      // XDG_RUNTIME_DIR; empty when unset
        QByteArray userRuntimeDir;  // /run/user/<uid>
        QByteArray tempDir;         // the system's temporary folder
        QByteArray homeDir;         // the user's home
        static Places ofThisProcess();
    };

    explicit SingleInstance(const QString& name, const Places& places = Places::ofThisProcess());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another process holds the lock or it cannot be had.
    bool acquired() const { return fd_ >= 0; }
    // Why no lock could be had at all, in words for the user; empty when it
    // was acquired or another copy holds it.
    QString failure() const { return failure_; }
    QString path() const { return path_; }

    // The first folder of `places` that is a real folder (not a link) of this
    // user's, closed to everyone else: XDG_RUNTIME_DIR, then /run/user/<uid>;
    // only when neither is there, voxanello-<uid> in the temporary folder,
    // then .cache/voxanello in the home, each made (mode 0700) when missing.
    // A folder another user made, or made a link, is passed over. Empty when
    // none will do; `why` then names the folders refused.
    static QString runtimeFolder(const Places& places = Places::ofThisProcess(),
                                 QString* why = nullptr);

private:
    QString path_;
    QString failure_;
    int fd_ = -1;
};
