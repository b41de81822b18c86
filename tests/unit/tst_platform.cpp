// SPDX-License-Identifier: GPL-3.0-or-later
// Platform stand-ins: the single-instance lock.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

#include "IntConvert.h"
#include "SingleInstance.h"

// Most of these tests hand SingleInstance places inside a temporary folder, so they neither meet
// nor disturb a copy the user is running.
class TestPlatform : public QObject {
    Q_OBJECT
private slots:
    void secondLockFailsFirstKeepsIt();
    void lockGoesWithTheProcessEvenKilled();
    void untrustedRuntimeFolderIsNotUsed();
    void theLockIsTheSameWhateverTheEnvironment();
    void aSessionFolderThatCameLaterFindsTheCopyRunning();
    void aSquattedFallbackFolderIsPassedOver_data();
    void aSquattedFallbackFolderIsPassedOver();
    void withNoPrivateFolderTheFailureSaysWhy();
    void integerConversion_data();
    void integerConversion();
};

namespace {

// The mode 0700 is what makes a folder fit to hold the lock. The path is returned as bytes in the
// file system's encoding, ready for the system calls.
QByteArray PrivateFolder(const QTemporaryDir& dir, const char* name) {
    const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
    mkdir(path.constData(), 0700);
    return path;
}

// Stands for another user. Giving files to it needs root, so the tests that do so skip themselves
// otherwise.
constexpr uid_t kNobody = 65534;

// A session's places, all in `dir`: its runtime folder, a temporary folder
// and a home.
SingleInstance::Places SessionPlaces(const QTemporaryDir& dir) {
    // The order is that of the fields: runtime folder, temporary folder, home.
    return {PrivateFolder(dir, "run-user"), PrivateFolder(dir, "tmp"), PrivateFolder(dir, "home")};
}

}  // namespace

void TestPlatform::secondLockFailsFirstKeepsIt() {
    QTemporaryDir dir;
    const SingleInstance::Places places = SessionPlaces(dir);
    {
        SingleInstance first(QStringLiteral("OneOnlyDemo"), places);
        QVERIFY(first.acquired());
        // With a good runtime folder the lock lies there, in a file with the name given.
        QCOMPARE(first.path(), QFile::decodeName(places.userRuntimeDir) + "/OneOnlyDemo");
        // Both are in one process, so the lock has to tell two holders apart there too. A lock
        // owned by the process, as those of fcntl are, would let the second one in.
        SingleInstance second(QStringLiteral("OneOnlyDemo"), places);
        QVERIFY(!second.acquired());
        QVERIFY2(second.failure().isEmpty(), "another copy running is no failure to report");
        QVERIFY(first.acquired());
    }
    // Both objects ended with the block above, so the lock must be free again.
    SingleInstance again(QStringLiteral("OneOnlyDemo"), places);
    QVERIFY(again.acquired());
}

void TestPlatform::lockGoesWithTheProcessEvenKilled() {
    QTemporaryDir dir;
    const SingleInstance::Places places = SessionPlaces(dir);
    // Another process takes the same lock with flock(1) on a descriptor it
    // keeps, then becomes a plain sleep that holds it, and is killed.
    QProcess holder;
    // The shell gets the lock's path as $0, opens it on descriptor 9 and locks that. Its last exec
    // turns the same process into sleep, which keeps the descriptor, so killing the process
    // started here kills the holder itself.
    holder.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("exec 9>\"$0\" && flock 9 && echo locked && exec sleep 30"),
                  QFile::decodeName(places.userRuntimeDir) + QStringLiteral("/OneOnlyDemo")});
    QVERIFY(holder.waitForStarted());
    // The word is printed after the lock is taken; trying before it came could find the lock still
    // free.
    QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine(), 10000);
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));
    QVERIFY(!SingleInstance(QStringLiteral("OneOnlyDemo"), places).acquired());
    // A killed process cleans nothing up. The lock goes because the system closes its descriptors,
    // so a lock that relied on a file being deleted would fail here.
    holder.kill();  // the process we started, by its id
    QVERIFY(holder.waitForFinished());
    QTRY_VERIFY(SingleInstance(QStringLiteral("OneOnlyDemo"), places).acquired());
}

