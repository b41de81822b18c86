// SPDX-License-Identifier: GPL-3.0-or-later
#include "RegIniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kHeader[] = "Windows Registry Editor Version 5.00";

QString quote(const QString& text) {
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

// A text the quoted form cannot carry: the format has no escape for control
// characters (a line break would end the line), and text that is not whole
// UTF-16 would not survive the file's UTF-8.
bool needsHexForm(const QString& text) {
    return !text.isValidUtf16() || std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7F;
    });
}

const QLatin1String kHexText("hex(1):");        // REG_SZ, spelled out in bytes
const QLatin1String kHexExpandText("hex(2):");  // REG_EXPAND_SZ

// A text value as the registry editor writes it: quoted when it can be, else
// as REG_SZ in hex form, its UTF-16LE bytes and the terminating NUL.
QString encodeText(const QString& text) {
    if (!needsHexForm(text))
        return quote(text);
    QStringList bytes;
    for (QChar c : text + QChar(0)) {
        bytes << QStringLiteral("%1").arg(c.unicode() & 0xFF, 2, 16, QLatin1Char('0'))
              << QStringLiteral("%1").arg(c.unicode() >> 8, 2, 16, QLatin1Char('0'));
    }
    return kHexText + bytes.join(QLatin1Char(','));
}

// The text a string value in hex form holds: UTF-16LE bytes, taken as stored
// up to the first NUL.
QString decodeHexText(const QString& bytes) {
    QByteArray raw;
    for (const QString& b : bytes.split(QLatin1Char(','), Qt::SkipEmptyParts))
        raw.append(static_cast<char>(b.trimmed().toInt(nullptr, 16)));
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), raw.size() / 2);
    return text.section(QChar(0), 0, 0);
}

// The registry editor writes its exports as UTF-16LE with a byte-order mark;
// hand-written files are UTF-8, perhaps with a mark of their own. Gives the
// file's text as UTF-8, the form it is scanned and written back in.
QByteArray utf8Text(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE")) {
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                                  (bytes.size() - 2) / 2)
            .toUtf8();
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return bytes.mid(3);
    return bytes;
}

// The logical lines of a file's UTF-8 text, trimmed: a line ending in a
// backslash goes on in the next (long values are wrapped so), unless it is a
// comment or a key name. `f(lineNo, line, start)` gets each one with the
// number and the offset of its first physical line; it returns false to stop.
template <class F>
void forEachLine(QByteArrayView text, F&& f) {
    const char* data = text.data();
    const qsizetype n = text.size();
    int lineNo = 0;
    QByteArray joined;
    for (qsizetype pos = 0; pos < n;) {
        const qsizetype start = pos;
        auto next = [&] {
            const void* nl = std::memchr(data + pos, '\n', static_cast<size_t>(n - pos));
            const qsizetype end = nl ? static_cast<const char*>(nl) - data : n;
            QByteArrayView line(data + pos, end - pos);
            if (line.endsWith('\r'))
                line.chop(1);
            pos = end + 1;
            ++lineNo;
            return line;
        };
        const int first = lineNo + 1;
        QByteArrayView line = next();
        const QByteArrayView head = line.trimmed();
        if (!head.startsWith(';') && !head.startsWith('[') && line.endsWith('\\') && pos < n) {
            joined = line.chopped(1).toByteArray();
            for (;;) {
                const QByteArrayView more = next().trimmed();
                if (more.endsWith('\\') && pos < n) {
                    joined += more.chopped(1);
                } else {
                    joined += more;
                    break;
                }
            }
            line = joined;
        }
        if (!f(first, line.trimmed(), start))
            return;
    }
}

// Checks a quoted string at `pos` of a line, escapes and all, without
// decoding it; gives the offset past its closing quote, or -1.
qsizetype quotedEnd(QByteArrayView s, qsizetype pos) {
    if (pos >= s.size() || s[pos] != '"')
        return -1;
    for (qsizetype i = pos + 1; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size())
            ++i;
        else if (s[i] == '"')
            return i + 1;
    }
    return -1;
}

// Why a value line is not one; empty when it is.
QString valueLineError(QByteArrayView t) {
    qsizetype pos = t.startsWith('@') ? 1 : quotedEnd(t, 0);
    if (pos < 0)
        return QStringLiteral("bad value name");
    if (pos >= t.size() || t[pos] != '=')
        return QStringLiteral("'=' expected");
    const QByteArrayView data = t.sliced(pos + 1);
    if (data.startsWith('"')) {
        if (quotedEnd(data, 0) != data.size())
            return QStringLiteral("bad text");
    } else if (!data.contains(':') && data != "-") {
        return QStringLiteral("unknown value type");
    }
    return {};
}

