// The built program in a Wayland session (a headless sway, started by
// with_sway.sh): it runs as an X11 client through XWayland and hears what a
// Wayland program copies.
#include <QtTest>
#include <memory>

#include "Desktop.h"

namespace {

constexpr int kHeard = 4000;  // ms within which a copy must be heard

}  // namespace

class TestWayland : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!DesktopAvailable() || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            QSKIP("needs the Wayland session that with_sway.sh starts");
    }

    void aWaylandCopyIsHeard() {
        QTemporaryDir config;
        Ear ear;
        Program program(config.path());
        // As a desktop starts it: no platform chosen.
        QProcessEnvironment env = program.process.processEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        program.process.setProcessEnvironment(env);
        QVERIFY(program.start());

        for (const char* text : {"Copiato da un programma Wayland", "Una seconda copia"}) {
            QVERIFY(ear.waitQuiet(300, 15000));
            QVERIFY(WaylandCopy(QString::fromUtf8(text)));
            const qint64 from = ear.now();
            const qint64 at = ear.waitSound(from, kHeard);
            QVERIFY2(at >= 0, text);
            qInfo("heard %.0f ms after wl-copy returned", (at - from) * 1000.0 / Ear::kRate);
        }
        int code = -1;
        QVERIFY(program.terminate(&code));
        QCOMPARE(code, 0);
    }

    // As when the user copies in a Wayland program while the main window sits
    // unfocused, or hidden in icon mode.
    void aCopyMadeWhileNoX11WindowHasTheFocus() {
        QTemporaryDir config;
        Ear ear;
        Program program(config.path());
        QVERIFY(program.start());
        QVERIFY(ear.waitQuiet(300, 15000));
        QCOMPARE(QProcess::execute("swaymsg", {"workspace", "2"}), 0);
        const qint64 from = ear.now();
        QVERIFY(WaylandCopy(QStringLiteral("Copiato mentre la finestra non ha il fuoco")));
        // The compositor hands it to XWayland only once an X11 window has the
        // focus again; the program reads the Wayland clipboard itself.
        QVERIFY(ear.waitSound(from, kHeard) >= 0);
        // Its window getting the focus back hands XWayland the same copy:
        // it is not read again.
        QVERIFY(ear.waitQuiet(300, 15000));
        QCOMPARE(QProcess::execute("swaymsg", {"workspace", "1"}), 0);
        QVERIFY(ear.silentFor(2000));
        int code = -1;
        QVERIFY(program.terminate(&code));
        QCOMPARE(code, 0);
    }
};

QTEST_MAIN(TestWayland)
#include "tst_wayland.moc"
