// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store's file: the registry export format, typed values, what
// reading and writing may and may not do to the file.
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RegIniFile.h"
#include "SettingsFile.h"

// Checks TRegIniFile against real files: a value is written through one instance and read back by
// a fresh one on the same path, and the bytes, modes and folder entries left on disk are compared
// as well. Each slot ending in _data fills the rows for the slot it is named after. The slots
// share one temporary directory, so they keep to folders of their own in it; those that go through
// write() share cfg/registry.reg, which it truncates. Two slots fork children that save in a loop
// until they are killed, and rows that need a mount or a device node are skipped where that is not
// allowed.
class TestRegIni : public QObject {
    Q_OBJECT
private slots:
    void readingNeverCreates();
    void textsReadBackEqual_data();
    void textsReadBackEqual();
    void typedValues();
    void registryEditorExports_data();
    void registryEditorExports();
    void aCommentEndingInABackslashEndsThere();
    void aSymbolicLinkIsWrittenThroughAndKept_data();
    void aSymbolicLinkIsWrittenThroughAndKept();
    void unknownSectionsAndValuesAreKept();
    void unparseableFileIsReportedAndKept();
    void aFailingWriteKeepsTheOldFile_data();
    void aFailingWriteKeepsTheOldFile();
    void privateModes();
    void anExistingFolderKeepsItsMode_data();
    void anExistingFolderKeepsItsMode();
    void killedMidSaveNeverLeavesADamagedFile();
    void aKilledSaveOfManyValuesLeavesAllOldOrAllNew();
    void theUsersFilesBesideItAreNeverTouched();
    void whatIsNoRegularFileIsNeverReadAndIsSetAside_data();
    void whatIsNoRegularFileIsNeverReadAndIsSetAside();

private:
    // A tiny file system of our own at `path`; false where mounting is not
    // allowed (not root).
    bool mountScratch(const QString& path, const char* options) {
        // The mount point has to exist before mount runs. execute() returns the exit code, or a
        // negative number if the program could not start or crashed, so only 0 means mounted.
        QDir().mkpath(path);
        return QProcess::execute("mount", {"-t", "tmpfs", "-o", options, "tmpfs", path}) == 0;
    }
    // Has to happen before dir_ is destroyed, because a folder that is still a mount point cannot
    // be removed.
    void unmount(const QString& path) { QProcess::execute("umount", {path}); }
    // A file that cannot be opened gives an empty array, just as an empty file does.
    static QByteArray contents(const QString& f) {
        QFile file(f);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    // Puts the content down as UTF-8 without a byte-order mark and without the Text flag, so the
    // line ends stay as the caller spelled them. The file object is destroyed on return, which
    // flushes it, so a store opened on the returned path sees the whole content.
    QString write(const QString& content) {
        const QString f = dir_.path() + QStringLiteral("/cfg/registry.reg");
        QDir().mkpath(QFileInfo(f).absolutePath());
        QFile file(f);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content.toUtf8());
        return f;
    }
    // Lives as long as the test object, so what one row leaves is still there for the next one
    // unless the row has its own folder or removes the file first.
    QTemporaryDir dir_;
};

// A missing file counts as an empty store, not as an error: the caller gets its default and
// loadError() stays empty. Neither the file nor the folder it would live in may appear from a mere
// read.
void TestRegIni::readingNeverCreates() {
    const QString f = dir_.path() + QStringLiteral("/none/registry.reg");
    TRegIniFile reg(QStringLiteral("Software"), f);
    QCOMPARE(reg.ReadString(QStringLiteral("Voxa"), QStringLiteral("stPos"), QStringLiteral("300")),
             QStringLiteral("300"));
    QVERIFY(reg.loadError().isEmpty());
    QVERIFY(!QFile::exists(f));
    QVERIFY(!QDir(dir_.path() + QStringLiteral("/none")).exists());
}

