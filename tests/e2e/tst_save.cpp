// SPDX-License-Identifier: GPL-3.0-or-later
// voxanello --save, as a user runs it: each sound file type, the samples the
// engine renders for the text, long texts with their progress, the voice of
// the settings, no display and a copy running, and the errors, each leaving
// no file behind.
#include <sndfile.h>
#include <sys/resource.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "EspeakEngine.h"
#include "Rendering.h"
#include "SettingsFile.h"
#include "SingleInstance.h"

namespace {

const QString kText = QStringLiteral("Uno due tre. Quattro cinque sei, sette otto.");

struct Sound {
    int rate = 0;
    std::vector<std::int16_t> samples;
};

Sound ReadSound(const QString& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    Sound sound;
    if (!f)
        return sound;
    sound.rate = info.samplerate;
    sound.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    sound.samples.resize(static_cast<std::size_t>(
        sf_read_short(f, sound.samples.data(), static_cast<sf_count_t>(sound.samples.size()))));
    sf_close(f);
    return sound;
}

// Loudness in 20 ms frames, for sounds a lossy coder or a change of rate has
// made unlike sample by sample.
std::vector<double> Envelope(const std::vector<std::int16_t>& s, int rate) {
    const std::size_t frame = static_cast<std::size_t>(rate / 50);
    std::vector<double> e;
    for (std::size_t i = 0; i + frame <= s.size(); i += frame) {
        double sum = 0;
        for (std::size_t k = i; k < i + frame; ++k)
            sum += double(s[k]) * s[k];
        e.push_back(std::sqrt(sum / frame));
    }
    return e;
}

double Pearson(const std::vector<double>& a, const std::vector<double>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= n;
    mb /= n;
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

struct Run {
    int exitCode = -1;
    QString err;
};

// What the engine renders for `text` in voice `voice`, as a program's first
// reading: the library carries a little of each reading into the next, so
// the reference is made by a process of its own, as the save is.
std::vector<std::int16_t> Rendered(const QString& text, int voice = 0, bool autoLanguage = true) {
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(),
            {"--render", QString::number(voice), autoLanguage ? "1" : "0"});
    if (!p.waitForStarted(5000))
        return {};
    p.write(text.toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(120000))
        return {};
    const QByteArray pcm = p.readAllStandardOutput();
    const auto* s = reinterpret_cast<const std::int16_t*>(pcm.constData());
    return std::vector<std::int16_t>(s, s + pcm.size() / 2);
}

}  // namespace

