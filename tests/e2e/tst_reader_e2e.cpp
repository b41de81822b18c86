// SPDX-License-Identifier: GPL-3.0-or-later
// The reader on the test desktop: the text window as the window manager sees
// it, the coloured word moving while it is heard, the close delay, and pause,
// resume and stop heard at the null sink's monitor.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QtTest>
#include <memory>
#include <set>

#include "Desktop.h"
#include "EndToEnd.h"
#include "SettingsFile.h"

namespace {

constexpr int kHeard = 4000;  // ms within which a copy must be heard

// Centres of the main window's tool bar buttons: a 7-pixel separator, then
// 39-pixel buttons and separators in the designed order.
constexpr int kRepeatX = 196;
constexpr int kPauseX = 235;
constexpr int kStopX = 274;
constexpr int kButtonY = 20;

const char* const kTextTitle = "Voxanello - Finestra testo";

QByteArray Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}

// A window's client area on the screen.
QRect ClientArea(const QByteArray& window) {
    const QByteArray info = Run("xwininfo", {"-id", QString::fromLatin1(window)});
    auto number = [&](const char* label) {
        const int at = info.indexOf(label);
        return at < 0 ? -1 : info.mid(at + qstrlen(label)).trimmed().split('\n').front().toInt();
    };
    return {number("Absolute upper-left X:"), number("Absolute upper-left Y:"), number("Width:"),
            number("Height:")};
}

bool Mapped(const QByteArray& window) {
    return Run("xwininfo", {"-id", QString::fromLatin1(window)}).contains("IsViewable");
}

// The title the window manager shows: the window's _NET_WM_NAME.
QString WmName(const QByteArray& window) {
    const QByteArray line = Run("xprop", {"-id", QString::fromLatin1(window), "_NET_WM_NAME"});
    const int open = line.indexOf('"');
    return QString::fromUtf8(line.mid(open + 1, line.lastIndexOf('"') - open - 1));
}

// Where the pixels of the spoken-word colour (pure red in the first scheme)
// are in the window: their mean position, or (-1, -1) for none.
QPointF RedCentre(const QByteArray& window) {
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(window.toULongLong()).toImage();
    qint64 sx = 0, sy = 0, n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    return n == 0 ? QPointF(-1, -1) : QPointF(double(sx) / n, double(sy) / n);
}

// The program's window titled exactly `title` as the window manager reads
// it, mapped or not; empty when there is none.
QByteArray WindowTitled(qint64 pid, const QString& title) {
    const QList<QByteArray> found =
        Run("xdotool", {"search", "--pid", QString::number(pid), "--name", title}).split('\n');
    for (const QByteArray& w : found)
        if (!w.trimmed().isEmpty() && WmName(w.trimmed()) == title)
            return w.trimmed();
    return {};
}

QByteArray TextWindow(qint64 pid) {
    return WindowTitled(pid, QString::fromLatin1(kTextTitle));
}

void Click(const QByteArray& window, int x) {
    QProcess::execute("xdotool", {"mousemove", "--window", QString::fromLatin1(window),
                                  QString::number(x), QString::number(kButtonY), "click", "1"});
}

}  // namespace

class TestReaderEndToEnd : public EndToEndTest {
    Q_OBJECT
private slots:

