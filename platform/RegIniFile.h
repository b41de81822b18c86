#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

// The current user's "Software" branch, kept in one text file in the registry
// export format, so a user can read and edit it. Sections are keys under the
// branch; values keep their registry types. Reading never creates anything;
// each write puts the whole file back atomically (a temporary file in the same
// folder, flushed, then renamed over the old one), so the file on disk is
// always either the old one or the new one, never a damaged one. A file that
// is a symbolic link is written where the link leads, and the link stays.
// Files are read as UTF-8 or, as the registry editor exports them, UTF-16LE
// with a byte-order mark; they are written as UTF-8.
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

    QString loadError() const { return loadError_; }
    QString fileName() const { return file_; }

    // $XDG_CONFIG_HOME/voxanello/registry.reg, ~/.config when the variable is unset.
    static QString DefaultFile();

private:
    struct Value {
        QString name;  // empty for the default value "@"
        QString data;  // the text after '=', continuation lines joined
    };
    struct Key {
        QString path;
        std::vector<Value> values;
    };

    const Key* findKey(const QString& section) const;
    Key* findKey(const QString& section);
    void parse(const QByteArray& bytes);
    // The file a save replaces: the settings file, or where its links lead.
    // Empty when the links go round in a circle.
    QString target() const;
    bool save();
    void removeStaleTemporaries(const QString& target, const QString& keep) const;
    QString serialise() const;

    QString root_;
    QString file_;
    QString loadError_;
    bool keptBad_ = false;
    std::vector<Key> keys_;
};
