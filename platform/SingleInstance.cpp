// SPDX-License-Identifier: GPL-3.0-or-later
#include "SingleInstance.h"

#include <QDir>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder we may trust: a real directory (not a link), ours, and closed to
// others. Returns it open, or -1.
int openPrivateFolder(const QByteArray& path) {
    if (path.isEmpty())
        return -1;
    const int fd = open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 0077) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool privateFolder(const QByteArray& path) {
    const int fd = openPrivateFolder(path);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool exists(const QByteArray& path) {
    struct stat st {};
    return !path.isEmpty() && lstat(path.constData(), &st) == 0;
}

}  // namespace

SingleInstance::Places SingleInstance::Places::ofThisProcess() {
    const QByteArray uid = QByteArray::number(getuid());
    return Places{qgetenv("XDG_RUNTIME_DIR"), "/run/user/" + uid,
                  QFile::encodeName(QDir::tempPath()), QFile::encodeName(QDir::homePath())};
}

QString SingleInstance::runtimeFolder(const Places& places, QString* why) {
    QStringList refused;
    auto take = [&](const QByteArray& folder) {
        if (privateFolder(folder))
            return true;
        if (!folder.isEmpty())
            refused << QFile::decodeName(folder);
        return false;
    };
    if (take(places.runtimeDir))
        return QFile::decodeName(places.runtimeDir);
    // The session's runtime folder, also when the variable did not come along.
    if (exists(places.userRuntimeDir) && take(places.userRuntimeDir))
        return QFile::decodeName(places.userRuntimeDir);
    // Folders of our own, made now when missing. One made first by another
    // user, or a link in its place, is not used.
    const QByteArray uid = QByteArray::number(getuid());
    QList<QByteArray> ours;
    if (!places.tempDir.isEmpty())
        ours << places.tempDir + "/voxanello-" + uid;
    if (!places.homeDir.isEmpty()) {
        mkdir((places.homeDir + "/.cache").constData(), 0700);
        ours << places.homeDir + "/.cache/voxanello";
    }
    for (const QByteArray& folder : ours) {
        mkdir(folder.constData(), 0700);
        if (take(folder))
            return QFile::decodeName(folder);
    }
    if (why) {
        *why = QStringLiteral(
                   "Voxanello cannot make sure that only one copy of it runs: none of these "
                   "folders is private to this user:\n%1")
                   .arg(refused.join(QLatin1Char('\n')));
    }
    return {};
}

SingleInstance::SingleInstance(const QString& name, const Places& places) {
    const QString folder = runtimeFolder(places, &failure_);
    if (folder.isEmpty())
        return;
    path_ = folder + QLatin1Char('/') + name;
    // The lock file is made inside the folder that was checked, not at a
    // path that could be swapped since.
    const int dir = openPrivateFolder(QFile::encodeName(folder));
    const int fd = dir < 0 ? -1
                           : openat(dir, QFile::encodeName(name).constData(),
                                    O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    const int openError = errno;
    if (dir >= 0)
        close(dir);
    if (fd < 0) {
        failure_ = QStringLiteral("Voxanello cannot make its single-instance lock %1: %2")
                       .arg(path_, qt_error_string(dir < 0 ? EPERM : openError));
        return;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            failure_ = QStringLiteral("Voxanello cannot take its single-instance lock %1: %2")
                           .arg(path_, qt_error_string(errno));
        }
        close(fd);
        return;
    }
    fd_ = fd;
}

SingleInstance::~SingleInstance() {
    // Left in place: the lock goes with the descriptor, the file may stay.
    if (fd_ >= 0)
        close(fd_);
}