class TestSave : public QObject {
    Q_OBJECT
private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    void formats_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("exact");
        QTest::newRow("wav") << "lettura.wav" << 22050 << true;
        QTest::newRow("flac") << "lettura.flac" << 22050 << true;
        QTest::newRow("ogg vorbis") << "lettura.ogg" << 22050 << false;
        QTest::newRow("opus, ending in capitals") << "lettura.OPUS" << 24000 << false;
    }
    // Each type holds the engine's own sound for the text: sample for
    // sample where the type keeps samples, alike in sound where it
    // compresses them.
    void formats() {
        QFETCH(QString, name);
        QFETCH(int, rate);
        QFETCH(bool, exact);
        const QString file = dir_->filePath(name);
        const Run run = Save({file}, kText.toUtf8());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QString());  // a short text: no progress line
        const Sound sound = ReadSound(file);
        QCOMPARE(sound.rate, rate);
        const std::vector<std::int16_t> engine = Rendered(kText);
        if (exact) {
            QVERIFY(sound.samples == engine);
            return;
        }
        const double expected = double(engine.size()) / 22050;
        const double got = double(sound.samples.size()) / rate;
        QVERIFY2(std::abs(got - expected) < 0.1, qPrintable(QString::number(got - expected)));
        const double alike = Pearson(Envelope(sound.samples, rate), Envelope(engine, 22050));
        QVERIFY2(alike > 0.9, qPrintable(QString::number(alike)));
    }

    // A text of minutes: the same samples, from a file, and a progress line.
    void aLongTextFromAFile() {
        QString text;
        for (int i = 0; i < 40; ++i)
            text +=
                QStringLiteral("Questa è la frase numero %1 di un testo lungo da salvare. ").arg(i);
        const QString textFile = dir_->filePath("testo.txt");
        QVERIFY(WriteFile(textFile, text.toUtf8()));
        const QString file = dir_->filePath("lunga.flac");
        const Run run = Save({file, textFile});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains(QStringLiteral("voxanello: saving ")) &&
                     run.err.contains(QStringLiteral("100%")),
                 qPrintable(run.err));
        const std::vector<std::int16_t> engine = Rendered(text);
        QVERIFY(engine.size() > 22050u * 60);
        QVERIFY(ReadSound(file).samples == engine);
    }

    // The voice, volume and rate the command line gives, else the voice the
    // settings hold; the settings file is read, never written.
    void theVoiceOfTheSettings() {
        QVERIFY(QDir(dir_->path()).mkpath("config/voxanello"));
        const QString settings = dir_->filePath("config/voxanello/registry.reg");
        // "Lingua automatica" off, as the settings may hold it: else the
        // Italian text would be read by an Italian voice whatever is chosen.
        const QByteArray stored = Stored({R"("stIdxVoce"="1")"}) +
                                  "\r\n[HKEY_CURRENT_USER\\Software\\VoxaLettura]\r\n"
                                  "\"sLinguaAutomatica\"=\"off\"\r\n";
        QVERIFY(WriteFile(settings, stored));
        const QString file = dir_->filePath("voce.wav");
        QCOMPARE(Save({file}, kText.toUtf8()).exitCode, 0);
        const std::vector<std::int16_t> second = Rendered(kText, 1, false);
        QVERIFY(second != Rendered(kText, 0, false));
        QVERIFY(ReadSound(file).samples == second);
        QFile f(settings);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), stored);
        QCOMPARE(QDir(dir_->filePath("config/voxanello")).entryList(QDir::Files),
                 QStringList{"registry.reg"});
        // Given on the command line: voice 0 at half volume.
        QCOMPARE(Save({"--voice=0", "--volume=50", file}, kText.toUtf8()).exitCode, 0);
        std::vector<std::int16_t> half;
        const std::vector<std::int16_t> first = Rendered(kText, 0, false);
        AppendScaled(first.data(), first.size(), 50, half);
        QVERIFY(ReadSound(file).samples == half);
    }

    // A Festival voice's index saves with Festival: the samples are those
    // its engine makes for the text.
    void aFestivalVoice() {
        QProcess list;
        list.start(QStringLiteral(VOXA_PROGRAM), {"--list-voices"});
        QVERIFY(list.waitForFinished(30000));
        QCOMPARE(list.exitCode(), 0);
        int lp = -1;
        for (const QByteArray& line : list.readAllStandardOutput().split('\n')) {
            if (line.endsWith("\tlp (it, Festival)"))
                lp = line.left(line.indexOf('\t')).toInt();
        }
        if (lp < 0)
            QSKIP("the Festival voice lp is not installed (scripts/deps)");
        const QString file = dir_->filePath("festival.wav");
        QCOMPARE(Save({"--voice=" + QString::number(lp), file}, kText.toUtf8()).exitCode, 0);
        const std::vector<std::int16_t> festival = Rendered(kText, lp);
        QVERIFY(festival.size() > std::size_t(AudioSink::kSampleRate));
        QVERIFY(festival != Rendered(kText, 0));
        QVERIFY(ReadSound(file).samples == festival);
    }

    // No display, and a copy of the program running (its lock held).
    void withoutADisplayWhileACopyRuns() {
        const SingleInstance running(QStringLiteral("OneOnlyDemo"));
        QVERIFY(running.acquired());
        const QString file = dir_->filePath("senza.wav");
        const Run run = Save({file}, kText.toUtf8(), [](QProcessEnvironment& env) {
            env.remove("DISPLAY");
            env.remove("WAYLAND_DISPLAY");
            env.remove("QT_QPA_PLATFORM");
        });
        QCOMPARE(run.exitCode, 0);
        QVERIFY(ReadSound(file).samples == Rendered(kText));
    }

    void errors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("fileSizeLimit");  // bytes the save may write; 0: no limit
        QTest::addColumn<QString>("says");
        const QByteArray text = kText.toUtf8();
        QTest::newRow("no such folder")
            << QStringList{"missing/lettura.wav"} << text << 0 << "No such file or directory";
        QTest::newRow("unknown ending")
            << QStringList{"lettura.mp3"} << text << 0 << "cannot tell the sound file type";
        QTest::newRow("no ending")
            << QStringList{"lettura"} << text << 0 << "cannot tell the sound file type";
        // A stand-in for a full disk: the system refuses the writes past a
        // size, as it does when the disk is full.
        QTest::newRow("the disk fills up")
            << QStringList{"lettura.wav"} << text << 20000 << "cannot write";
        QTest::newRow("empty text")
            << QStringList{"lettura.wav"} << QByteArray(" \n") << 0 << "nothing to read";
        QTest::newRow("no such text file")
            << QStringList{"lettura.wav", "manca.txt"} << text << 0 << "cannot read";
        QTest::newRow("rate out of range")
            << QStringList{"--rate=11", "lettura.wav"} << text << 0 << "unknown argument";
    }
    // Said plainly, exit 1 (2 for a command line not understood), and no
    // file left, an older file of the name kept as it was.
    void errors() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(int, fileSizeLimit);
        QFETCH(QString, says);
        const QString old = dir_->filePath("lettura.wav");
        QVERIFY(WriteFile(old, "an older file"));
        QStringList args;
        for (const QString& a : arguments)
            args << (a.startsWith("--") ? a : dir_->filePath(a));
        const Run run = Save(args, input, {}, fileSizeLimit);
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
        QCOMPARE(run.exitCode, says == "unknown argument" ? 2 : 1);
        QStringList left = QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden);
        left.removeAll("manca.txt");
        QCOMPARE(left, QStringList{"lettura.wav"});
        QFile f(old);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("an older file"));
    }

