// SPDX-License-Identifier: GPL-3.0-or-later
// The built program on the test desktop: xclip copies, the null sink's
// monitor listens, signals end it.
#include <signal.h>

#include <QtTest>
#include <cmath>
#include <memory>

#include "Desktop.h"
#include "EndToEnd.h"
#include "EspeakEngine.h"
#include "ManualSink.h"
#include "RegIniFile.h"
#include "SettingsFile.h"

namespace {

constexpr int kHeard = 4000;  // ms within which a copy must be heard

// The loudness of a sound, 10 ms at a time, from its first loud sample: two
// voices saying a text differ in it at once, and the sound server's changes
// of sample rate leave it as it was.
std::vector<double> Envelope(const std::int16_t* s, std::size_t n) {
    std::size_t i = 0;
    while (i < n && std::abs(int(s[i])) <= Ear::kLoud)
        ++i;
    constexpr std::size_t kFrame = Ear::kRate / 100;
    std::vector<double> out;
    for (; i + kFrame <= n; i += kFrame) {
        double sum = 0;
        for (std::size_t k = i; k < i + kFrame; ++k)
            sum += double(s[k]) * s[k];
        out.push_back(std::sqrt(sum / kFrame));
    }
    return out;
}

// How alike two envelopes are over the longer one: 1 the same, about 0.2
// for one text said by two voices.
double Likeness(const std::vector<double>& a, const std::vector<double>& b) {
    const std::size_t n = std::max(a.size(), b.size());
    if (n == 0)
        return 0;
    auto at = [](const std::vector<double>& v, std::size_t i) { return i < v.size() ? v[i] : 0.0; };
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ma += at(a, i);
        mb += at(b, i);
    }
    ma /= n;
    mb /= n;
    double cov = 0, va = 0, vb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        cov += (at(a, i) - ma) * (at(b, i) - mb);
        va += (at(a, i) - ma) * (at(a, i) - ma);
        vb += (at(b, i) - mb) * (at(b, i) - mb);
    }
    return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0;
}

// What espeak-ng's own command-line tool says for a text, with a voice.
std::vector<double> ToolSays(const QString& voice, const QString& text) {
    QProcess cli;
    cli.start(QStringLiteral("espeak-ng"), {QStringLiteral("--stdout"), "-v", voice, text});
    if (!cli.waitForFinished(20000))
        return {};
    const QByteArray wav = cli.readAllStandardOutput();
    const qsizetype data = wav.indexOf("data");
    if (data < 0)
        return {};
    return Envelope(reinterpret_cast<const std::int16_t*>(wav.constData() + data + 8),
                    static_cast<std::size_t>(wav.size() - data - 8) / 2);
}

// The voices as the program lists them (the same library, the same locale).
std::vector<VoiceInfo> ProgramVoices() {
    EspeakEngine engine{std::make_unique<ManualSink>()};
    return engine.voices();
}

// The place in the program's list of the last voice of `language`; -1 for none.
int ProgramVoiceOf(const QString& language) {
    const std::vector<VoiceInfo> voices = ProgramVoices();
    int found = -1;
    for (std::size_t i = 0; i < voices.size(); ++i)
        if (voices[i].language == language)
            found = int(i);
    return found;
}

}  // namespace

class TestEndToEnd : public EndToEndTest {
    Q_OBJECT
private slots:

    void aSecondStartEndsWithOne() {
        QVERIFY(program->start());
        Program second(config->path());
        second.process.start(QStringLiteral(VOXA_PROGRAM), {});
        QVERIFY(second.process.waitForFinished(10000));
        QCOMPARE(second.process.exitCode(), 1);
        QCOMPARE(program->process.state(), QProcess::Running);
    }

    void theClipboardAtStartIsNotSpoken() {
        QVERIFY(Copy("Un testo copiato prima della partenza"));
        QVERIFY(program->start());
        QVERIFY(ear->silentFor(1500));
        // And it is gone from the clipboard.
        QProcess out;
        out.start("xclip", {"-o", "-selection", "clipboard"});
        QVERIFY(out.waitForFinished(5000));
        QVERIFY(out.readAllStandardOutput().isEmpty());
    }

