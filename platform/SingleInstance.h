#pragma once

#include <QString>

// The program's single-instance lock: a lock file of the given name in the
// user's private runtime folder. The system releases it when the process ends,
// however it ends, so a crash never leaves the program unable to start.
class SingleInstance {
public:
    explicit SingleInstance(const QString& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another process holds the lock or it cannot be created.
    bool acquired() const { return fd_ >= 0; }
    QString path() const { return path_; }

    // XDG_RUNTIME_DIR when it is set and private; otherwise a folder of our
    // own, mode 0700, in the system's temporary folder. Never a shared path.
    static QString runtimeFolder();

private:
    QString path_;
    int fd_ = -1;
};
