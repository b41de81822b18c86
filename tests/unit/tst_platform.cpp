// Platform stand-ins: the single-instance lock.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

#include "SingleInstance.h"

class TestPlatform : public QObject {
    Q_OBJECT
private slots:
    void secondLockFailsFirstKeepsIt();
    void lockGoesWithTheProcessEvenKilled();
    void untrustedRuntimeFolderIsNotUsed();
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
    // Another process takes the same lock with flock(1), then is killed
    // (-o: the lock stays with flock itself, not with the command it runs).
    QProcess holder;
    holder.start(QStringLiteral("flock"),
                 {QStringLiteral("-o"), dir.path() + QStringLiteral("/OneOnlyDemo"),
                  QStringLiteral("sleep"), QStringLiteral("30.25")});
    QVERIFY(holder.waitForStarted());
    QTRY_VERIFY(QFile::exists(dir.path() + QStringLiteral("/OneOnlyDemo")));
    QTest::qWait(200);
    QVERIFY(!SingleInstance(QStringLiteral("OneOnlyDemo")).acquired());
    holder.kill();
    holder.waitForFinished();
    QTRY_VERIFY(SingleInstance(QStringLiteral("OneOnlyDemo")).acquired());
    QProcess::execute(QStringLiteral("pkill"),
                      {QStringLiteral("-f"), QStringLiteral("sleep 30.25")});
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

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