// The texts use characters that mean something in the file itself: quotes, backslashes, brackets,
// semicolons and line breaks. In the loop the text doubles as the name of its row.
void TestRegIni::textsReadBackEqual_data() {
    QTest::addColumn<QString>("text");
    for (const char* t : {"on", "", "-1", "a\\b", "ends with \\", "\"quoted\"", "= [x] ;",
                          "Velocità è così", "  spaces  ", "\\\\server\\share\\"}) {
        QTest::newRow(t) << QString::fromUtf8(t);
    }
    QTest::newRow("line break") << QStringLiteral("line1\nline2");
    QTest::newRow("carriage return") << QStringLiteral("uno\rdue");
    QTest::newRow("CR LF at the end") << QStringLiteral("fine\r\n");
    QTest::newRow("tab") << QStringLiteral("tab\there");
    // The escape \x1b ends at the bracket, which is no hex digit, so this is ESC followed by the
    // plain characters [0m.
    QTest::newRow("other control characters") << QStringLiteral("\x01\x08\x1b[0m\x7f");
    // The characters are a, backslash, line break, b, backslash. Put down raw, the first backslash
    // would stand at the end of a line, where the format uses it to continue a value.
    QTest::newRow("backslash before a line break") << QStringLiteral("a\\\nb\\");
    QTest::newRow("quotes and a break") << QStringLiteral("\"a\"\n\"b\"");
    QTest::newRow("a break and a trailing backslash") << QStringLiteral("x\ny\\");
    // Written raw, the second line would open a new section and the value stored next would land
    // in it.
    QTest::newRow("a line that looks like a key") << QStringLiteral("x\n[HKEY_CURRENT_USER\\X]");
    QTest::newRow("a comment line") << QStringLiteral("x\n; not a comment \\");
    // Six characters sixty times over make 360, or 720 bytes in UTF-16.
    QTest::newRow("many lines, past one line of the file")
        << QStringLiteral("città\n").repeated(60);
    // The first character takes two UTF-16 units, so the text is four units long and the pair must
    // come back in order.
    QTest::newRow("outside the basic plane, and a break") << QStringLiteral("\U0001F600\n!");
    // A lone high surrogate is not valid Unicode and would not survive a conversion to UTF-8, so
    // the store has to keep the UTF-16 units themselves for this text to come back equal.
    QTest::newRow("half a surrogate pair") << QString(QChar(0xD83D)) + QStringLiteral("x");
}

// Writes the text and a second value after it, then reads both from a new instance, so the answers
// come from the file and not from the memory of the one that wrote them.
void TestRegIni::textsReadBackEqual() {
    QFETCH(QString, text);
    const QString f = dir_.path() + QStringLiteral("/rt/registry.reg");
    // The rows share this path; without the removal a row would start from the values of the one
    // before it.
    QFile::remove(f);
    {
        TRegIniFile reg(QStringLiteral("Software"), f);
        reg.WriteString(QStringLiteral("Voxa"), QStringLiteral("v"), text);
        reg.WriteString(QStringLiteral("Voxa"), QStringLiteral("w"), QStringLiteral("other"));
    }
    TRegIniFile again(QStringLiteral("Software"), f);
    QVERIFY2(again.loadError().isEmpty(), qPrintable(again.loadError()));
    QCOMPARE(again.ReadString(QStringLiteral("Voxa"), QStringLiteral("v"), QStringLiteral("def")),
             text);
    // Nothing of it spilled over into the next value.
    QCOMPARE(again.ReadString(QStringLiteral("Voxa"), QStringLiteral("w"), QStringLiteral("def")),
             QStringLiteral("other"));
    // The head of the file is fixed to the byte: line feeds alone, one blank line, and a key made
    // of HKEY_CURRENT_USER, the root given to the constructor and the section name, joined by
    // backslashes.
    QFile file(f);
    file.open(QIODevice::ReadOnly);
    QVERIFY(file.readAll().startsWith(
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Voxa]\n"));
}

// Texts come in two kinds here, the quoted one and the expandable one, hex(2), and both read as
// text. The dword and the binary value are refused with an exception instead of being converted or
// replaced by the default.
void TestRegIni::typedValues() {
    const QString f = write(QStringLiteral(
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Voxa]\r\n"
        "\"sz\"=\"12\"\r\n\"num\"=dword:0000000c\r\n\"bin\"=hex:01,02\r\n"
        "\"exp\"=hex(2):31,00,34,00,00,00,39,00,\\\r\n  00,00\r\n"));
    TRegIniFile reg(QStringLiteral("Software"), f);
    QVERIFY2(reg.loadError().isEmpty(), qPrintable(reg.loadError()));
    QCOMPARE(reg.ReadString(QStringLiteral("Voxa"), QStringLiteral("sz"), QString()),
             QStringLiteral("12"));
    // The bytes 31,00,34,00 are the characters 1 and 4 in UTF-16LE, and 00,00 ends the text. The 9
    // after that NUL, and the bytes on the continued line, are not part of the value.
    QCOMPARE(reg.ReadString(QStringLiteral("Voxa"), QStringLiteral("exp"), QString()),
             QStringLiteral("14"));
    // The default is not an answer for a value that exists with another type; the message has to
    // name the value asked for.
    for (const char* name : {"num", "bin"}) {
        try {
            reg.ReadString(QStringLiteral("Voxa"), QString::fromLatin1(name), QString());
            QFAIL("typed value read as text");
        } catch (const ERegIniError& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("Invalid data type for '%1'").arg(QLatin1String(name)));
        }
    }
}

