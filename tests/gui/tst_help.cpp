// SPDX-License-Identifier: GPL-3.0-or-later
// The help button and the tray menu's "Help": the file they hand to the
// desktop when the program is not installed (run from its build folder).
#include <QDesktopServices>
#include <QtTest>

#include "Forms.h"

// Stands in for the desktop: takes the file URLs the program asks it to open.
class DesktopStandIn : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

class TestHelp : public QObject {
    Q_OBJECT
private slots:
    void init() {
        home = QDir::currentPath();
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
        desktop.opened.clear();
    }
    void cleanup() {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QDir::setCurrent(home);
    }

    void theHelpIsTheCurrentFoldersFileByItsAbsolutePath_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("helpHere");
        QTest::newRow("help button") << "ToolButton13" << true;
        QTest::newRow("tray menu Help") << "Help1" << true;
        QTest::newRow("help button, no file") << "ToolButton13" << false;
        QTest::newRow("tray menu Help, no file") << "Help1" << false;
    }
    void theHelpIsTheCurrentFoldersFileByItsAbsolutePath() {
        QFETCH(QString, item);
        QFETCH(bool, helpHere);
        QTemporaryDir folder;
        QVERIFY(QDir::setCurrent(folder.path()));
        const QString help = QDir(folder.path()).absoluteFilePath("voxanello.chm");
        if (helpHere) {
            QFile file(help);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("ITSF");
        }
        Forms app;
        app.start();
        TForm1& f = *Form1;
        // A text read before the help is asked for.
        app.clipboard.copyText(QStringLiteral("letto prima"));
        QTRY_COMPARE(f.LastText(), QStringLiteral("letto prima"));

        QAction* action = f.findChild<QAction*>(item);
        QVERIFY(action);
        action->trigger();

        // Nothing to choose between (no installed pages beside a build), so
        // the desktop is asked at once; a missing file is its to report.
        QCOMPARE(desktop.opened.size(), 1);
        QCOMPARE(desktop.opened.first(), QUrl::fromLocalFile(help));
        QVERIFY(app.boxes.errors.isEmpty());
        QCOMPARE(f.LastText(), QStringLiteral("letto prima"));
        QVERIFY(Child<QCheckBox>(&f, "CheckBox1")->isChecked());
    }

private:
    QString home;
    DesktopStandIn desktop;
};

QTEST_MAIN(TestHelp)
#include "tst_help.moc"
