// SPDX-License-Identifier: GPL-3.0-or-later
#include "SingleInstance.h"

#include <QDir>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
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
    const QByteArray root = qgetenv("VOXANELLO_TEST_ROOT");
    QByteArray home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        home = root + found->pw_dir;
    return Places{root + "/run/user/" + QByteArray::number(getuid()), root + "/tmp", home};
}

QStringList SingleInstance::lockFolders(const Places& places, QString* why) {
    QStringList refused, folders;
    auto take = [&](const QByteArray& folder) {
        if (privateFolder(folder)) {
            folders << QFile::decodeName(folder);
            return true;
        }
        if (!folder.isEmpty())
            refused << QFile::decodeName(folder);
        return false;
    };
    // The session's runtime folder, where there is one.
    if (exists(places.userRuntimeDir))
        take(places.userRuntimeDir);
    // Folders of our own, made now when missing. One made first by another
    // user, or a link in its place, is not used.
    const QByteArray uid = QByteArray::number(getuid());
    if (!places.tempDir.isEmpty()) {
        const QByteArray temp = places.tempDir + "/voxanello-" + uid;
        mkdir(temp.constData(), 0700);
        take(temp);
    }
    if (folders.isEmpty() && !places.homeDir.isEmpty()) {
        mkdir((places.homeDir + "/.cache").constData(), 0700);
        const QByteArray cache = places.homeDir + "/.cache/voxanello";
        mkdir(cache.constData(), 0700);
        take(cache);
    }
    if (folders.isEmpty() && why) {
        *why = QStringLiteral(
                   "Voxanello cannot make sure that only one copy of it runs: none of these "
                   "folders is private to this user:\n%1")
                   .arg(refused.join(QLatin1Char('\n')));
    }
    return folders;
}

SingleInstance::SingleInstance(const QString& name, const Places& places) {
    const QStringList folders = lockFolders(places, &failure_);
    for (const QString& folder : folders) {
        const QString path = folder + QLatin1Char('/') + name;
        if (path_.isEmpty())
            path_ = path;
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
                           .arg(path, qt_error_string(dir < 0 ? EPERM : openError));
            break;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Held: another copy runs (what it holds elsewhere does not matter).
            if (errno != EWOULDBLOCK) {
                failure_ = QStringLiteral("Voxanello cannot take its single-instance lock %1: %2")
                               .arg(path, qt_error_string(errno));
            }
            close(fd);
            break;
        }
        fds_.push_back(fd);
    }
    // All of them or none.
    if (fds_.size() != size_t(folders.size())) {
        for (const int fd : fds_)
            close(fd);
        fds_.clear();
    }
}

SingleInstance::~SingleInstance() {
    // Left in place: the lock goes with the descriptor, the file may stay.
    for (const int fd : fds_)
        close(fd);
}