    void theWordHeardIsColouredAndTheWindowGoesAfterTheDelay() {
        QVERIFY(start());
        QCOMPARE(WmName(program->window), QStringLiteral("Voxanello"));
        const qint64 from = ear->now();
        QVERIFY(
            Copy("Uno due tre quattro cinque sei sette otto nove dieci undici dodici "
                 "tredici quattordici quindici sedici diciassette diciotto."));
        QVERIFY(ear->waitSound(from, kHeard) >= 0);
        const QByteArray window = ShownTextWindow();
        QVERIFY(!window.isEmpty());
        QCOMPARE(WmName(window), QString::fromLatin1(kTextTitle));

        // While the voice goes on, the red word moves along the text.
        std::set<std::pair<int, int>> places;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QPointF c = RedCentre(window);
                if (c.x() >= 0)
                    places.insert({int(c.x()) / 4, int(c.y()) / 4});
                return places.size() >= 4;
            }(),
            10000);
        // Still visible when the voice ends, then hidden by the close delay.
        QVERIFY(ear->waitQuiet(700, 20000));
        QTRY_VERIFY_WITH_TIMEOUT(!Mapped(window), 10000);
    }

    void pauseSilencesAndResumeLosesNothing() {
        QVERIFY(start());
        const QByteArray text =
            "Questa frase serve a misurare la lettura intera, con una pausa nel mezzo e la "
            "ripresa subito dopo, senza perdere nulla.";
        // The whole reading without a pause.
        qint64 from = ear->now();
        QVERIFY(Copy(text));
        const qint64 first = ear->waitSound(from, kHeard);
        QVERIFY(first >= 0);
        QVERIFY(ear->waitQuiet(800, 30000));
        const double whole = ear->loudSeconds(first, ear->now());

        // The same words again (a trailing blank makes it a new text), paused.
        from = ear->now();
        QVERIFY(Copy(text + " "));
        const qint64 second = ear->waitSound(from, kHeard);
        QVERIFY(second >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(ear->now() - second > Ear::kRate, 5000);
        Click(program->window, kPauseX);
        QVERIFY2(ear->waitQuiet(500, 2000), "pause silences the sink");
        QVERIFY2(ear->silentFor(1000), "and it stays silent");
        const qint64 resumed = ear->now();
        Click(program->window, kPauseX);
        QVERIFY(ear->waitSound(resumed, 2000) >= 0);
        QVERIFY(ear->waitQuiet(800, 30000));
        const double paused = ear->loudSeconds(second, ear->now());
        qInfo("loud: %.3f s read whole, %.3f s read with a pause", whole, paused);
        // The same sound, nothing lost and nothing twice: a word's worth
        // (0.2 s) apart would be a lost or repeated word.
        QVERIFY2(std::abs(paused - whole) < 0.05, qPrintable(QString::number(paused - whole)));
    }

    void stopSilencesAndHidesTheWindow() {
        QVERIFY(start());
        QByteArray text;
        for (int i = 0; i < 20; ++i)
            text += "Questa frase lunga non deve finire prima del comando di arresto. ";
        const qint64 from = ear->now();
        QVERIFY(Copy(text));
        QVERIFY(ear->waitSound(from, kHeard) >= 0);
        const QByteArray window = ShownTextWindow();
        QVERIFY(!window.isEmpty());
        Click(program->window, kStopX);
        QVERIFY2(ear->waitQuiet(500, 2000), "stop silences the sink");
        QVERIFY2(!Mapped(window), "the text window is hidden at once");
        QVERIFY2(ear->silentFor(1500), "the rest of the text is dropped");

        // Repeat reads it again from the start.
        const qint64 again = ear->now();
        Click(program->window, kRepeatX);
        QVERIFY(ear->waitSound(again, kHeard) >= 0);
        // Closing may have let the window's native window go: looked up again.
        QVERIFY(!ShownTextWindow().isEmpty());
    }

    // On the first start (no stored place) the text window, shown by the
    // first reading, leaves the main window's tool bar free: a click on
    // Stop reaches it. The place it got is stored at the end and kept as
    // stored by the next run.
    void onTheFirstStartStopCanBeClickedDuringTheFirstReading() {
        QVERIFY(program->start());
        QByteArray text;
        for (int i = 0; i < 20; ++i)
            text += "La prima lettura, quella che si vuole fermare di piu. ";
        const qint64 from = ear->now();
        QVERIFY(Copy(text));
        QVERIFY(ear->waitSound(from, kHeard) >= 0);
        const QByteArray window = ShownTextWindow();
        QVERIFY(!window.isEmpty());
        // The frames, as the window manager drew them around the main
        // window, which stands at its default place (its frame at 400, 300).
        const QRect mainArea = ClientArea(program->window);
        const QPoint border = mainArea.topLeft() - QPoint(400, 300);
        const QMargins frame(border.x(), border.y(), border.x(), border.x());
        const QRect main = mainArea.marginsAdded(frame);
        const QRect shown = ClientArea(window).marginsAdded(frame);
        Click(program->window, kStopX);
        QVERIFY2(ear->waitQuiet(500, 2000), "stop silences the sink");
        QVERIFY2(!Mapped(window), "the text window is hidden at once");
        QVERIFY2(!main.intersects(shown), qPrintable(QStringLiteral("main %1,%2 text %3,%4")
                                                         .arg(main.x())
                                                         .arg(main.y())
                                                         .arg(shown.x())
                                                         .arg(shown.y())));
        int code = -1;
        QVERIFY(program->terminate(&code));
        QCOMPARE(code, 0);
        const QString file = config->filePath("voxanello/registry.reg");
        const int top = Saved(file, "stPos").toInt();
        const int left = Saved(file, "slPos").toInt();
        QVERIFY2(top > main.bottom(), qPrintable(Saved(file, "stPos")));

        // Stored, the place is where the next run shows the window, and what
        // it stores again.
        program = std::make_unique<Program>(config->path());
        QVERIFY(program->start());
        const qint64 again = ear->now();
        QVERIFY(Copy(text + " "));
        QVERIFY(ear->waitSound(again, kHeard) >= 0);
        const QByteArray next = ShownTextWindow();
        QVERIFY(!next.isEmpty());
        QCOMPARE(ClientArea(next).topLeft() - border, QPoint(left, top));
        QVERIFY(program->terminate(&code));
        QCOMPARE(Saved(file, "stPos").toInt(), top);
        QCOMPARE(Saved(file, "slPos").toInt(), left);
    }

    // A first run that never shows the text window stores its defaults; a
    // stored place over the main window is kept as the user left it.
    void aPlaceIsMovedOnlyOnTheFirstShow_data() {
        QTest::addColumn<bool>("read");
        QTest::addColumn<QByteArray>("settings");
        QTest::newRow("first start, nothing read") << false << QByteArray();
        QTest::newRow("a stored place over the main window")
            << true << Stored({R"("stPos"="300")", R"("slPos"="400")"});
    }
    void aPlaceIsMovedOnlyOnTheFirstShow() {
        QFETCH(bool, read);
        QFETCH(QByteArray, settings);
        const QString file = config->filePath("voxanello/registry.reg");
        if (!settings.isEmpty()) {
            QVERIFY(QDir().mkpath(config->filePath("voxanello")));
            QVERIFY(WriteFile(file, settings));
        }
        QVERIFY(program->start());
        if (read) {
            const qint64 from = ear->now();
            QVERIFY(Copy("Una frase breve."));
            QVERIFY(ear->waitSound(from, kHeard) >= 0);
            const QByteArray window = ShownTextWindow();
            QVERIFY(!window.isEmpty());
            // Both frames at 400, 300: the text window's client area where
            // the main window's is.
            QCOMPARE(ClientArea(window).topLeft(), ClientArea(program->window).topLeft());
        }
        int code = -1;
        QVERIFY(program->terminate(&code));
        QCOMPARE(code, 0);
        QCOMPARE(Saved(file, "stPos"), QStringLiteral("300"));
        QCOMPARE(Saved(file, "slPos"), QStringLiteral("400"));
    }

    // A flood of copies, then Stop: the program falls silent, nothing that
    // waited behind the text heard is read afterwards, and a copy after the
    // stop is read as usual.
    void stopSilencesAFlood() {
        QVERIFY(start());
        const qint64 from = ear->now();
        Owner flood({"--flood", "300", "5", "UTF8_STRING=Copia numero"});
        QVERIFY(flood.ready);
        // The flag outlives each look: the macro looks once more at the end.
        bool done = false;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                while (!done && flood.process.canReadLine())
                    done = flood.process.readLine().trimmed() == "done";
                return done;
            }(),
            20000);
        QVERIFY(ear->waitSound(from, kHeard) >= 0);
        // Between two texts the button is off for a moment: a user presses
        // again. Three presses left the flood going before.
        bool quiet = false;
        for (int press = 0; press < 3 && !quiet; ++press) {
            Click(program->window, kStopX);
            quiet = ear->waitQuiet(500, 1500);
        }
        QVERIFY2(quiet, "stop silences the sink");
        QVERIFY2(ear->silentFor(4000), "the texts waiting are dropped");
        const qint64 after = ear->now();
        QVERIFY(Copy("Dopo lo stop"));
        QVERIFY2(ear->waitSound(after, kHeard) >= 0, "a copy after the stop is read");
    }

private:
    // Starts the program with its main window clear of the text window, which
    // by default opens where the main window does.
    bool start() {
        if (!program->start())
            return false;
        QProcess::execute("xdotool", {"windowmove", program->window, "0", "800"});
        return QTest::qWaitFor([&] {
            return Run("xwininfo", {"-id", QString::fromLatin1(program->window)})
                .contains("Absolute upper-left Y:  8");
        });
    }

    // The text window once it is shown; empty when it is not within 5 s.
    QByteArray ShownTextWindow() {
        QByteArray window;
        const bool shown = QTest::qWaitFor(
            [&] {
                window = TextWindow(program->process.processId());
                return !window.isEmpty() && Mapped(window);
            },
            5000);
        return shown ? window : QByteArray();
    }
};

QTEST_MAIN(TestReaderEndToEnd)
#include "tst_reader_e2e.moc"