void TestPlatform::untrustedRuntimeFolderIsNotUsed() {
    QTemporaryDir dir;
    SingleInstance::Places places = SessionPlaces(dir);
    // Open to all, the folder could be written to by other users. chmod is used because the umask
    // would cut the mode given to mkdir.
    chmod(places.userRuntimeDir.constData(), 0777);
    const QStringList folders = SingleInstance::lockFolders(places);
    // For user id 1000 the one folder is voxanello-1000 in the temporary folder. Home is not
    // listed, since the temporary folder served.
    QCOMPARE(folders, QStringList{QFile::decodeName(places.tempDir) + "/voxanello-" +
                                  QString::number(getuid())});
    struct stat st {};
    // lockFolders() does not just name the folder, it also makes it, closed to others.
    QCOMPARE(stat(QFile::encodeName(folders.front()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0700u);
}

void TestPlatform::theLockIsTheSameWhateverTheEnvironment() {
    // The places come from the user's id alone: copies started with other
    // runtime folders, temporary folders and homes in their environment,
    // or with none, find one lock.
    QTemporaryDir dir;
    const QByteArray root = PrivateFolder(dir, "root");
    QVERIFY(QDir().mkpath(QFile::decodeName(root) + "/tmp"));
    // Moves the places found from the user's id under this root, so the constructor without places
    // can be tried away from the real ones.
    qputenv("VOXANELLO_TEST_ROOT", root);
    const QByteArray session = PrivateFolder(dir, "session");
    const QByteArray other = PrivateFolder(dir, "other");
    qputenv("XDG_RUNTIME_DIR", session);
    const SingleInstance first(QStringLiteral("OneOnlyDemo"));
    QVERIFY2(first.acquired(), qPrintable(first.failure()));
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", other);
    qputenv("HOME", other);
    // The three objects all live to the end of the test, so the first still holds the lock when
    // the others try for it.
    const SingleInstance terminal(QStringLiteral("OneOnlyDemo"));
    qputenv("XDG_RUNTIME_DIR", other);
    const SingleInstance elsewhere(QStringLiteral("OneOnlyDemo"));
    // Cleared before the checks below, because a failing QVERIFY returns at once and would leave
    // the variables set for the tests after it.
    qunsetenv("XDG_RUNTIME_DIR");
    qunsetenv("TMPDIR");
    qunsetenv("HOME");
    qunsetenv("VOXANELLO_TEST_ROOT");
    QVERIFY(!terminal.acquired());
    QVERIFY(terminal.failure().isEmpty());
    QVERIFY(!elsewhere.acquired());
    QVERIFY(elsewhere.failure().isEmpty());
    // Both folders named in the environment are still empty: nothing was even tried there.
    QVERIFY(QDir(QFile::decodeName(session)).isEmpty());
    QVERIFY(QDir(QFile::decodeName(other)).isEmpty());
}

void TestPlatform::aSessionFolderThatCameLaterFindsTheCopyRunning() {
    // A copy started before the user logged in has no session runtime
    // folder; one started from the session afterwards still finds it.
    QTemporaryDir dir;
    SingleInstance::Places places = SessionPlaces(dir);
    const QByteArray session = places.userRuntimeDir;
    // This path does not exist, so the early copy has to take its lock in a later place.
    places.userRuntimeDir = session + "-not-yet";
    const SingleInstance early(QStringLiteral("OneOnlyDemo"), places);
    QVERIFY(early.acquired());
    places.userRuntimeDir = session;
    // The session's own folder is free at this point. Looking there alone would let a second copy
    // run, so the fallback places have to be tried as well.
    const SingleInstance later(QStringLiteral("OneOnlyDemo"), places);
    QVERIFY(!later.acquired());
    QVERIFY(later.failure().isEmpty());
    // Nor does a refused copy keep the session's lock from the next one.
    QVERIFY(SingleInstance(QStringLiteral("OneOnlyDemo"), {session, {}, {}}).acquired());
}

void TestPlatform::aSquattedFallbackFolderIsPassedOver_data() {
    QTest::addColumn<QString>("squat");
    QTest::newRow("another user's folder") << "other";
    QTest::newRow("another user's folder, open to all") << "other open";
    QTest::newRow("a link to another user's folder") << "link";
    QTest::newRow("our own folder, open to all") << "open";
}

void TestPlatform::aSquattedFallbackFolderIsPassedOver() {
    QFETCH(QString, squat);
    QTemporaryDir dir;
    // QTemporaryDir makes its folder for the owner alone; opened, it lets another user through,
    // and `temp` below gets the mode a shared /tmp has.
    chmod(dir.path().toLocal8Bit().constData(), 0755);
    const QByteArray temp = PrivateFolder(dir, "tmp");
    chmod(temp.constData(), 01777);
    const QByteArray home = PrivateFolder(dir, "home");
    // The name can be worked out from the user id, so someone else may have made it first.
    const QByteArray fallback = temp + "/voxanello-" + QByteArray::number(getuid());
    const QByteArray elsewhere = PrivateFolder(dir, "elsewhere");
    if (squat == QLatin1String("link")) {
        QCOMPARE(symlink(elsewhere.constData(), fallback.constData()), 0);
        // lchown changes the link itself and chown the folder it leads to, so both belong to the
        // other user.
        if (lchown(fallback.constData(), kNobody, kNobody) != 0 ||
            chown(elsewhere.constData(), kNobody, kNobody) != 0)
            QSKIP("needs to give files to another user (root)");
    } else {
        QCOMPARE(mkdir(fallback.constData(), 0700), 0);
        // The row's name is read from both ends: "other open" gives the folder away here and opens
        // it below, while "open" keeps it ours and only opens it.
        if (squat.startsWith(QLatin1String("other")) &&
            chown(fallback.constData(), kNobody, kNobody) != 0)
            QSKIP("needs to give files to another user (root)");
        if (squat.endsWith(QLatin1String("open")))
            chmod(fallback.constData(), 0777);
    }
    const SingleInstance lock(QStringLiteral("OneOnlyDemo"), {{}, temp, home});
    QVERIFY2(lock.acquired(), qPrintable(lock.failure()));
    // With no runtime folder and the temporary one refused, the lock goes under home, where .cache
    // did not exist and had to be made.
    QCOMPARE(lock.path(), QString::fromLocal8Bit(home + "/.cache/voxanello/OneOnlyDemo"));
    struct stat st {};
    // lstat looks at the entry itself, so a link in the folder's place would not pass for it.
    QCOMPARE(lstat((home + "/.cache/voxanello").constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0700u);
    QCOMPARE(st.st_uid, getuid());
    // Nothing was made in the squatted folder or where its link leads.
    QVERIFY(QDir(QString::fromLocal8Bit(elsewhere)).isEmpty());
    QVERIFY(!QFile::exists(QString::fromLocal8Bit(fallback + "/OneOnlyDemo")));
    // A second copy finds the same place.
    QVERIFY(!SingleInstance(QStringLiteral("OneOnlyDemo"), {{}, temp, home}).acquired());
}

void TestPlatform::withNoPrivateFolderTheFailureSaysWhy() {
    QTemporaryDir dir;
    const QByteArray temp = PrivateFolder(dir, "tmp");
    const QByteArray home = PrivateFolder(dir, "home");
    // Each place left is spoiled in its own way: this one will belong to another user, and the one
    // under home is ours but open to all.
    const QByteArray fallback = temp + "/voxanello-" + QByteArray::number(getuid());
    QCOMPARE(mkdir(fallback.constData(), 0700), 0);
    QCOMPARE(mkdir((home + "/.cache").constData(), 0700), 0);
    QCOMPARE(mkdir((home + "/.cache/voxanello").constData(), 0777), 0);
    chmod((home + "/.cache/voxanello").constData(), 0777);
    if (chown(fallback.constData(), kNobody, kNobody) != 0)
        QSKIP("needs to give files to another user (root)");
    QString why;
    QVERIFY(SingleInstance::lockFolders({{}, temp, home}, &why).isEmpty());
    const SingleInstance lock(QStringLiteral("OneOnlyDemo"), {{}, temp, home});
    QVERIFY(!lock.acquired());
    // The object reports the very reason lockFolders() gives, and the text has to name both
    // folders that were turned down.
    QCOMPARE(lock.failure(), why);
    QVERIFY2(why.contains(QString::fromLocal8Bit(fallback)) &&
                 why.contains(QString::fromLocal8Bit(home + "/.cache/voxanello")),
             qPrintable(why));
    QVERIFY(why.startsWith(QLatin1String("Voxanello cannot make sure that only one copy")));
}

// Rows that are not ok carry 0 only to fill the column; the value is not compared for them.
void TestPlatform::integerConversion_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "300" << true << 300;
    QTest::newRow("leading blank") << " 14" << true << 14;
    QTest::newRow("many blanks") << "   7" << true << 7;
    QTest::newRow("plus") << "+5" << true << 5;
    QTest::newRow("minus") << "-1" << true << -1;
    QTest::newRow("0x hex") << "0x10" << true << 16;
    QTest::newRow("0X hex") << "0X1f" << true << 31;
    QTest::newRow("dollar hex") << "$FF" << true << 255;
    // The sign comes before the prefix and applies to the whole number: 1 * 16 + 0, then negated.
    QTest::newRow("negative hex") << "-$10" << true << -16;
    QTest::newRow("leading zeros") << "007" << true << 7;
    QTest::newRow("max") << "2147483647" << true << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, and the minus is applied to
    // it afterwards.
    QTest::newRow("min") << "-2147483648" << true << int(-2147483647 - 1);
    QTest::newRow("over max") << "2147483648" << false << 0;
    QTest::newRow("under min") << "-2147483649" << false << 0;
    QTest::newRow("huge") << "99999999999999999999" << false << 0;
    // This is 2147483648, one more than the largest value. It must be refused and not wrap round
    // to the smallest.
    QTest::newRow("hex over") << "0x80000000" << false << 0;
    QTest::newRow("unit after") << "12pt" << false << 0;
    // Blanks are accepted in front but not behind.
    QTest::newRow("trailing blank") << "12 " << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blank only") << "  " << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("prefix only") << "0x" << false << 0;
    QTest::newRow("dollar only") << "$" << false << 0;
    QTest::newRow("hex digit in decimal") << "1a" << false << 0;
    QTest::newRow("tab is not a blank") << "\t1" << false << 0;
    // A digit to Unicode, but only 0 to 9, and the hex letters after a prefix, count here.
    QTest::newRow("arabic-indic digit") << QString(QChar(0x0661)) << false << 0;
}

void TestPlatform::integerConversion() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    // Starts at a value no row expects, so a conversion that reports success without storing
    // anything is caught.
    std::int32_t got = 12345;
    QCOMPARE(TryStrToInt(text, &got), ok);
    if (ok) {
        QCOMPARE(got, value);
        QCOMPARE(StrToInt(text), value);
    } else {
        // StrToInt() must refuse just what TryStrToInt() refuses, by throwing. QFAIL returns from
        // the test and throws nothing the catch below would take.
        try {
            StrToInt(text);
            QFAIL("no error");
        } catch (const EConvertError& e) {
            // The message quotes the text exactly as given, blanks included.
            QCOMPARE(QString::fromStdString(e.what()),
                     QStringLiteral("'%1' is not a valid integer value").arg(text));
        }
    }
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
