// SPDX-License-Identifier: GPL-3.0-or-later
// The installed program on the test desktop: the help button hands the help
// to the application the desktop names for it, through xdg-open, as a user
// who started the program from the applications menu would see it.
#include <QtTest>
#include <memory>

#include "Desktop.h"

namespace {

// Where the help button sits: after a 7-pixel separator, eight 39-pixel
// buttons and three more separators, it is the ninth button.
constexpr int kHelpButtonX = 7 + 39 + 7 + 3 * 39 + 7 + 3 * 39 + 7 + 39 + 39 / 2;
constexpr int kToolBarY = 20;

// Creates missing parent folders, replaces an existing file, and returns the path, or an empty
// string when the file cannot be opened or takes fewer bytes than given. Callers test for the
// empty string.
QString Write(const QString& path, const QByteArray& text, bool executable = false) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return {};
    file.close();
    // Adds the owner's execute bit to the permissions the file already has; without it a desktop
    // entry could not run the script through its Exec line.
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

// A file that is missing and one that is empty both give an empty string, so a log can be polled
// before anything has created it. Trimming drops the newline that ends the last entry.
QString ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

}  // namespace

// One installation under root serves every data row, while scratch and program are made anew for
// each, so no row sees the logs or associations of another.
class TestInstalledProgram : public QObject {
    Q_OBJECT
private slots:
    // A skip or failure here keeps all the tests of the class from running.
    void initTestCase() {
        if (!DesktopAvailable())
            QSKIP("needs the test desktop that scripts/test starts");
        if (QStandardPaths::findExecutable("xdg-open").isEmpty())
            QSKIP("needs xdg-utils");
        QVERIFY(root.isValid());
        // Installed as a user would: the program, its data and its help.
        QProcess install;
        install.setProcessChannelMode(QProcess::ForwardedChannels);
        install.start(QStringLiteral(VOXA_CMAKE),
                      {"--install", VOXA_BUILD_DIR, "--prefix", root.filePath("usr")});
        QVERIFY(install.waitForFinished(120000));
        QCOMPARE(install.exitCode(), 0);
        // Cleaned because these paths are later compared as plain strings with what the recorders
        // logged.
        installedHelp = QDir::cleanPath(root.filePath("usr/share/voxanello/voxanello.chm"));
        installedPages = QDir::cleanPath(root.filePath("usr/share/voxanello/html/index.html"));
        QVERIFY(QFileInfo::exists(installedHelp));
        QVERIFY(QFileInfo::exists(installedPages));
    }