    void copiesAreHeardOnceAndAgainInOtherLetterCase() {
        QVERIFY(program->start());
        qint64 from = ear->now();
        QVERIFY(Copy("Primo testo"));
        QVERIFY(ear->waitSound(from, kHeard) >= 0);
        QVERIFY(ear->waitQuiet(600, 10000));

        QVERIFY(Copy("Primo testo"));
        QVERIFY2(ear->silentFor(1500), "the same text again is not read");

        from = ear->now();
        QVERIFY(Copy("primo testo"));
        QVERIFY(ear->waitSound(from, kHeard) >= 0);
    }

    // Each copy brings the text window up while the user works in the program
    // they copied from. It must not take the focus from them: it tells the
    // window manager, as a window not shown at the user's request does, that
    // no user action brought it (a user time of 0). jwm does not honour it;
    // KWin, Mutter, xfwm4 and Openbox do.
    void theTextWindowComesUpWithoutClaimingTheFocus() {
        QVERIFY(program->start());
        const qint64 from = ear->now();
        QVERIFY(Copy("Una finestra che non ruba"));
        QVERIFY(ear->waitSound(from, kHeard) >= 0);
        QProcess search;
        search.start("timeout",
                     {"20", "xdotool", "search", "--sync", "--onlyvisible", "--pid",
                      QString::number(program->process.processId()), "--name", "Finestra testo"});
        QVERIFY(search.waitForFinished(25000) && search.exitCode() == 0);
        auto property = [](const QString& window, const char* name) {
            QProcess xprop;
            xprop.start("xprop", {"-notype", "-id", window, QString::fromLatin1(name)});
            xprop.waitForFinished(5000);
            return QString::fromLatin1(xprop.readAllStandardOutput()).trimmed();
        };
        // xdotool may name the main window too.
        QString textWindow;
        for (const QByteArray& id : search.readAllStandardOutput().split('\n')) {
            if (!id.trimmed().isEmpty() &&
                property(QString::fromLatin1(id.trimmed()), "WM_NAME").endsWith("Finestra testo\""))
                textWindow = QString::fromLatin1(id.trimmed());
        }
        QVERIFY(!textWindow.isEmpty());
        // The time may sit on a window of its own that the window names.
        QString holder = textWindow;
        const QString pointer = property(textWindow, "_NET_WM_USER_TIME_WINDOW");
        if (pointer.contains("window id # "))
            holder = pointer.section(' ', -1);
        QCOMPARE(property(holder, "_NET_WM_USER_TIME"), QStringLiteral("_NET_WM_USER_TIME = 0"));
    }

    void anHtmlOfferIsReadAsItsWords() {
        QVERIFY(program->start());
        qint64 from = ear->now();
        QVERIFY(Copy("Ciao mondo"));
        QVERIFY(ear->waitSound(from, kHeard) >= 0);
        QVERIFY(ear->waitQuiet(600, 10000));
        {
            // The page's words are exactly the text just read: no tag is read
            // and the text counts as the same.
            Owner html({"text/html=<p><b>Ciao</b> <i>mondo</i></p>", "UTF8_STRING=Ciao mondo"});
            QVERIFY(html.ready);
            QVERIFY2(ear->silentFor(1500), "tags were read or the words differ");
        }
        from = ear->now();
        Owner other({"text/html=<h1>Altre</h1><p>parole</p>", "UTF8_STRING=Altre parole"});
        QVERIFY(other.ready);
        QVERIFY(ear->waitSound(from, kHeard) >= 0);
    }

    void aSecretIsNeverRead() {
        QVERIFY(program->start());
        {
            Owner secret({"UTF8_STRING=la mia parola segreta", "x-kde-passwordManagerHint=secret"});
            QVERIFY(secret.ready);
            QVERIFY(ear->silentFor(2000));
        }
        const qint64 from = ear->now();
        QVERIFY(Copy("Dopo il segreto"));
        QVERIFY(ear->waitSound(from, kHeard) >= 0);
    }

