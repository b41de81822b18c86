// SPDX-License-Identifier: GPL-3.0-or-later
// The built program in a Wayland session (a headless sway or KWin, started by
// with_sway.sh or with_kwin.sh): it runs as an X11 client through XWayland
// and hears what a Wayland program copies while a Wayland window has the
// focus, which the compositors hand to XWayland only once an X11 window
// has it.
#include <QtTest>
#include <memory>

#include "Desktop.h"

namespace {

constexpr int kHeard = 4000;  // ms within which a copy must be heard

QString WlOffer() {
    return qEnvironmentVariable("VOXA_WL_OFFER", QStringLiteral(VOXA_WL_OFFER));
}

}  // namespace

class TestWayland : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!DesktopAvailable() || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            QSKIP("needs the Wayland session that with_sway.sh or with_kwin.sh starts");
    }

    void init() {
        config = std::make_unique<QTemporaryDir>();
        ear = std::make_unique<Ear>();
        program = std::make_unique<Program>(config->path());
        // As a desktop starts it: no platform chosen.
        QProcessEnvironment env = program->process.processEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        program->process.setProcessEnvironment(env);
    }
    void cleanup() {
        if (program->process.state() != QProcess::NotRunning) {
            int code = -1;
            QVERIFY(program->terminate(&code));
            QCOMPARE(code, 0);
        }
        program.reset();
        ear.reset();
        config.reset();
    }

    // As when the user copies in a Wayland program while the main window
    // sits unfocused, or hidden in icon mode.
    void aWaylandCopyIsHeardWhileAWaylandWindowHasTheFocus() {
        QVERIFY(program->start());
        WaylandWindow window(*program);
        QVERIFY2(window.focused, "the Wayland window never got the focus");
        for (const char* text : {"Copiato da un programma Wayland", "Una seconda copia"}) {
            QVERIFY(ear->waitQuiet(300, 15000));
            QVERIFY(WaylandCopy(QString::fromUtf8(text)));
            const qint64 from = ear->now();
            const qint64 at = ear->waitSound(from, kHeard);
            QVERIFY2(at >= 0, text);
            qInfo("heard %.0f ms after wl-copy returned", (at - from) * 1000.0 / Ear::kRate);
        }
    }

    void aSecretIsNeverRead() {
        QVERIFY(program->start());
        WaylandWindow window(*program);
        QVERIFY(window.focused);
        {
            Owner secret(WlOffer(), {"text/plain;charset=utf-8=la mia parola segreta",
                                     "x-kde-passwordManagerHint=secret"});
            QVERIFY(secret.ready);
            QVERIFY(ear->silentFor(2000));
        }
        const qint64 from = ear->now();
        QVERIFY(WaylandCopy(QStringLiteral("Dopo il segreto")));
        QVERIFY(ear->waitSound(from, kHeard) >= 0);
    }

    void theClipboardAtStartIsNotRead() {
        QVERIFY(WaylandCopy(QStringLiteral("Copiato prima che il programma partisse")));
        QVERIFY(program->start());
        QVERIFY(ear->silentFor(2000));
        const qint64 from = ear->now();
        QVERIFY(WaylandCopy(QStringLiteral("Copiato dopo")));
        QVERIFY(ear->waitSound(from, kHeard) >= 0);
    }

    // An X11 program's copy is announced by XWayland and, through the
    // compositor, by the Wayland clipboard: read once.
    void anX11CopyIsHeardOnce() {
        QVERIFY(program->start());
        QVERIFY(ear->waitQuiet(300, 15000));
        const qint64 from = ear->now();
        QVERIFY(Copy("Copiato da un programma X11"));
        const qint64 at = ear->waitSound(from, kHeard);
        QVERIFY(at >= 0);
        qInfo("heard %.0f ms after xclip returned", (at - from) * 1000.0 / Ear::kRate);
        QVERIFY(ear->waitQuiet(600, 15000));
        QVERIFY2(ear->silentFor(2000), "read a second time");
    }

    // A compositor that cannot be reached, or refuses its clipboard: the
    // program reads through XWayland, and says nothing.
    void withoutTheWaylandClipboardCopiesAreReadThroughX11() {
        QProcessEnvironment env = program->process.processEnvironment();
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("voxa-nowhere"));
        program->process.setProcessEnvironment(env);
        QVERIFY(program->start());
        QVERIFY(ear->waitQuiet(300, 15000));
        const qint64 from = ear->now();
        QVERIFY(Copy("Letto attraverso X11"));
        QVERIFY(ear->waitSound(from, kHeard) >= 0);
        // Once the text window has gone after the reading, the main window
        // is all there is: no box came up.
        const auto visible = [&] {
            QProcess windows;
            windows.start("xdotool", {"search", "--onlyvisible", "--pid",
                                      QString::number(program->process.processId())});
            windows.waitForFinished(5000);
            return windows.readAllStandardOutput().trimmed();
        };
        QTRY_VERIFY_WITH_TIMEOUT(visible() == program->window, 20000);
    }

private:
    std::unique_ptr<QTemporaryDir> config;
    std::unique_ptr<Ear> ear;
    std::unique_ptr<Program> program;
};

QTEST_MAIN(TestWayland)
#include "tst_wayland.moc"