// Long hex values go on over lines ending in a backslash, as the registry
// editor wraps them, so no line is longer than 80 characters.
QString wrapHex(const QString& line) {
    constexpr qsizetype kWidth = 80;
    QString out;
    qsizetype start = 0;
    qsizetype width = kWidth;
    while (line.size() - start > width) {
        // Break after the last comma that keeps the line with its backslash
        // within the width.
        const qsizetype comma = line.lastIndexOf(QLatin1Char(','), start + width - 2);
        if (comma < start)
            break;
        out += line.mid(start, comma + 1 - start) + QStringLiteral("\\\n  ");
        start = comma + 1;
        width = kWidth - 2;  // the indent of the lines that go on
    }
    return out + line.mid(start);
}

// Reads a quoted string at `pos`; returns false when it is not one.
bool unquote(const QString& s, qsizetype* pos, QString* out) {
    qsizetype i = *pos;
    if (i >= s.size() || s.at(i) != QLatin1Char('"'))
        return false;
    out->clear();
    for (++i; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('\\') && i + 1 < s.size()) {
            *out += s.at(++i);
        } else if (c == QLatin1Char('"')) {
            *pos = i + 1;
            return true;
        } else {
            *out += c;
        }
    }
    return false;
}

bool writeAll(int fd, QByteArrayView bytes) {
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

}  // namespace

QString TRegIniFile::DefaultFile() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/voxanello/registry.reg");
}

TRegIniFile::Identity TRegIniFile::identity() const {
    struct stat st {};
    if (::stat(QFile::encodeName(file_).constData(), &st) != 0)
        return {};
    return {true,
            qint64(st.st_dev),
            qint64(st.st_ino),
            qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

bool TRegIniFile::Unchanged() const {
    return identity() == seen_;
}

TRegIniFile::TRegIniFile(const QString& key, const QString& file)
    : root_(QStringLiteral("HKEY_CURRENT_USER\\") + key), file_(file), seen_(identity()) {
    // Opened without waiting: a FIFO in the file's place would otherwise hold
    // the start until something wrote into it.
    const int fd = ::open(QFile::encodeName(file_).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // No file, a folder of its path that is none, a link that leads
        // nowhere or round in a circle: nothing stored yet.
        if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP)
            loadError_ = QStringLiteral("%1: %2").arg(file_, qt_error_string(errno));
        return;
    }
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        loadError_ = QStringLiteral("%1: %2").arg(file_, f.errorString());
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        loadError_ = QStringLiteral("%1: not a regular file").arg(file_);
        setAside_ = true;
        return;
    }
    // What the size says, and on to one byte past the bound if there is
    // more: the file may be growing.
    QByteArray bytes;
    if (st.st_size <= kMaxFileSize) {
        bytes = f.read(st.st_size + 1);
        if (bytes.size() > st.st_size)
            bytes += f.read(kMaxFileSize + 1 - bytes.size());
    }
    if (st.st_size > kMaxFileSize || bytes.size() > kMaxFileSize) {
        loadError_ =
            QStringLiteral("%1: larger than %2 MB").arg(file_).arg(kMaxFileSize / (1024 * 1024));
        setAside_ = true;
        return;
    }
    if (f.error() != QFileDevice::NoError) {
        loadError_ = QStringLiteral("%1: %2").arg(file_, f.errorString());
        return;
    }
    parse(bytes);
}

