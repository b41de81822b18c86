// The settings store's file: the registry export format, typed values, what
// reading and writing may and may not do to the file.
#include <QTemporaryDir>
#include <QtTest>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RegIniFile.h"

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
    void unwritableFolderFailsAndKeepsOld();
    void privateModes();
    void fullDiskFailsAndKeepsOld();
    void readOnlyFolderFailsAndKeepsOld();
    void killedMidSaveNeverLeavesADamagedFile();

private:
    // A tiny file system of our own at `path`; false where mounting is not
    // allowed (not root).
    bool mountScratch(const QString& path, const char* options) {
        QDir().mkpath(path);
        return QProcess::execute("mount", {"-t", "tmpfs", "-o", options, "tmpfs", path}) == 0;
    }
    void unmount(const QString& path) { QProcess::execute("umount", {path}); }
    static QByteArray contents(const QString& f) {
        QFile file(f);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    QString write(const QString& content) {
        const QString f = dir_.path() + QStringLiteral("/cfg/registry.reg");
        QDir().mkpath(QFileInfo(f).absolutePath());
        QFile file(f);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content.toUtf8());
        return f;
    }
    QTemporaryDir dir_;
};

void TestRegIni::readingNeverCreates() {
    const QString f = dir_.path() + QStringLiteral("/none/registry.reg");
    TRegIniFile reg(QStringLiteral("Software"), f);
    QCOMPARE(reg.ReadString(QStringLiteral("Voxa"), QStringLiteral("stPos"), QStringLiteral("300")),
             QStringLiteral("300"));
    QVERIFY(reg.loadError().isEmpty());
    QVERIFY(!QFile::exists(f));
    QVERIFY(!QDir(dir_.path() + QStringLiteral("/none")).exists());
}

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
    QTest::newRow("other control characters") << QStringLiteral("\x01\x08\x1b[0m\x7f");
    QTest::newRow("backslash before a line break") << QStringLiteral("a\\\nb\\");
    QTest::newRow("quotes and a break") << QStringLiteral("\"a\"\n\"b\"");
    QTest::newRow("a break and a trailing backslash") << QStringLiteral("x\ny\\");
    QTest::newRow("a line that looks like a key") << QStringLiteral("x\n[HKEY_CURRENT_USER\\X]");
    QTest::newRow("a comment line") << QStringLiteral("x\n; not a comment \\");
    QTest::newRow("many lines, past one line of the file")
        << QStringLiteral("città\n").repeated(60);
    QTest::newRow("outside the basic plane, and a break") << QStringLiteral("\U0001F600\n!");
    QTest::newRow("half a surrogate pair") << QString(QChar(0xD83D)) + QStringLiteral("x");
}

