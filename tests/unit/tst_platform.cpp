// Platform stand-ins: the single-instance lock.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

#include "IntConvert.h"
#include "SingleInstance.h"

class TestPlatform : public QObject {
    Q_OBJECT
private slots:
    void secondLockFailsFirstKeepsIt();
    void lockGoesWithTheProcessEvenKilled();
    void untrustedRuntimeFolderIsNotUsed();
    void integerConversion_data();
    void integerConversion();
};

void TestPlatform::secondLockFailsFirstKeepsIt() {
    QTemporaryDir dir;
    chmod(dir.path().toLocal8Bit().constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    {
        SingleInstance first(QStringLiteral("OneOnlyDemo"));
        QVERIFY(first.acquired());
        QCOMPARE(first.path(), dir.path() + QStringLiteral("/OneOnlyDemo"));
        SingleInstance second(QStringLiteral("OneOnlyDemo"));
        QVERIFY(!second.acquired());
        QVERIFY(first.acquired());
    }
    SingleInstance again(QStringLiteral("OneOnlyDemo"));
    QVERIFY(again.acquired());
}

void TestPlatform::lockGoesWithTheProcessEvenKilled() {
    QTemporaryDir dir;
    chmod(dir.path().toLocal8Bit().constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    // Another process takes the same lock with flock(1) on a descriptor it
    // keeps, then becomes a plain sleep that holds it, and is killed.
    QProcess holder;
    holder.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("exec 9>\"$0\" && flock 9 && echo locked && exec sleep 30"),
                  dir.path() + QStringLiteral("/OneOnlyDemo")});
    QVERIFY(holder.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return holder.canReadLine(); }, 10000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));
    QVERIFY(!SingleInstance(QStringLiteral("OneOnlyDemo")).acquired());
    holder.kill();  // the process we started, by its id
    QVERIFY(holder.waitForFinished());
    QTRY_VERIFY(SingleInstance(QStringLiteral("OneOnlyDemo")).acquired());
}

void TestPlatform::untrustedRuntimeFolderIsNotUsed() {
    QTemporaryDir open;
    chmod(open.path().toLocal8Bit().constData(), 0777);
    qputenv("XDG_RUNTIME_DIR", open.path().toLocal8Bit());
    const QString folder = SingleInstance::runtimeFolder();
    QVERIFY(!folder.isEmpty());
    QVERIFY(folder != open.path());
    struct stat st {};
    QCOMPARE(stat(folder.toLocal8Bit().constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0700u);
}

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
    QTest::newRow("negative hex") << "-$10" << true << -16;
    QTest::newRow("leading zeros") << "007" << true << 7;
    QTest::newRow("max") << "2147483647" << true << 2147483647;
    QTest::newRow("min") << "-2147483648" << true << int(-2147483647 - 1);
    QTest::newRow("over max") << "2147483648" << false << 0;
    QTest::newRow("under min") << "-2147483649" << false << 0;
    QTest::newRow("huge") << "99999999999999999999" << false << 0;
    QTest::newRow("hex over") << "0x80000000" << false << 0;
    QTest::newRow("unit after") << "12pt" << false << 0;
    QTest::newRow("trailing blank") << "12 " << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blank only") << "  " << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("prefix only") << "0x" << false << 0;
    QTest::newRow("dollar only") << "$" << false << 0;
    QTest::newRow("hex digit in decimal") << "1a" << false << 0;
    QTest::newRow("tab is not a blank") << "\t1" << false << 0;
    QTest::newRow("arabic-indic digit") << QString(QChar(0x0661)) << false << 0;
}

void TestPlatform::integerConversion() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    std::int32_t got = 12345;
    QCOMPARE(TryStrToInt(text, &got), ok);
    if (ok) {
        QCOMPARE(got, value);
        QCOMPARE(StrToInt(text), value);
    } else {
        try {
            StrToInt(text);
            QFAIL("no error");
        } catch (const EConvertError& e) {
            QCOMPARE(QString::fromStdString(e.what()),
                     QStringLiteral("'%1' is not a valid integer value").arg(text));
        }
    }
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