    void init() {
        scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch->isValid());
    }
    // The program goes first, since its settings and its current folder lie inside scratch.
    void cleanup() {
        program.reset();
        scratch.reset();
    }

    // The opener column picks the recorder whose log must fill, and opened picks the path expected
    // in it.
    void theHelpButtonOpensTheHelp_data() {
        QTest::addColumn<bool>("chmViewer");
        QTest::addColumn<bool>("helpInCurrentFolder");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("opened");
        // Started from the applications menu: the current folder is the home,
        // with no help file in it.
        QTest::newRow("installed help, in its viewer") << true << false << "chm"
                                                       << "installed";
        QTest::newRow("no viewer: the pages, in the browser") << false << false << "html"
                                                              << "pages";
        QTest::newRow("the current folder's help first") << true << true << "chm"
                                                         << "current";
        QTest::newRow("no viewer, help in the folder: the pages") << false << true << "html"
                                                                  << "pages";
    }
    void theHelpButtonOpensTheHelp() {
        QFETCH(bool, chmViewer);
        QFETCH(bool, helpInCurrentFolder);
        QFETCH(QString, opener);
        QFETCH(QString, opened);

        // A desktop of our own: two applications that only write down what
        // they were asked to open, and a mimeapps.list that names them. The
        // system's own applications and associations are out of sight.
        const QString data = scratch->filePath("data");
        const QString config = scratch->filePath("config");
        // An empty folder stands in for the system directories: left unset, the XDG search paths
        // would fall back to defaults such as /usr/share and /etc/xdg.
        QDir().mkpath(scratch->filePath("system"));
        QByteArray defaults = "[Default Applications]\ntext/html=voxa-test-html.desktop\n";
        if (chmViewer)
            defaults += "application/vnd.ms-htmlhelp=voxa-test-chm.desktop\n";
        QVERIFY(!Write(config + "/mimeapps.list", defaults).isEmpty());
        // Each recorder appends its first argument to its own log, so the log's name tells which
        // application ran, and a second opening would add a line instead of replacing the first.
        for (const QString kind : {"chm", "html"}) {
            const QString log = scratch->filePath(kind + ".log");
            const QString recorder =
                Write(scratch->filePath("record-" + kind),
                      "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log.toUtf8() + "'\n", true);
            QVERIFY(!recorder.isEmpty());
            QVERIFY(!Write(data + "/applications/voxa-test-" + kind + ".desktop",
                           "[Desktop Entry]\nType=Application\nName=Test " + kind.toUtf8() +
                               "\nExec=" + recorder.toUtf8() + " %f\n")
                         .isEmpty());
        }

        const QString folder = scratch->filePath("home");
        QDir().mkpath(folder);
        const QString currentHelp = folder + "/voxanello.chm";
        // The copy has the same content as the installed help, so only the logged path tells which
        // of the two was opened.
        if (helpInCurrentFolder)
            QVERIFY(QFile::copy(installedHelp, currentHelp));

        program = std::make_unique<Program>(scratch->filePath("settings"));
        program->path = root.filePath("usr/bin/voxanello");
        program->process.setWorkingDirectory(folder);
        // Starts from the environment the process already has, so that only the variables named
        // below change.
        QProcessEnvironment env = program->process.processEnvironment();
        env.insert("XDG_CONFIG_HOME", config);
        env.insert("XDG_CONFIG_DIRS", scratch->filePath("system"));
        env.insert("XDG_DATA_HOME", data);
        env.insert("XDG_DATA_DIRS", scratch->filePath("system"));
        // xdg-open uses such variables to recognise a desktop and hand over to its own opener, or
        // to choose a browser, which would bypass the mimeapps.list written above.
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "BROWSER"})
            env.remove(name);
        program->process.setProcessEnvironment(env);
        QVERIFY(program->start());

        // The position is relative to the program's window: x is 340 for all that precedes the
        // button plus 39 / 2 = 19, so 359, and y is 20.
        QProcess::execute("xdotool",
                          {"mousemove", "--window", program->window, QString::number(kHelpButtonX),
                           QString::number(kToolBarY), "click", "1"});
        const QString log = scratch->filePath(opener + ".log");
        // The click returns before the help has passed through xdg-open to the recorder, so the
        // log is polled for up to 15 s.
        QTRY_VERIFY2_WITH_TIMEOUT(!ReadAll(log).isEmpty(),
                                  qPrintable("nothing reached the " + opener + " application"),
                                  15000);
        const QString expected = opened == "installed" ? installedHelp
                                 : opened == "current" ? currentHelp
                                                       : installedPages;
        // The whole log is compared, so a second line already there would fail too.
        QCOMPARE(ReadAll(log), expected);
        // A recorder's log first exists when that recorder runs, so its absence shows the other
        // application was not started: for opener chm, html.log must be missing.
        const QString other =
            scratch->filePath((opener == "chm" ? "html" : "chm") + QString(".log"));
        QVERIFY2(!QFileInfo::exists(other), "both applications were started");
        QCOMPARE(program->process.state(), QProcess::Running);
    }

private:
    QTemporaryDir root;
    QString installedHelp;
    QString installedPages;
    std::unique_ptr<QTemporaryDir> scratch;
    std::unique_ptr<Program> program;
};

QTEST_MAIN(TestInstalledProgram)
#include "tst_install_e2e.moc"
