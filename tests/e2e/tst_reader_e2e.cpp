// SPDX-License-Identifier: GPL-3.0-or-later
// The reader on the test desktop: the text window as the window manager sees
// it, the coloured word moving while it is heard, the close delay, pause,
// resume and stop heard at the null sink's monitor, and the moves through a
// reading, each landing heard where the engine's own rendering of the
// sentence sounds.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QtTest>
#include <memory>
#include <set>

#include "Desktop.h"
#include "EndToEnd.h"
#include "Rendering.h"
#include "SettingsFile.h"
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

// Calls a method of the running program's media player, as a panel does.
bool Player(const char* method) {
    const QDBusMessage call = QDBusMessage::createMethodCall(
        "org.mpris.MediaPlayer2.voxanello", "/org/mpris/MediaPlayer2",
        "org.mpris.MediaPlayer2.Player", QString::fromLatin1(method));
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000).type() !=
           QDBusMessage::ErrorMessage;
}

// Four sentences of some seconds each, a line each in a wide window.
const QStringList kSentences{"One two three four five six seven eight nine ten.",
                             "Red green blue yellow purple orange brown black white.",
                             "Monday Tuesday Wednesday Thursday Friday Saturday Sunday.",
                             "January February March April May June July August."};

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

    // Next and Previous while reading and while paused: each lands on the
    // first word of the right sentence, by the coloured word's line and by
    // the sound, which is the engine's own rendering of that sentence from
    // its start, heard at once. Previous within a sentence's first second
    // goes to the one before, later to the start of the same one.
    void nextAndPreviousLandOnTheRightSentence() {
        QVERIFY(WideTextWindow());
        QVERIFY(start());
        const QString text = kSentences.join('\n');
        QList<qsizetype> starts;
        for (int k = 0, at = 0; k < kSentences.size(); at += kSentences[k++].size() + 1)
            starts << at;
        // What each sentence sounds like from its start, rendered apart.
        std::vector<std::vector<std::int16_t>> opening;
        for (qsizetype from : starts)
            opening.push_back(Render(text.mid(from), 0, Ear::kRate * 2 / 5));

        const qint64 from = ear->now();
        QVERIFY(Copy(text.toUtf8()));
        QVERIFY(ear->waitSound(from, kHeard) >= 0);
        const QByteArray window = ShownTextWindow();
        QVERIFY(!window.isEmpty());
        QPointF first;
        QTRY_VERIFY_WITH_TIMEOUT((first = RedCentre(window)).x() >= 0, 5000);
        // The reading reaches the second line by itself: the lines' spacing.
        QPointF second;
        QTRY_VERIFY_WITH_TIMEOUT((second = RedCentre(window)).y() > first.y() + 5, 10000);
        const double line = second.y() - first.y();
        auto lineOf = [&](QPointF red) {
            return red.x() < 0 ? -1 : int(std::lround((red.y() - first.y()) / line));
        };
        // The red word comes to the first word of line k (as near the left as
        // the first line's was), within a moment.
        auto redAtLineStart = [&](int k) {
            QPointF red;
            const bool there = QTest::qWaitFor(
                [&] {
                    red = RedCentre(window);
                    return lineOf(red) == k && red.x() < first.x() + 60;
                },
                5000);
            if (!there)
                qWarning("the red word is at (%.0f, %.0f), not at line %d's start", red.x(),
                         red.y(), k);
            return there;
        };

        // Where the sound after `sent` (the ear's sample when the command
        // went) is sentence k's from its start; the delay in ms, or -1.
        auto heardFrom = [&](qint64 sent, int k) -> double {
            if (!QTest::qWaitFor([&] { return ear->now() > sent + Ear::kRate * 2; }, 10000))
                return -1;
            const std::vector<std::int16_t> heard = ear->samples();
            const Match right = FindSound(heard, opening[k], sent, sent + Ear::kRate);
            double others = 0;
            for (int other = 0; other < kSentences.size(); ++other) {
                if (other == k)
                    continue;
                // Heard where the landing was: what sounds there is not
                // another sentence's start.
                const Match wrong = FindSound(heard, opening[other], right.at - 44, right.at + 44);
                others = std::max(others, wrong.score);
                if (wrong.score > right.score - 0.2) {
                    qWarning("sentence %d sounds like %d (%.2f, %.2f)", k, other, right.score,
                             wrong.score);
                    return -1;
                }
            }
            if (right.score < 0.5) {
                qWarning("sentence %d not heard (%.2f)", k, right.score);
                return -1;
            }
            qInfo("sentence %d heard (%.2f; another there at most %.2f)", k, right.score, others);
            return (right.at - sent) * 1000.0 / Ear::kRate;
        };

        // Early in the second sentence: back goes to the first.
        qint64 sent = ear->now();
        QVERIFY(Player("Previous"));
        QVERIFY(redAtLineStart(0));
        double delay = heardFrom(sent, 0);
        QVERIFY(delay >= 0);
        qInfo("previous heard %.0f ms after the command", delay);
        // Next, twice: the third.
        sent = ear->now();
        QVERIFY(Player("Next"));
        QVERIFY(Player("Next"));
        QVERIFY(redAtLineStart(2));
        delay = heardFrom(sent, 2);
        QVERIFY(delay >= 0);
        qInfo("next heard %.0f ms after the command", delay);
        // Over a second into it, back starts it again.
        QTRY_VERIFY_WITH_TIMEOUT(ear->now() > sent + delay * Ear::kRate / 1000 + Ear::kRate * 3 / 2,
                                 5000);
        sent = ear->now();
        QVERIFY(Player("Previous"));
        QVERIFY(redAtLineStart(2));
        delay = heardFrom(sent, 2);
        QVERIFY(delay >= 0);
        qInfo("previous, later in the sentence, heard %.0f ms after the command", delay);

        // Paused: the next sentence's first word shows, nothing sounds, and
        // the resume is heard from there.
        QVERIFY(Player("Pause"));
        QVERIFY2(ear->waitQuiet(400, 2000), "pause silences the sink");
        QProcess next;
        next.start(program->path, {"--next-sentence"});
        QVERIFY(next.waitForFinished(10000));
        QCOMPARE(next.exitCode(), 0);
        QVERIFY(redAtLineStart(3));
        QVERIFY2(ear->silentFor(800), "a move while paused stays paused");
        sent = ear->now();
        QVERIFY(Player("Play"));
        QVERIFY(heardFrom(sent, 3) >= 0);
        QVERIFY(ear->waitQuiet(800, 20000));
    }

    // A double click on a word reads from it: the reading goes on from there
    // at once.
    void aDoubleClickReadsFromTheWord() {
        QVERIFY(WideTextWindow());
        QVERIFY(start());
        const QString text = kSentences.join('\n');
        // "Monday", the first word of the third line, is clicked; read from
        // "Wednesday", two words on, would be a wrong landing.
        const qsizetype third = kSentences[0].size() + kSentences[1].size() + 2;
        const qsizetype later = third + text.mid(third).indexOf("Wednesday");
        const std::vector<std::int16_t> monday = Render(text.mid(third), 0, Ear::kRate * 2 / 5);
        const std::vector<std::int16_t> wednesday = Render(text.mid(later), 0, Ear::kRate * 2 / 5);
        const qint64 from = ear->now();
        QVERIFY(Copy(text.toUtf8()));
        QVERIFY(ear->waitSound(from, kHeard) >= 0);
        const QByteArray window = ShownTextWindow();
        QVERIFY(!window.isEmpty());
        QPointF first;
        QTRY_VERIFY_WITH_TIMEOUT((first = RedCentre(window)).x() >= 0, 5000);
        QPointF second;
        QTRY_VERIFY_WITH_TIMEOUT((second = RedCentre(window)).y() > first.y() + 5, 10000);
        const double line = second.y() - first.y();
        // Where the first word of the first line was coloured lies within
        // the first word of the third line too.
        const int y = int(first.y() + 2 * line);
        const qint64 sent = ear->now();
        QProcess::execute("xdotool", {"mousemove", "--window", QString::fromLatin1(window),
                                      QString::number(int(first.x())), QString::number(y), "click",
                                      "--repeat", "2", "--delay", "60", "1"});
        QTRY_VERIFY_WITH_TIMEOUT(ear->now() > sent + Ear::kRate * 2, 10000);
        const Match m = FindSound(ear->samples(), monday, sent, sent + Ear::kRate);
        const Match w = FindSound(ear->samples(), wednesday, m.at - 44, m.at + 44);
        qInfo("double click heard %.0f ms after the click (%.2f, against %.2f for another word)",
              (m.at - sent) * 1000.0 / Ear::kRate, m.score, w.score);
        QVERIFY(m.score > 0.5 && m.score > w.score + 0.2);
        QTRY_VERIFY(std::abs(RedCentre(window).y() - (first.y() + 2 * line)) < line / 2);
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

    // A text window wide enough for each of kSentences on a line of its own.
    bool WideTextWindow() {
        return QDir(config->path()).mkpath("voxanello") &&
               WriteFile(config->filePath("voxanello/registry.reg"),
                         Stored({R"("swW"="1000")", R"("shW"="300")", R"("stPos"="100")",
                                 R"("slPos"="100")"}));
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