void TestRegIni::registryEditorExports_data() {
    QTest::addColumn<QString>("encoding");
    QTest::newRow("UTF-16LE with a byte-order mark, as the registry editor writes")
        << QStringLiteral("utf-16le");
    QTest::newRow("UTF-8 with a byte-order mark") << QStringLiteral("utf-8 bom");
    QTest::newRow("UTF-8") << QStringLiteral("utf-8");
}

// One text is stored in three encodings and has to give the same values each time. It has CR LF
// line ends, a hex value continued over two lines, an empty value and a deletion mark.
void TestRegIni::registryEditorExports() {
    QFETCH(QString, encoding);
    // "testo" is REG_SZ in hex form: "Sì\r\nno" and its NUL, over two lines.
    const QString text = QStringLiteral(
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Voxa]\r\n"
        "\"sdimFont\"=\"14\"\r\n"
        "\"nome\"=\"Velocità\"\r\n"
        "\"testo\"=hex(1):53,00,ec,00,0d,00,0a,00,\\\r\n"
        "  6e,00,6f,00,00,00\r\n"
        "\"vuoto\"=hex(1):\r\n"
        "\"stPos\"=\"5\"\r\n"
        "\"stPos\"=-\r\n\r\n");
    QByteArray bytes;
    if (encoding == QLatin1String("utf-16le")) {
        // size() counts 16-bit units, so the byte length is twice that.
        bytes = QByteArray("\xFF\xFE") +
                QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    } else {
        bytes =
            (encoding == QLatin1String("utf-8 bom") ? QByteArray("\xEF\xBB\xBF") : QByteArray()) +
            text.toUtf8();
    }
    const QString f = dir_.path() + QStringLiteral("/export/registry.reg");
    QDir().mkpath(QFileInfo(f).absolutePath());
    QFile file(f);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    // Flushes what was written; the store opened next would otherwise find a file with its content
    // still in the buffer.
    file.close();

    TRegIniFile reg(QStringLiteral("Software"), f);
    QVERIFY2(reg.loadError().isEmpty(), qPrintable(reg.loadError()));
    // The default is a text that occurs nowhere in the file, so a value that is there but empty,
    // like vuoto, can be told from one that is absent, like stPos.
    auto read = [&](const char* name) {
        return reg.ReadString(QStringLiteral("Voxa"), QString::fromLatin1(name),
                              QStringLiteral("<default>"));
    };
    QCOMPARE(read("sdimFont"), QStringLiteral("14"));
    QCOMPARE(read("nome"), QStringLiteral("Velocità"));
    QCOMPARE(read("testo"), QStringLiteral("Sì\r\nno"));
    QCOMPARE(read("vuoto"), QString());
    QCOMPARE(read("stPos"), QStringLiteral("<default>"));  // set, then marked deleted
}

// A backslash at the end of a line continues a hex value but not a comment. If it did, the line
// after each comment would be swallowed and stPos and slPos would both read as empty.
void TestRegIni::aCommentEndingInABackslashEndsThere() {
    const QString f = write(QStringLiteral(
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Voxa]\n"
        "; the folder is C:\\\n\"stPos\"=\"7\"\n  ; indented \\\n\"slPos\"=\"8\"\n"));
    TRegIniFile reg(QStringLiteral("Software"), f);
    QVERIFY2(reg.loadError().isEmpty(), qPrintable(reg.loadError()));
    QCOMPARE(reg.ReadString(QStringLiteral("Voxa"), QStringLiteral("stPos"), QString()),
             QStringLiteral("7"));
    QCOMPARE(reg.ReadString(QStringLiteral("Voxa"), QStringLiteral("slPos"), QString()),
             QStringLiteral("8"));
}

// Where %1 appears, the test puts the row's base folder. The relative form counts from the folder
// of the link, so from cfg it goes up one level and into dotfiles.
void TestRegIni::aSymbolicLinkIsWrittenThroughAndKept_data() {
    QTest::addColumn<QString>("leadsTo");  // how the link names its target
    QTest::newRow("relative") << QStringLiteral("../dotfiles/voxa.reg");
    QTest::newRow("absolute") << QStringLiteral("%1/dotfiles/voxa.reg");
    QTest::newRow("through a second link") << QStringLiteral("%1/second.reg");
}

