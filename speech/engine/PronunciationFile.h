// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>

#include "SpokenText.h"

// The user's pronunciation file, read again whenever it changes. Only the
// synthesis thread reads it, once per text: a look at the file's identity,
// and a read only when that changed. A file that is not a plain file (a
// FIFO, a device, a link to one) is never opened, and one larger than
// kMaxBytes is not read.
class PronunciationFile {
public:
    static constexpr std::int64_t kMaxBytes = 4 * 1024 * 1024;

    void setPath(const QString& path);
    // The entries as the file stands now (none when there is no file).
    std::shared_ptr<const Pronunciations> current();

private:
    struct Identity {
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = -1, mtime = 0, ctime = 0;
        bool operator==(const Identity&) const = default;
    };
    std::shared_ptr<const Pronunciations> read(const QString& path, Identity* seen);

    std::mutex mutex_;
    QString path_;
    bool pathChanged_ = false;
    // Owned by the reading thread.
    QString readPath_;
    Identity identity_;
    bool haveIdentity_ = false;
    std::shared_ptr<const Pronunciations> entries_;
};