private:
    Run Save(const QStringList& args, const QByteArray& input = {},
             const std::function<void(QProcessEnvironment&)>& change = {}, int sizeLimit = 0) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", dir_->filePath("config"));
        if (change)
            change(env);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir_->path());
        if (sizeLimit > 0) {
            p.setChildProcessModifier([sizeLimit] {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{static_cast<rlim_t>(sizeLimit), static_cast<rlim_t>(sizeLimit)};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        }
        p.start(QStringLiteral(VOXA_PROGRAM), QStringList{"--save"} + args);
        Run run;
        if (!p.waitForStarted(5000))
            return run;
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(120000))
            return run;
        run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        run.err = QString::fromUtf8(p.readAllStandardError());
        return run;
    }

    std::unique_ptr<QTemporaryDir> dir_;
};

int main(int argc, char* argv[]) {
    // Rendered(): the text on standard input, its samples on standard output.
    if (argc == 4 && std::strcmp(argv[1], "--render") == 0) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return 1;
        ReadingOptions reading;
        reading.autoLanguage = std::strcmp(argv[3], "1") == 0;
        const std::vector<std::int16_t> pcm =
            Render(QString::fromUtf8(in.readAll()), std::atoi(argv[2]), 0, reading);
        return std::fwrite(pcm.data(), sizeof(std::int16_t), pcm.size(), stdout) == pcm.size() ? 0
                                                                                               : 1;
    }
    QCoreApplication app(argc, argv);
    TestSave test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_save.moc"