void TRegIniFile::parse(const QByteArray& bytes) {
    // One pass over the bytes checks every line and finds where each key's
    // lines are; a key's values are taken apart only when it is asked for,
    // and a key nobody changes is written back as it was read. So a large
    // file of other programs' keys costs little to read and to write.
    text_ = utf8Text(bytes);
    const QByteArray& text = text_;
    bool sawHeader = false;
    qsizetype keyStart = -1;
    auto endKey = [&](qsizetype end) {
        if (keyStart >= 0)
            keys_.back().raw = QByteArrayView(text.constData() + keyStart, end - keyStart);
    };
    forEachLine(text, [&](int lineNo, QByteArrayView t, qsizetype start) {
        auto fail = [&](const QString& why) {
            loadError_ = QStringLiteral("%1, line %2: %3").arg(file_).arg(lineNo).arg(why);
            keys_.clear();
            return false;
        };
        if (t.isEmpty() || t.startsWith(';'))
            return true;
        if (!sawHeader) {
            if (t != QByteArrayView(kHeader))
                return fail(QStringLiteral("not a registry file"));
            sawHeader = true;
            return true;
        }
        if (t.startsWith('[')) {
            if (!t.endsWith(']'))
                return fail(QStringLiteral("unclosed key name"));
            endKey(start);
            keys_.push_back(Key{QString::fromUtf8(t.sliced(1, t.size() - 2)), {}, false, {}});
            keyStart = start;
            return true;
        }
        if (keyStart < 0)
            return fail(QStringLiteral("value outside a key"));
        const QString why = valueLineError(t);
        return why.isEmpty() || fail(why);
    });
    if (!loadError_.isEmpty()) {
        text_.clear();
        return;
    }
    endKey(text.size());
    if (!bytes.isEmpty() && !sawHeader)
        loadError_ = QStringLiteral("%1, line 1: not a registry file").arg(file_);
}

void TRegIniFile::takeApart(const Key& key) {
    if (key.parsed)
        return;
    key.parsed = true;
    bool first = true;  // the key's own name
    forEachLine(key.raw, [&](int, QByteArrayView t, qsizetype) {
        if (first || t.isEmpty() || t.startsWith(';')) {
            first = first && t.isEmpty();
            return true;
        }
        // Checked when the file was read: a name, '=' and the data.
        const QString line = QString::fromUtf8(t);
        Value v;
        qsizetype pos = 1;
        if (!line.startsWith(QLatin1Char('@'))) {
            pos = 0;
            unquote(line, &pos, &v.name);
        }
        v.data = line.mid(pos + 1);
        key.values.push_back(v);
        return true;
    });
}

const TRegIniFile::Key* TRegIniFile::findKey(const QString& section) const {
    const QString path = root_ + QLatin1Char('\\') + section;
    for (const auto& k : keys_) {
        if (k.path.compare(path, Qt::CaseInsensitive) == 0) {
            takeApart(k);
            return &k;
        }
    }
    return nullptr;
}

TRegIniFile::Key* TRegIniFile::findKey(const QString& section) {
    return const_cast<Key*>(std::as_const(*this).findKey(section));
}

QString TRegIniFile::ReadString(const QString& section, const QString& name,
                                const QString& def) const {
    const Key* key = findKey(section);
    if (!key)
        return def;
    // A file is taken as the registry editor imports it, line after line, so
    // of a value named twice the later line holds (a deletion marker too).
    for (auto it = key->values.rbegin(); it != key->values.rend(); ++it) {
        const Value& v = *it;
        if (v.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (v.data.startsWith(QLatin1Char('"'))) {
            qsizetype p = 0;
            QString text;
            unquote(v.data, &p, &text);
            return text.section(QChar(0), 0, 0);
        }
        // REG_SZ spelled out in bytes, and REG_EXPAND_SZ, which is only
        // ever written so.
        if (v.data.startsWith(kHexText) || v.data.startsWith(kHexExpandText))
            return decodeHexText(v.data.mid(kHexText.size()));
        // A deletion marker: the value is not there.
        if (v.data == QLatin1String("-"))
            return def;
        throw ERegIniError(QStringLiteral("Invalid data type for '%1'").arg(name).toStdString());
    }
    return def;
}

void TRegIniFile::WriteString(const QString& section, const QString& name, const QString& value) {
    WriteStrings(section, {{name, value}});
}

void TRegIniFile::WriteStrings(const QString& section,
                               const std::vector<std::pair<QString, QString>>& values) {
    if (values.empty())
        return;
    const QString path = root_ + QLatin1Char('\\') + section;
    const std::vector<Key> before = keys_;
    Key* key = findKey(section);
    const bool created = key == nullptr;
    if (created) {
        keys_.push_back(Key{path, {}, true, {}});
        key = &keys_.back();
    }
    key->raw = {};  // written from its values from now on
    for (const auto& [name, value] : values) {
        bool found = false;
        for (auto& v : key->values) {
            if (v.name.compare(name, Qt::CaseInsensitive) == 0) {
                v.data = encodeText(value);
                found = true;
            }
        }
        if (!found)
            key->values.push_back(Value{name, encodeText(value)});
    }
    if (!save()) {
        keys_ = before;
        throw ERegIniError(
            (created ? QStringLiteral("Failed to create key %1").arg(section)
                     : QStringLiteral("Failed to set data for '%1'").arg(values.front().first))
                .toStdString());
    }
}

bool TRegIniFile::writeTo(int fd) const {
    if (!writeAll(fd, kHeader) || !writeAll(fd, "\n\n"))
        return false;
    for (const auto& k : keys_) {
        // A key nobody changed goes out as it was read, straight from the
        // file's text.
        if (!k.raw.isEmpty()) {
            if (!writeAll(fd, k.raw) || (!k.raw.endsWith('\n') && !writeAll(fd, "\n")))
                return false;
            continue;
        }
        QString out = QLatin1Char('[') + k.path + QStringLiteral("]\n");
        for (const auto& v : k.values) {
            const QString line = (v.name.isEmpty() ? QStringLiteral("@") : quote(v.name)) +
                                 QLatin1Char('=') + v.data;
            out += (v.data.startsWith(QLatin1String("hex")) ? wrapHex(line) : line) +
                   QLatin1Char('\n');
        }
        out += QLatin1Char('\n');
        if (!writeAll(fd, out.toUtf8()))
            return false;
    }
    return true;
}

void TRegIniFile::removeStaleTemporaries(const QString& target) const {
    // A save cut short (the program killed between creating its temporary
    // file and the rename) leaves that file behind; only one copy of the
    // program runs, so any other such file is a leftover. Nothing without
    // our prefix is ever taken for one: the folder may hold the user's own
    // files, backups and the like.
    const QFileInfo info(target);
    const QString prefix = QLatin1String(kTemporaryPrefix) + info.fileName() + QLatin1Char('.');
    const QDir folder = info.absoluteDir();
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!name.startsWith(prefix) || name.size() != prefix.size() + 6)
            continue;
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        struct stat st {};
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(path.constData());
    }
}