    void anOwnerThatNeverAnswersDoesNotFreezeTheProgram() {
        QVERIFY(program->start());
        Owner hang({"--hang", "UTF8_STRING=mai"});
        QVERIFY(hang.ready);
        QVERIFY2(hang.asked(), "the program never asked the silent owner");
        QElapsedTimer t;
        t.start();
        const qint64 from = ear->now();
        QVERIFY(Copy("Ancora vivo"));
        // The read of the silent owner gives up, then this copy is read.
        QVERIFY(ear->waitSound(from, 10000) >= 0);
        qInfo("heard %lld ms after the copy that followed the silent owner", t.elapsed());
    }

    void aTerminationSignalEndsWithZeroAndSaves_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void aTerminationSignalEndsWithZeroAndSaves() {
        QFETCH(int, signal);
        QVERIFY(program->start());
        int code = -1;
        QVERIFY(program->terminate(&code, signal));
        QCOMPARE(code, 0);
        const TRegIniFile store("Software", config->filePath("voxanello/registry.reg"));
        QVERIFY(store.loadError().isEmpty());
        QCOMPARE(store.ReadString("Voxa", "sStatoVoxa", "<missing>"), QStringLiteral("barra"));
    }

    // What the program says is heard until it is quiet again: its envelope.
    std::vector<double> HeardAfterCopy(const QByteArray& text) {
        const qint64 from = ear->now();
        if (!Copy(text))
            return {};
        const qint64 start = ear->waitSound(from, kHeard);
        if (start < 0 || !ear->waitQuiet(800, 20000))
            return {};
        const std::vector<std::int16_t> heard = ear->samples(start, ear->lastSound(start) + 1);
        return Envelope(heard.data(), heard.size());
    }

    // With the Italian voice chosen, an English paragraph is heard as
    // espeak-ng's English voice says it, not as the Italian one would.
    void aParagraphInAnotherLanguageIsHeardInItsVoice() {
        const int italian = ProgramVoiceOf(QStringLiteral("it"));
        QVERIFY(italian >= 0);
        QVERIFY(QDir().mkpath(config->filePath("voxanello")));
        QVERIFY(WriteFile(config->filePath("voxanello/registry.reg"),
                          Stored({QStringLiteral("\"stIdxVoce\"=\"%1\"").arg(italian)})));
        QVERIFY(program->start());
        const QString text = QStringLiteral(
            "This paragraph is written in English, and it is read by an English voice.");
        const std::vector<double> heard = HeardAfterCopy(text.toUtf8());
        QVERIFY(!heard.empty());
        const double english = Likeness(heard, ToolSays("en", text));
        const double italianSays = Likeness(heard, ToolSays("it", text));
        qInfo("likeness to the English voice %.2f, to the Italian one %.2f", english, italianSays);
        QVERIFY2(english > 0.8 && english > italianSays + 0.3,
                 qPrintable(QStringLiteral("%1 %2").arg(english).arg(italianSays)));
        // The choice in the list stays the user's: saved as it was chosen.
        int code = -1;
        QVERIFY(program->terminate(&code));
        QCOMPARE(TRegIniFile("Software", config->filePath("voxanello/registry.reg"))
                     .ReadString("Voxa", "stIdxVoce", "<missing>"),
                 QString::number(italian));
    }

    // "Lingua automatica" switched off (as a run that ended with it off
    // saved it): the chosen voice reads every paragraph.
    void switchedOffTheChosenVoiceReadsEveryParagraph() {
        const int italian = ProgramVoiceOf(QStringLiteral("it"));
        QVERIFY(italian >= 0);
        QVERIFY(QDir().mkpath(config->filePath("voxanello")));
        QVERIFY(WriteFile(config->filePath("voxanello/registry.reg"),
                          Stored({QStringLiteral("\"stIdxVoce\"=\"%1\"").arg(italian)}) +
                              "\r\n[HKEY_CURRENT_USER\\Software\\VoxaLettura]\r\n"
                              "\"sLinguaAutomatica\"=\"off\"\r\n"));
        QVERIFY(program->start());
        const QString text = QStringLiteral(
            "This paragraph is written in English, and it is read by the Italian voice.");
        const std::vector<double> heard = HeardAfterCopy(text.toUtf8());
        QVERIFY(!heard.empty());
        const double italianSays = Likeness(heard, ToolSays("it", text));
        const double english = Likeness(heard, ToolSays("en", text));
        qInfo("switched off: likeness to the Italian voice %.2f, to the English one %.2f",
              italianSays, english);
        QVERIFY2(italianSays > 0.8 && italianSays > english + 0.3,
                 qPrintable(QStringLiteral("%1 %2").arg(italianSays).arg(english)));
    }