void TestRegIni::textsReadBackEqual() {
    QFETCH(QString, text);
    const QString f = dir_.path() + QStringLiteral("/rt/registry.reg");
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
    QFile file(f);
    file.open(QIODevice::ReadOnly);
    QVERIFY(file.readAll().startsWith(
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Voxa]\n"));
}

void TestRegIni::typedValues() {
    const QString f = write(QStringLiteral(
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Voxa]\r\n"
        "\"sz\"=\"12\"\r\n\"num\"=dword:0000000c\r\n\"bin\"=hex:01,02\r\n"
        "\"exp\"=hex(2):31,00,34,00,00,00,39,00,\\\r\n  00,00\r\n"));
    TRegIniFile reg(QStringLiteral("Software"), f);
    QVERIFY2(reg.loadError().isEmpty(), qPrintable(reg.loadError()));
    QCOMPARE(reg.ReadString(QStringLiteral("Voxa"), QStringLiteral("sz"), QString()),
             QStringLiteral("12"));
    QCOMPARE(reg.ReadString(QStringLiteral("Voxa"), QStringLiteral("exp"), QString()),
             QStringLiteral("14"));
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
    file.close();

    TRegIniFile reg(QStringLiteral("Software"), f);
    QVERIFY2(reg.loadError().isEmpty(), qPrintable(reg.loadError()));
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

void TestRegIni::aSymbolicLinkIsWrittenThroughAndKept_data() {
    QTest::addColumn<QString>("leadsTo");  // how the link names its target
    QTest::newRow("relative") << QStringLiteral("../dotfiles/voxa.reg");
    QTest::newRow("absolute") << QStringLiteral("%1/dotfiles/voxa.reg");
    QTest::newRow("through a second link") << QStringLiteral("%1/second.reg");
}

void TestRegIni::aSymbolicLinkIsWrittenThroughAndKept() {
    QFETCH(QString, leadsTo);
    const QString base = dir_.path() + QStringLiteral("/linked-") + QTest::currentDataTag();
    const QString dotfiles = base + QStringLiteral("/dotfiles");
    const QString target = dotfiles + QStringLiteral("/voxa.reg");
    const QString link = base + QStringLiteral("/cfg/registry.reg");
    QVERIFY(QDir().mkpath(dotfiles));
    QVERIFY(QDir().mkpath(QFileInfo(link).absolutePath()));
    TRegIniFile(QStringLiteral("Software"), target)
        .WriteString(QStringLiteral("Voxa"), QStringLiteral("stPos"), QStringLiteral("1"));
    QVERIFY(QFile::link(target, base + QStringLiteral("/second.reg")));
    QVERIFY(QFile::link(leadsTo.contains(QLatin1String("%1")) ? leadsTo.arg(base) : leadsTo, link));

    TRegIniFile reg(QStringLiteral("Software"), link);
    QCOMPARE(reg.ReadString(QStringLiteral("Voxa"), QStringLiteral("stPos"), QString()),
             QStringLiteral("1"));
    reg.WriteString(QStringLiteral("Voxa"), QStringLiteral("stPos"), QStringLiteral("2"));

    QVERIFY2(QFileInfo(link).isSymLink(), "the link was replaced by a file");
    QCOMPARE(TRegIniFile(QStringLiteral("Software"), target)
                 .ReadString(QStringLiteral("Voxa"), QStringLiteral("stPos"), QString()),
             QStringLiteral("2"));
    // Nothing left behind beside the link or the target.
    QCOMPARE(QDir(dotfiles).entryList(QDir::Files), QStringList{"voxa.reg"});
    QCOMPARE(QDir(QFileInfo(link).absolutePath()).entryList(QDir::Files | QDir::System),
             QStringList{"registry.reg"});
}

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

void TestRegIni::unparseableFileIsReportedAndKept() {
    const QString bad = QStringLiteral(
        "Windows Registry Editor Version "
        "5.00\n\n[HKEY_CURRENT_USER\\Software\\Voxa]\n\"a\"=\"1\"\nthis is no value\n");
    const QString f = write(bad);
    TRegIniFile reg(QStringLiteral("Software"), f);
    QVERIFY(reg.loadError().contains(f));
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

void TestRegIni::unwritableFolderFailsAndKeepsOld() {
    // The folder's place is taken by a plain file: nothing can be written
    // there, as root too.
    const QString blocker = dir_.path() + QStringLiteral("/blocked");
    QFile b(blocker);
    QVERIFY(b.open(QIODevice::WriteOnly));
    b.close();
    TRegIniFile reg(QStringLiteral("Software"), blocker + QStringLiteral("/registry.reg"));
    try {
        reg.WriteString(QStringLiteral("Voxa"), QStringLiteral("stPos"), QStringLiteral("1"));
        QFAIL("write succeeded");
    } catch (const ERegIniError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Failed to create key Voxa"));
    }
    QCOMPARE(reg.ReadString(QStringLiteral("Voxa"), QStringLiteral("stPos"), QStringLiteral("d")),
             QStringLiteral("d"));
}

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

void TestRegIni::fullDiskFailsAndKeepsOld() {
    const QString mount = dir_.path() + QStringLiteral("/full");
    if (!mountScratch(mount, "size=16k,mode=0700"))
        QSKIP("needs to mount a small file system (root)");
    const QString f = mount + QStringLiteral("/voxanello/registry.reg");
    TRegIniFile reg(QStringLiteral("Software"), f);
    reg.WriteString(QStringLiteral("Voxa"), QStringLiteral("stPos"), QStringLiteral("300"));
    const QByteArray before = contents(f);
    try {
        reg.WriteString(QStringLiteral("Voxa"), QStringLiteral("big"), QString(40000, 'x'));
        unmount(mount);
        QFAIL("a write larger than the disk succeeded");
    } catch (const ERegIniError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Failed to set data for 'big'"));
    }
    QCOMPARE(contents(f), before);
    QCOMPARE(QDir(mount + "/voxanello").entryList(QDir::Files), QStringList{"registry.reg"});
    // The store still holds what is on disk.
    QCOMPARE(reg.ReadString(QStringLiteral("Voxa"), QStringLiteral("big"), QStringLiteral("d")),
             QStringLiteral("d"));
    unmount(mount);
}

void TestRegIni::readOnlyFolderFailsAndKeepsOld() {
    const QString mount = dir_.path() + QStringLiteral("/ro");
    if (!mountScratch(mount, "size=64k,mode=0700"))
        QSKIP("needs to mount a small file system (root)");
    const QString f = mount + QStringLiteral("/voxanello/registry.reg");
    TRegIniFile(QStringLiteral("Software"), f)
        .WriteString(QStringLiteral("Voxa"), QStringLiteral("stPos"), QStringLiteral("300"));
    const QByteArray before = contents(f);
    QCOMPARE(QProcess::execute("mount", {"-o", "remount,ro", mount}), 0);
    TRegIniFile reg(QStringLiteral("Software"), f);
    try {
        reg.WriteString(QStringLiteral("Voxa"), QStringLiteral("stPos"), QStringLiteral("1"));
        unmount(mount);
        QFAIL("a write to a read-only folder succeeded");
    } catch (const ERegIniError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Failed to set data for 'stPos'"));
    }
    QCOMPARE(contents(f), before);
    unmount(mount);
}

void TestRegIni::killedMidSaveNeverLeavesADamagedFile() {
    const QString f = dir_.path() + QStringLiteral("/killed/voxanello/registry.reg");
    const QStringList names{"tracciaParagrafo",
                            "stPosBarra",
                            "slPosBarra",
                            "sStatoVoxa",
                            "stPos",
                            "slPos",
                            "shW",
                            "swW",
                            "sdimFont",
                            "sFinestraTestoOn",
                            "sRitardoFinestra",
                            "sstileFinestra",
                            "stIdxVoce"};
    auto valueOf = [](const QString& name, int round) {
        // Long enough that a write takes more than one system call's worth.
        return QStringLiteral("%1-%2-").arg(name).arg(round) +
               QString(3000, QChar('a' + round % 26));
    };
    {
        TRegIniFile first(QStringLiteral("Software"), f);
        for (const QString& n : names)
            first.WriteString(QStringLiteral("Voxa"), n, valueOf(n, 0));
    }
    for (int attempt = 0; attempt < 25; ++attempt) {
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The save step of a program that is killed while it runs.
            for (int round = 1;; ++round) {
                TRegIniFile reg(QStringLiteral("Software"), f);
                for (const QString& n : names)
                    reg.WriteString(QStringLiteral("Voxa"), n, valueOf(n, round));
            }
        }
        QThread::usleep(2000 + (attempt * 3137) % 20000);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        const TRegIniFile after(QStringLiteral("Software"), f);
        QVERIFY2(after.loadError().isEmpty(), qPrintable(after.loadError()));
        for (const QString& n : names) {
            const QString v = after.ReadString(QStringLiteral("Voxa"), n, QString());
            QVERIFY2(v.startsWith(n + '-') && v.size() > 3000, qPrintable(n + "=" + v.left(40)));
        }
    }
    // The next save that completes takes away what a killed one left.
    TRegIniFile(QStringLiteral("Software"), f)
        .WriteString(QStringLiteral("Voxa"), QStringLiteral("stPos"), QStringLiteral("1"));
    QCOMPARE(QDir(QFileInfo(f).absolutePath()).entryList(QDir::Files), QStringList{"registry.reg"});
}

QTEST_GUILESS_MAIN(TestRegIni)
#include "tst_regini.moc"
