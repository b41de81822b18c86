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
#include "RegIniFile.h"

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

// The index --list-voices gives the voice described so, or -1.
int VoiceIndex(const QString& description) {
    const QString list = QString::fromUtf8(Run(QStringLiteral(VOXA_PROGRAM), {"--list-voices"}));
    for (const QString& line : list.split(QLatin1Char('\n'))) {
        if (line.section(QLatin1Char('\t'), 1) == description)
            return line.section(QLatin1Char('\t'), 0, 0).toInt();
    }
    return -1;
}

// The readings are heard with espeak-ng's voice and with a recorded one.
void AddVoiceRows() {
    QTest::addColumn<QString>("voice");
    QTest::newRow("espeak-ng") << QString();
    QTest::newRow("festival lp") << QStringLiteral("lp (it, Festival)");
}

void Click(const QByteArray& window, int x) {
    QProcess::execute("xdotool", {"mousemove", "--window", QString::fromLatin1(window),
                                  QString::number(x), QString::number(kButtonY), "click", "1"});
}

}  // namespace

class TestReaderEndToEnd : public EndToEndTest {
    Q_OBJECT
private slots:

    void theWordHeardIsColouredAndTheWindowGoesAfterTheDelay_data() { AddVoiceRows(); }
    void theWordHeardIsColouredAndTheWindowGoesAfterTheDelay() {
        QFETCH(QString, voice);
        if (!useVoice(voice))
            QSKIP("the voice is not installed (scripts/deps)");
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

    void pauseSilencesAndResumeLosesNothing_data() { AddVoiceRows(); }
    void pauseSilencesAndResumeLosesNothing() {
        QFETCH(QString, voice);
        if (!useVoice(voice))
            QSKIP("the voice is not installed (scripts/deps)");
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

    void stopSilencesAndHidesTheWindow_data() { AddVoiceRows(); }
    void stopSilencesAndHidesTheWindow() {
        QFETCH(QString, voice);
        if (!useVoice(voice))
            QSKIP("the voice is not installed (scripts/deps)");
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

    // A recorded voice is heard whole: as long, loud, as Festival's own
    // rendering of the same text.
    void aFestivalVoiceIsHeardWhole() {
        if (!useVoice(QStringLiteral("lp (it, Festival)")))
            QSKIP("the Festival voice lp is not installed (scripts/deps)");
        const QString text = QStringLiteral("La città si sente intera e uguale fino in fondo.");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess render;
        render.start("text2wave", {"-eval", "(voice_lp_diphone)", "-F", "22050", "-otype", "raw",
                                   "-o", dir.filePath("own.raw")});
        QVERIFY(render.waitForStarted(5000));
        render.write(text.toLatin1());
        render.closeWriteChannel();
        QVERIFY(render.waitForFinished(30000) && render.exitCode() == 0);
        QFile raw(dir.filePath("own.raw"));
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray own = raw.readAll();
        const auto* samples = reinterpret_cast<const std::int16_t*>(own.constData());
        qint64 loud = 0;
        for (qsizetype i = 0; i < own.size() / 2; ++i)
            loud += std::abs(int(samples[i])) > Ear::kLoud;
        const double expected = double(loud) / Ear::kRate;
        QVERIFY(expected > 1.0);

        QVERIFY(start());
        const qint64 from = ear->now();
        QVERIFY(Copy(text.toUtf8()));
        const qint64 first = ear->waitSound(from, kHeard);
        QVERIFY(first >= 0);
        QVERIFY(ear->waitQuiet(800, 30000));
        const double heard = ear->loudSeconds(first, ear->now());
        qInfo("loud: %.3f s heard, %.3f s in Festival's own rendering", heard, expected);
        QVERIFY2(std::abs(heard - expected) < 0.1 * expected,
                 qPrintable(QStringLiteral("%1 %2").arg(heard).arg(expected)));
    }

private:
    // Chooses the voice described so for the next start (empty: the
    // default); false when it is not installed.
    bool useVoice(const QString& description) {
        if (description.isEmpty())
            return true;
        const int index = VoiceIndex(description);
        if (index < 0)
            return false;
        QDir().mkpath(config->filePath("voxanello"));
        TRegIniFile("Software", config->filePath("voxanello/registry.reg"))
            .WriteString("Voxa", "stIdxVoce", QString::number(index));
        return true;
    }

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