    // A link is heard by its host alone; an entry added to the pronunciation
    // file while the program runs is heard at the next copy.
    void aLinkIsHeardShortAndANewPronunciationAtTheNextCopy() {
        const std::vector<VoiceInfo> voices = ProgramVoices();
        QVERIFY(!voices.empty());
        const QString voice = voices.front().identifier;  // the program's first choice
        QVERIFY(program->start());

        const QString link = QStringLiteral("Please read https://www.example.com/a/b?c=1 now.");
        std::vector<double> heard = HeardAfterCopy(link.toUtf8());
        QVERIFY(!heard.empty());
        double shortForm = Likeness(heard, ToolSays(voice, "Please read example.com now."));
        double asWritten = Likeness(heard, ToolSays(voice, link));
        qInfo("link: likeness to the short form %.2f, to the link as written %.2f", shortForm,
              asWritten);
        QVERIFY2(shortForm > 0.8 && shortForm > asWritten + 0.3,
                 qPrintable(QStringLiteral("%1 %2").arg(shortForm).arg(asWritten)));

        const QString name = QStringLiteral("Voxanello reads well.");
        heard = HeardAfterCopy(name.toUtf8());
        const std::vector<double> before = ToolSays(voice, name);
        QVERIFY2(Likeness(heard, before) > 0.8, "the name was not heard as written");

        QVERIFY(QDir().mkpath(config->filePath("voxanello")));
        QVERIFY(WriteFile(config->filePath("voxanello/pronuncia.txt"),
                          "# added while it runs\nvoxanello = one two three four five six\n"));
        const QString again = QStringLiteral("Voxanello reads well again.");
        heard = HeardAfterCopy(again.toUtf8());
        const double said =
            Likeness(heard, ToolSays(voice, "one two three four five six reads well again."));
        const double written = Likeness(heard, ToolSays(voice, again));
        qInfo("pronunciation: likeness to the entry %.2f, to the name as written %.2f", said,
              written);
        QVERIFY2(said > 0.8 && said > written + 0.3,
                 qPrintable(QStringLiteral("%1 %2").arg(said).arg(written)));
    }

    void settingsChangedInOneRunAreThereInTheNext() {
        QVERIFY(program->start());
        // Move the window and release the text-window button (the fourth button).
        QProcess::execute("xdotool", {"windowmove", program->window, "123", "234"});
        QProcess::execute("xdotool",
                          {"mousemove", "--window", program->window, "151", "20", "click", "1"});
        QThread::msleep(300);
        int code = -1;
        QVERIFY(program->terminate(&code));
        QCOMPARE(code, 0);
        const QString file = config->filePath("voxanello/registry.reg");
        auto saved = [&](const char* name) {
            return TRegIniFile("Software", file).ReadString("Voxa", name, "<missing>");
        };
        QCOMPARE(saved("sFinestraTestoOn"), QStringLiteral("off"));
        const QString top = saved("stPosBarra");
        const QString left = saved("slPosBarra");
        QVERIFY2(top != "300" && left != "400", qPrintable(top + "," + left));

        // The next run starts from them and, left alone, saves them again.
        program = std::make_unique<Program>(config->path());
        QVERIFY(program->start());
        QVERIFY(program->terminate(&code));
        QCOMPARE(saved("sFinestraTestoOn"), QStringLiteral("off"));
        QCOMPARE(saved("stPosBarra"), top);
        QCOMPARE(saved("slPosBarra"), left);
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