QString TRegIniFile::target() const {
    // A settings file kept as a symbolic link (as dotfile managers keep it)
    // is written where the link leads, so the link survives. A chain of links
    // is followed as the system would, up to its own limit.
    QString path = QFileInfo(file_).absoluteFilePath();
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(path);
        if (!info.isSymLink())
            return path;
        path = info.symLinkTarget();
    }
    return {};
}

bool TRegIniFile::save() {
    QString target = this->target();
    if (target.isEmpty())
        return false;
    const QByteArray targetName = QFile::encodeName(target);
    struct stat st {};
    const bool exists = ::stat(targetName.constData(), &st) == 0;
    // A FIFO, a device, or a file too large to have been read: not ours to
    // open, copy or replace where it is. It is set aside whole under .bad
    // (a link as the link, never what it leads to) and a new file takes the
    // settings file's own place.
    if ((setAside_ || (exists && !S_ISREG(st.st_mode))) && !keptBad_) {
        if (::rename(QFile::encodeName(file_).constData(),
                     QFile::encodeName(file_ + QStringLiteral(".bad")).constData()) != 0)
            return false;
        keptBad_ = true;
        target = QFileInfo(file_).absoluteFilePath();
    }
    const QString folder = QFileInfo(target).absolutePath();
    // Our own folder is made private; one that is there already keeps the
    // mode the user gave it, and a folder a link leads to is the user's own.
    if (target == QFileInfo(file_).absoluteFilePath() && !QFileInfo::exists(folder)) {
        if (!QDir().mkpath(QFileInfo(folder).absolutePath()))
            return false;
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    if (!QDir().mkpath(folder))
        return false;
    // A file we could not read stays beside the new one, so hand edits survive.
    if (!loadError_.isEmpty() && !keptBad_ && QFile::exists(file_)) {
        QFile::remove(file_ + QStringLiteral(".bad"));
        if (!QFile::copy(file_, file_ + QStringLiteral(".bad")))
            return false;
        keptBad_ = true;
    }
    // The temporary file goes beside the target, so the rename stays within
    // one file system and replaces the target whole.
    QByteArray tmpl =
        QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(kTemporaryPrefix) +
                          QFileInfo(target).fileName()) +
        ".XXXXXX";
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0)
        return false;
    const bool ok = writeTo(fd) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok ||
        ::rename(tmpl.constData(), QFile::encodeName(target).constData()) != 0) {
        ::unlink(tmpl.constData());
        return false;
    }
    removeStaleTemporaries(target);
    // The rename itself must reach the disk too.
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    seen_ = identity();
    return true;
}
