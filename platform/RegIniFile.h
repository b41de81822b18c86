// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <utility>
#include <vector>

// The current user's "Software" branch, kept in one text file in the registry
// export format, so a user can read and edit it. Sections are keys under the
// branch; values keep their registry types. Reading never creates anything;
// each write puts the whole file back atomically (a temporary file in the same
// folder, flushed, then renamed over the old one), so the file on disk is
// always either the old one or the new one, never a damaged one. A file that
// is a symbolic link is written where the link leads, and the link stays.
// Files are read as UTF-8 or, as the registry editor exports them, UTF-16LE
// with a byte-order mark; they are written as UTF-8, mode 0600. Only a
// regular file of at most kMaxFileSize bytes is read; anything else in its
// place (a FIFO, a device, a file far too large) is reported, never opened
// for reading or waited on, and set aside whole as ".bad" by the next write.
// The temporary files carry a prefix of their own (kTemporaryPrefix), and
// only such files are ever removed: nothing else beside the settings file is
// touched.
class ERegIniError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TRegIniFile {
public:
    // `key` is the branch under the current user ("Software"). Reads the
    // file now; a file that cannot be read or parsed counts as empty, and
    // loadError() says why (file and line).
    explicit TRegIniFile(const QString& key, const QString& file = DefaultFile());

    // REG_SZ and REG_EXPAND_SZ give their text as stored, quoted or in hex
    // form; a missing section or value, or one marked deleted ("name"=-),
    // gives the default; any other type throws "Invalid data type for '<name>'".
    QString ReadString(const QString& section, const QString& name, const QString& def) const;
    // Sets the value as REG_SZ, creating the section if it is missing, and
    // writes the file. A text the quoted form cannot carry (control
    // characters) is written in hex form, so every text reads back unchanged. Throws "Failed to
    // create key <section>" or "Failed to set data for '<name>'" when the file cannot be written;
    // the file then keeps what it held.
    void WriteString(const QString& section, const QString& name, const QString& value);
    // Sets every value of the list as WriteString would, in one replacement of
    // the file: whatever stops the program, the file holds all of them or none.
    // When the file cannot be written it throws as WriteString would for the
    // first value, and the store and the file keep what they held.
    void WriteStrings(const QString& section,
                      const std::vector<std::pair<QString, QString>>& values);

    QString loadError() const { return loadError_; }
    // True while the file is still the one this store read or last wrote (or
    // there is still none): a store kept from the start can then save at the
    // end without reading a large file again.
    bool Unchanged() const;
    QString fileName() const { return file_; }

    // $XDG_CONFIG_HOME/voxanello/registry.reg, ~/.config when the variable is unset.
    static QString DefaultFile();

    // Far above any settings file a person or this program writes.
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;
    // The start of every temporary file's name: no file of the user's has it.
    static constexpr char kTemporaryPrefix[] = ".voxanello-save.";

private:
    struct Value {
        QString name;  // empty for the default value "@"
        QString data;  // the text after '=', continuation lines joined
    };
    struct Key {
        QString path;
        // The key's lines as read, in text_, written back as they are while
        // nothing in the key changes; empty once it has.
        QByteArrayView raw;
        // Its values, taken apart from `raw` when the key is first asked for.
        mutable bool parsed = false;
        mutable std::vector<Value> values;
    };

    const Key* findKey(const QString& section) const;
    Key* findKey(const QString& section);
    void parse(const QByteArray& bytes);
    static void takeApart(const Key& key);
    // The file a save replaces: the settings file, or where its links lead.
    // Empty when the links go round in a circle.
    QString target() const;
    bool save();
    void removeStaleTemporaries(const QString& target) const;
    // The whole file into `fd`.
    bool writeTo(int fd) const;

    // What identifies the file's state on disk: where it is, its size and times.
    struct Identity {
        bool exists = false;
        qint64 dev = 0, ino = 0, size = 0, mtimeNs = 0, ctimeNs = 0;
        bool operator==(const Identity&) const = default;
    };
    Identity identity() const;

    QString root_;
    QString file_;
    QString loadError_;
    bool keptBad_ = false;
    // The file is no regular file of a readable size: the next write sets it
    // aside whole instead of copying it.
    bool setAside_ = false;
    std::vector<Key> keys_;
    Identity seen_;    // the file as this store read or last wrote it
    QByteArray text_;  // the file as read, as UTF-8: the keys' lines point into it
};