// The settings are first written to the target itself, then read and changed through the link.
// Reading the target by its own path afterwards shows that the write went there.
void TestRegIni::aSymbolicLinkIsWrittenThroughAndKept() {
    QFETCH(QString, leadsTo);
    // The row's name is part of the folder, so links made for one row do not stand in the way of
    // the next.
    const QString base = dir_.path() + QStringLiteral("/linked-") + QTest::currentDataTag();
    const QString dotfiles = base + QStringLiteral("/dotfiles");
    const QString target = dotfiles + QStringLiteral("/voxa.reg");
    const QString link = base + QStringLiteral("/cfg/registry.reg");
    QVERIFY(QDir().mkpath(dotfiles));
    QVERIFY(QDir().mkpath(QFileInfo(link).absolutePath()));
    TRegIniFile(QStringLiteral("Software"), target)
        .WriteString(QStringLiteral("Voxa"), QStringLiteral("stPos"), QStringLiteral("1"));
    // Made for every row, though only the last one goes through it.
    QVERIFY(QFile::link(target, base + QStringLiteral("/second.reg")));
    // arg() is called only where there is a %1 to replace, as Qt warns about a text without one.
    QVERIFY(QFile::link(leadsTo.contains(QLatin1String("%1")) ? leadsTo.arg(base) : leadsTo, link));

    TRegIniFile reg(QStringLiteral("Software"), link);
    QCOMPARE(reg.ReadString(QStringLiteral("Voxa"), QStringLiteral("stPos"), QString()),
             QStringLiteral("1"));
    reg.WriteString(QStringLiteral("Voxa"), QStringLiteral("stPos"), QStringLiteral("2"));

    // A save that puts a new file in place by renaming would replace the link unless it first
    // finds where the link leads.
    QVERIFY2(QFileInfo(link).isSymLink(), "the link was replaced by a file");
    QCOMPARE(TRegIniFile(QStringLiteral("Software"), target)
                 .ReadString(QStringLiteral("Voxa"), QStringLiteral("stPos"), QString()),
             QStringLiteral("2"));
    // Nothing left behind beside the link or the target.
    QCOMPARE(QDir(dotfiles).entryList(QDir::Files), QStringList{"voxa.reg"});
    // The System filter also lists names that lead to no ordinary file, such as a broken link, so
    // one left here would show.
    QCOMPARE(QDir(QFileInfo(link).absolutePath()).entryList(QDir::Files | QDir::System),
             QStringList{"registry.reg"});
}

// Writing one value must leave the rest as it was, including the unnamed value @ and types
// ReadString refuses. The other section has to come back byte for byte, and the new value goes
// after the last one of its own section.
void TestRegIni::unknownSectionsAndValuesAreKept() {
    const QString f = write(QStringLiteral(
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Other]\n@=\"x\"\n"
        "\"n\"=dword:00000001\n\n[HKEY_CURRENT_USER\\Software\\Voxa]\n\"keep\"=hex:ff\n"));
    {
        TRegIniFile reg(QStringLiteral("Software"), f);
        reg.WriteString(QStringLiteral("Voxa"), QStringLiteral("stPos"), QStringLiteral("5"));
    }
    QFile file(f);
    file.open(QIODevice::ReadOnly);
    const QByteArray text = file.readAll();
    for (const char* kept :
         {"[HKEY_CURRENT_USER\\Software\\Other]\n@=\"x\"\n\"n\"=dword:00000001\n",
          "\"keep\"=hex:ff\n\"stPos\"=\"5\"\n"}) {
        QVERIFY2(text.contains(kept), text.constData());
    }
}

