// SPDX-License-Identifier: GPL-3.0-or-later
#include "PronunciationFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>
#include <cerrno>

#include "Logging.h"

namespace {

// Whole nanoseconds in one integer, so two saves within the same second can still compare as
// different: 2 s and 5 ns gives 2000000005.
std::int64_t Nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

// Only notes the new path; the file itself is looked at in the next current(). Setting the same
// path again keeps the entries already read.
void PronunciationFile::setPath(const QString& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path != path_) {
        path_ = path;
        pathChanged_ = true;
    }
}

std::shared_ptr<const Pronunciations> PronunciationFile::current() {
    {
        // Held just long enough to copy the path: the file is read outside the lock, so setPath()
        // does not wait for the disk.
        std::lock_guard<std::mutex> lock(mutex_);
        if (pathChanged_) {
            readPath_ = path_;
            pathChanged_ = false;
            // Without this, a new path leading to the same file as the old one would match the old
            // identity and not be read.
            haveIdentity_ = false;
            entries_.reset();
        }
    }
    if (readPath_.isEmpty())
        return {};
    const QByteArray name = QFile::encodeName(readPath_);
    struct stat st {};
    // Keeps size -1 when stat fails, so a missing file has an identity too, and is not tried again
    // until one appears.
    Identity now;
    if (::stat(name.constData(), &st) == 0) {
        now = Identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                       static_cast<std::int64_t>(st.st_size), Nanoseconds(st.st_mtim),
                       Nanoseconds(st.st_ctim)};
    }
    // Null is remembered like any other result: a refused file is warned about once, not at every
    // text, until its identity changes.
    if (haveIdentity_ && now == identity_)
        return entries_;
    identity_ = now;
    haveIdentity_ = true;
    entries_ = now.size < 0 ? nullptr : read(readPath_, &identity_);
    return entries_;
}

std::shared_ptr<const Pronunciations> PronunciationFile::read(const QString& path, Identity* seen) {
    const QByteArray name = QFile::encodeName(path);
    // Never blocks: a FIFO put there is not waited on, and is refused below.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        qCWarning(lcSpeech, "pronunciation file %s cannot be opened (errno %d)",
                  qUtf8Printable(path), errno);
        return {};
    }
    // Asked of the open descriptor, so the checks and the size are those of the file being read,
    // even if the path has since come to name another.
    struct stat st {};
    std::shared_ptr<const Pronunciations> result;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        qCWarning(lcSpeech, "pronunciation file %s is not a plain file: not read",
                  qUtf8Printable(path));
    } else if (st.st_size > kMaxBytes) {
        qCWarning(lcSpeech, "pronunciation file %s is larger than %lld bytes: not read",
                  qUtf8Printable(path), static_cast<long long>(kMaxBytes));
    } else {
        // What was read is what the identity says, even if the file grows
        // while it is read: the next text sees the change and reads again.
        seen->size = static_cast<std::int64_t>(st.st_size);
        seen->mtime = Nanoseconds(st.st_mtim);
        seen->ctime = Nanoseconds(st.st_ctim);
        QByteArray bytes;
        bytes.resize(static_cast<qsizetype>(st.st_size));
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n =
                ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        // A file that shrank, or a read that failed, leaves fewer bytes than the buffer was sized
        // for: with 60 of 100 read, the last 40 were never filled and must not be parsed.
        bytes.truncate(got);
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8.decode(bytes);
        if (utf8.hasError()) {
            qCWarning(lcSpeech,
                      "pronunciation file %s is not all UTF-8: the bad bytes are read as U+FFFD",
                      qUtf8Printable(path));
        }
        QStringList problems;
        result = Pronunciations::Parse(text, &problems);
        for (const QString& p : problems) {
            qCWarning(lcSpeech, "pronunciation file %s, %s: skipped", qUtf8Printable(path),
                      qUtf8Printable(p));
        }
    }
    ::close(fd);
    return result;
}
