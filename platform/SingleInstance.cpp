#include "SingleInstance.h"

#include <QDir>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder we may trust: a real directory (not a link), ours, and closed to others.
bool privateFolder(const QByteArray& path) {
    struct stat st {};
    if (lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 0077) == 0;
}

}  // namespace

QString SingleInstance::runtimeFolder() {
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && privateFolder(xdg))
        return QString::fromLocal8Bit(xdg);
    const QByteArray own =
        QDir::tempPath().toLocal8Bit() + "/voxanello-" + QByteArray::number(getuid());
    if (mkdir(own.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    if (!privateFolder(own))
        return {};  // someone else's, or a link: do not use it
    return QString::fromLocal8Bit(own);
}

SingleInstance::SingleInstance(const QString& name) {
    const QString folder = runtimeFolder();
    if (folder.isEmpty())
        return;
    path_ = folder + QLatin1Char('/') + name;
    const QByteArray p = path_.toLocal8Bit();
    const int fd = open(p.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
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