// One bad line makes the whole file count as unread. The first write then moves it to a .bad file,
// bytes unchanged, and starts a new one.
void TestRegIni::unparseableFileIsReportedAndKept() {
    const QString bad = QStringLiteral(
        "Windows Registry Editor Version "
        "5.00\n\n[HKEY_CURRENT_USER\\Software\\Voxa]\n\"a\"=\"1\"\nthis is no value\n");
    const QString f = write(bad);
    TRegIniFile reg(QStringLiteral("Software"), f);
    QVERIFY(reg.loadError().contains(f));
    // Lines count from 1 and blank ones count too: header, blank, section, "a", and then the bad
    // line as the fifth.
    QVERIFY(reg.loadError().contains(QStringLiteral("line 5")));
    QCOMPARE(reg.ReadString(QStringLiteral("Voxa"), QStringLiteral("a"), QStringLiteral("d")),
             QStringLiteral("d"));
    reg.WriteString(QStringLiteral("Voxa"), QStringLiteral("a"), QStringLiteral("2"));
    QFile kept(f + QStringLiteral(".bad"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(kept.readAll()), bad);
    QCOMPARE(TRegIniFile(QStringLiteral("Software"), f)
                 .ReadString(QStringLiteral("Voxa"), QStringLiteral("a"), QString()),
             QStringLiteral("2"));
}

// Neither the folder nor the file exists yet, so both modes are the store's own choice. The mask
// 0777 drops the bits that give the file type.
void TestRegIni::privateModes() {
    const QString f = dir_.path() + QStringLiteral("/modes/voxanello/registry.reg");
    TRegIniFile(QStringLiteral("Software"), f)
        .WriteString(QStringLiteral("Voxa"), QStringLiteral("x"), QStringLiteral("y"));
    struct stat st {};
    QCOMPARE(stat(f.toLocal8Bit().constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    QCOMPARE(stat(QFileInfo(f).absolutePath().toLocal8Bit().constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0700u);
}

void TestRegIni::anExistingFolderKeepsItsMode_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("open to read, as most folders are") << 0755;
    QTest::newRow("open to the group") << 0750;
    QTest::newRow("private already") << 0700;
}

// The store sets a mode only on a folder it creates; one the user already has keeps its own,
// whatever it is. The rows share one folder, so the first writes a new file and the later ones
// replace it, and the file must be 0600 both times.
void TestRegIni::anExistingFolderKeepsItsMode() {
    QFETCH(int, mode);
    const QString folder = dir_.path() + QStringLiteral("/kept/voxanello");
    QVERIFY(QDir().mkpath(folder));
    // Set by chmod after the folder is made, since the mode of a new folder depends on the umask
    // of the process.
    QCOMPARE(chmod(QFile::encodeName(folder).constData(), mode_t(mode)), 0);
    const QString f = folder + QStringLiteral("/registry.reg");
    TRegIniFile(QStringLiteral("Software"), f)
        .WriteString(QStringLiteral("Voxa"), QStringLiteral("x"), QStringLiteral("y"));
    struct stat st {};
    QCOMPARE(stat(QFile::encodeName(folder).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), mode);
    // The file itself is the user's alone.
    QCOMPARE(stat(QFile::encodeName(f).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
}

namespace {
// Where a write cannot go.
enum class Blocked { FolderIsAFile, DiskFull, ReadOnly };
}  // namespace
// Lets QTest carry the enum in a data column. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Blocked)

void TestRegIni::aFailingWriteKeepsTheOldFile_data() {
    // The full disk is tried with a value that is new to the file, the read-only folder with one
    // that already has a value, so both kinds must be undone in memory after the failure.
    QTest::addColumn<Blocked>("blocked");
    QTest::addColumn<QString>("name");   // the value written
    QTest::addColumn<QString>("error");  // what the write throws
    // The folder's place is taken by a plain file: nothing can be written
    // there, as root too.
    QTest::newRow("folder is a file") << Blocked::FolderIsAFile << "stPos"
                                      << "Failed to create key Voxa";
    QTest::newRow("disk full") << Blocked::DiskFull << "big"
                               << "Failed to set data for 'big'";
    QTest::newRow("read-only folder") << Blocked::ReadOnly << "stPos"
                                      << "Failed to set data for 'stPos'";
}

// A write that fails must throw, leave the file byte for byte as it was, leave nothing beside it,
// and not keep the new value in memory.
void TestRegIni::aFailingWriteKeepsTheOldFile() {
    QFETCH(Blocked, blocked);
    QFETCH(QString, name);
    QFETCH(QString, error);
    QString mount;
    // Runs on every way out, including the early returns inside QSKIP and a failed QVERIFY. The
    // path stays empty until the mount has succeeded, so nothing else is ever unmounted.
    const auto unmountAtEnd = qScopeGuard([&] {
        if (!mount.isEmpty())
            unmount(mount);
    });
    QString f;
    if (blocked == Blocked::FolderIsAFile) {
        const QString blocker = dir_.path() + QStringLiteral("/blocked");
        QFile b(blocker);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.close();
        f = blocker + QStringLiteral("/registry.reg");
    } else {
        // A tiny file system of its own, with an old file on it.
        const bool full = blocked == Blocked::DiskFull;
        const QString place =
            dir_.path() + (full ? QStringLiteral("/full") : QStringLiteral("/ro"));
        // The disk of 16k has room for the small old file but not for the 40000 characters written
        // later.
        if (!mountScratch(place, full ? "size=16k,mode=0700" : "size=64k,mode=0700"))
            QSKIP("needs to mount a small file system (root)");
        mount = place;
        f = mount + QStringLiteral("/voxanello/registry.reg");
        TRegIniFile(QStringLiteral("Software"), f)
            .WriteString(QStringLiteral("Voxa"), QStringLiteral("stPos"), QStringLiteral("300"));
        // Only now, because the old file has to be written while the folder still allows it.
        if (!full)
            QCOMPARE(QProcess::execute("mount", {"-o", "remount,ro", mount}), 0);
    }
    // None where the folder is a file.
    const QByteArray before = QFileInfo::exists(f) ? contents(f) : QByteArray();
    // What the store answers before the failure: 300 for stPos on the read-only disk, and the
    // default d in the other two rows, where the name has no value.
    const QString held = TRegIniFile(QStringLiteral("Software"), f)
                             .ReadString(QStringLiteral("Voxa"), name, QStringLiteral("d"));
    TRegIniFile reg(QStringLiteral("Software"), f);
    // Larger than the small disk; a short text elsewhere.
    const QString value = blocked == Blocked::DiskFull ? QString(40000, 'x') : QStringLiteral("1");
    try {
        reg.WriteString(QStringLiteral("Voxa"), name, value);
        QFAIL("the write succeeded");
    } catch (const ERegIniError& e) {
        // The exact text is compared, because it tells a key that could not be created from a
        // value that could not be set.
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
    QCOMPARE(QFileInfo::exists(f) ? contents(f) : QByteArray(), before);
    if (!mount.isEmpty())
        QCOMPARE(QDir(mount + "/voxanello").entryList(QDir::Files), QStringList{"registry.reg"});
    // The store still holds what is on disk.
    QCOMPARE(reg.ReadString(QStringLiteral("Voxa"), name, QStringLiteral("d")), held);
}

// Every value is a save of its own here, so after a kill the names may hold different rounds. What
// must hold is that the file parses and that each value is whole.
void TestRegIni::killedMidSaveNeverLeavesADamagedFile() {
    const QString f = dir_.path() + QStringLiteral("/killed/voxanello/registry.reg");
    const QStringList& names = kSettingNames;
    // Round 0 of stPos is "stPos-0-" and 3000 times the letter a; round 27 uses b again, as 27 %
    // 26 is 1.
    auto valueOf = [](const QString& name, int round) {
        // Long enough that a write takes more than one system call's worth.
        return QStringLiteral("%1-%2-").arg(name).arg(round) +
               QString(3000, QChar('a' + round % 26));
    };
    {
        // Every name has a value before the first kill, so a name found empty later means that
        // something was lost.
        TRegIniFile first(QStringLiteral("Software"), f);
        for (const QString& n : names)
            first.WriteString(QStringLiteral("Voxa"), n, valueOf(n, 0));
    }
    for (int attempt = 0; attempt < 25; ++attempt) {
        const pid_t child = fork();
        QVERIFY(child >= 0);
        // The child must never leave this loop: returning would run the rest of the tests a second
        // time and remove the shared directory under the parent. SIGKILL ends it without running
        // any destructor.
        if (child == 0) {
            // The save step of a program that is killed while it runs.
            for (int round = 1;; ++round) {
                TRegIniFile reg(QStringLiteral("Software"), f);
                for (const QString& n : names)
                    reg.WriteString(QStringLiteral("Voxa"), n, valueOf(n, round));
            }
        }
        // Spreads the kills over 2000 to 21999 microseconds, so that they hit different moments of
        // a save: 2000 for attempt 0, 5137 for attempt 1, 3959 for attempt 7.
        QThread::usleep(2000 + (attempt * 3137) % 20000);
        ::kill(child, SIGKILL);
        // Waiting reaps the child and makes sure it has stopped writing before the file is read.
        int status = 0;
        ::waitpid(child, &status, 0);

        const TRegIniFile after(QStringLiteral("Software"), f);
        QVERIFY2(after.loadError().isEmpty(), qPrintable(after.loadError()));
        for (const QString& n : names) {
            const QString v = after.ReadString(QStringLiteral("Voxa"), n, QString());
            // The prefix takes up room beside the 3000 letters, so a whole value is always longer
            // than 3000 and one cut short in the letters is caught.
            QVERIFY2(v.startsWith(n + '-') && v.size() > 3000, qPrintable(n + "=" + v.left(40)));
        }
    }
    // The next save that completes takes away what a killed one left.
    TRegIniFile(QStringLiteral("Software"), f)
        .WriteString(QStringLiteral("Voxa"), QStringLiteral("stPos"), QStringLiteral("1"));
    QCOMPARE(QDir(QFileInfo(f).absolutePath()).entryList(QDir::Files), QStringList{"registry.reg"});
}

// WriteStrings has to be one step: after a kill all thirteen values come from the same round, the
// one before the save or the one it wrote.
void TestRegIni::aKilledSaveOfManyValuesLeavesAllOldOrAllNew() {
    const QString f = dir_.path() + QStringLiteral("/killed-many/voxanello/registry.reg");
    // Thirteen values, written together, on a file of some size, so that a
    // kill falls inside a save now and then.
    auto values = [](int round) {
        // Gives v0 to v12 the number of the round as text, so values of one round are equal and
        // two rounds are told apart by comparing them.
        std::vector<std::pair<QString, QString>> v;
        for (int i = 0; i < 13; ++i)
            v.emplace_back(QStringLiteral("v%1").arg(i), QString::number(round));
        return v;
    };
    {
        TRegIniFile first(QStringLiteral("Software"), f);
        // This value sits in another section and is carried along by each save, which makes a save
        // long enough to be hit.
        first.WriteString(QStringLiteral("Other"), QStringLiteral("ballast"), QString(300000, 'x'));
        first.WriteStrings(QStringLiteral("Voxa"), values(0));
    }
    int mixed = 0;
    QSet<QString> rounds;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            for (int round = 1;; ++round)
                TRegIniFile(QStringLiteral("Software"), f)
                    .WriteStrings(QStringLiteral("Voxa"), values(round));
        }
        // From 5000 microseconds for attempt 0 to 155461 for attempt 19. Each child counts its
        // rounds from 1 again, which does no harm, as only the equality of the thirteen values
        // matters.
        QThread::usleep(5000 + (attempt * 7919) % 200000);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        const TRegIniFile after(QStringLiteral("Software"), f);
        QVERIFY2(after.loadError().isEmpty(), qPrintable(after.loadError()));
        QSet<QString> seen;
        for (const auto& [name, value] : values(0))
            seen << after.ReadString(QStringLiteral("Voxa"), name, QString());
        // The set keeps each text once, so a save taken whole leaves one entry; two or more mean
        // that old and new values stand side by side, and the comparison then adds 1.
        mixed += seen.size() != 1;
        rounds += seen;
    }
    QCOMPARE(mixed, 0);
    // If no child had finished a save, each attempt would have seen only the 0 written at the
    // start.
    QVERIFY2(rounds.size() > 1, "no save ever completed: the test proves nothing");
    // What the killed saves left is taken away by the next one that completes.
    TRegIniFile(QStringLiteral("Software"), f)
        .WriteString(QStringLiteral("Voxa"), QStringLiteral("v0"), QStringLiteral("1"));
    // Hidden names are listed as well, so a leftover that starts with a dot would count.
    QCOMPARE(QDir(QFileInfo(f).absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{"registry.reg"});
}

// The clean-up after a save may go only by the store's own prefix, not by a likeness to the
// settings file's name. Names that merely begin with registry.reg belong to the user and stay.
void TestRegIni::theUsersFilesBesideItAreNeverTouched() {
    const QString folder = dir_.path() + QStringLiteral("/beside");
    QVERIFY(QDir().mkpath(folder));
    const QString f = folder + QStringLiteral("/registry.reg");
    // Names a save's temporary file could once have had, and other files of
    // the user's.
    const QStringList users{"registry.reg.backup",
                            "registry.reg.old123",
                            "registry.reg.2024ab",
                            "registry.reg.XyZ123",
                            "registry.reg.bad",
                            ".registry.reg.a1b2c3",
                            "notes.txt"};
    // Each file holds its own name, so one that was overwritten or swapped shows in its content.
    for (const QString& name : users) {
        QFile file(folder + '/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8());
    }
    // One the program's own save left when it was killed.
    const QString stale = folder + QStringLiteral("/") +
                          QLatin1String(TRegIniFile::kTemporaryPrefix) +
                          QStringLiteral("registry.reg.Ab12Cd");
    {
        QFile file(stale);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Both the clean-up and the new registry.reg come from this one completed save.
    TRegIniFile(QStringLiteral("Software"), f)
        .WriteStrings(QStringLiteral("Voxa"), {{QStringLiteral("a"), QStringLiteral("1")},
                                               {QStringLiteral("b"), QStringLiteral("2")}});
    for (const QString& name : users)
        QCOMPARE(contents(folder + '/' + name), name.toUtf8());
    QVERIFY2(!QFile::exists(stale), "the program's own leftover stays");
    // The seven files of the user and registry.reg make eight; the leftover is gone and no new one
    // has come.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(),
             users.size() + 1);
}

void TestRegIni::whatIsNoRegularFileIsNeverReadAndIsSetAside_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("a FIFO") << "fifo"
                            << "not a regular file";
    QTest::newRow("a link to a FIFO") << "link to fifo"
                                      << "not a regular file";
    QTest::newRow("a link to a device") << "link to device"
                                        << "not a regular file";
    // This one is a regular file and is refused for its size alone, with an error of its own.
    QTest::newRow("over 16 MB") << "large"
                                << "larger than 16 MB";
}

// Whatever stands in the file's place, the store must report it, answer with defaults, and on the
// first write move it to .bad and put a regular file there. A link is moved as a link, and its
// target is left alone.
void TestRegIni::whatIsNoRegularFileIsNeverReadAndIsSetAside() {
    QFETCH(QString, kind);
    QFETCH(QString, error);
    const QString folder = dir_.path() + QStringLiteral("/special-") + QTest::currentDataTag();
    QVERIFY(QDir().mkpath(folder));
    const QString f = folder + QStringLiteral("/registry.reg");
    // What the file, or the link in its place, leads to.
    const QString thing =
        kind.startsWith(QLatin1String("link")) ? folder + QStringLiteral("/thing") : f;
    const QByteArray thingName = QFile::encodeName(thing);
    if (kind.endsWith(QLatin1String("fifo"))) {
        QCOMPARE(::mkfifo(thingName.constData(), 0600), 0);
    } else if (kind == QLatin1String("link to device")) {
        // A zero device of our own, so that nothing can befall the system's.
        if (::mknod(thingName.constData(), S_IFCHR | 0600, makedev(1, 5)) != 0)
            QSKIP("needs to make a device node (root)");
    } else {
        QFile big(thing);
        QVERIFY(big.open(QIODevice::WriteOnly));
        // One byte over the limit, the smallest size that is refused.
        QVERIFY(big.resize(TRegIniFile::kMaxFileSize + 1));  // sparse: costs no disk
    }
    if (thing != f)
        QVERIFY(QFile::link(thing, f));

    TRegIniFile reg(QStringLiteral("Software"), f);  // a FIFO would hold this for ever
    // The error names the path the store was given, also where that is a link to the thing at
    // fault.
    QVERIFY2(reg.loadError().contains(f) && reg.loadError().contains(error),
             qPrintable(reg.loadError()));
    QCOMPARE(reg.ReadString(QStringLiteral("Voxa"), QStringLiteral("a"), QStringLiteral("d")),
             QStringLiteral("d"));
    reg.WriteString(QStringLiteral("Voxa"), QStringLiteral("a"), QStringLiteral("2"));

    // A regular file of our own now holds the settings; what was there is
    // kept whole as .bad, a link as the link, and what it leads to is as it was.
    struct stat st {};
    // lstat looks at the name itself; stat would follow a link and could not show that a real file
    // has taken its place.
    QCOMPARE(::lstat(QFile::encodeName(f).constData(), &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(st.st_mode & 0777, 0600u);
    QCOMPARE(TRegIniFile(QStringLiteral("Software"), f)
                 .ReadString(QStringLiteral("Voxa"), QStringLiteral("a"), QString()),
             QStringLiteral("2"));
    const QString bad = f + QStringLiteral(".bad");
    QCOMPARE(::lstat(QFile::encodeName(bad).constData(), &st), 0);
    if (thing != f)
        QCOMPARE(QFileInfo(bad).symLinkTarget(), thing);
    // For a link this is the target, which has not moved; otherwise it is the thing itself under
    // its new name.
    const QByteArray kept = thing != f ? thingName : QFile::encodeName(bad);
    QCOMPARE(::lstat(kept.constData(), &st), 0);
    if (kind.endsWith(QLatin1String("fifo")))
        QVERIFY(S_ISFIFO(st.st_mode));
    else if (kind == QLatin1String("link to device"))
        QVERIFY(S_ISCHR(st.st_mode));
    else
        QCOMPARE(qint64(st.st_size), TRegIniFile::kMaxFileSize + 1);
}

// Runs the slots under a QCoreApplication, so no display is needed. The include after it brings in
// the code moc makes for a Q_OBJECT class declared in a source file.
QTEST_GUILESS_MAIN(TestRegIni)
#include "tst_regini.moc"
