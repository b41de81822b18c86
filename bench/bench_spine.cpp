// Figures for the road of a copied text, on the test desktop:
//  1. from the copy (xclip returning) to the first audible sample, for the
//     program and for the espeak-ng command-line tool on the same sink;
//  2. a 1 MB copy: to the text window painting it and to the first sound;
//  3. idle: CPU time, context switches and resident memory of the program.
#include <QApplication>
#include <QTextDocument>
#include <algorithm>
#include <vector>

#include "Desktop.h"
#include "Factory.h"
#include "MessageBoxes.h"
#include "Proc.h"
#include "Unit5.h"
#include "Windows.h"
#include "X11ClipboardSource.h"

namespace {

double SamplesToMs(qint64 samples) {
    return samples * 1000.0 / Ear::kRate;
}

// Milliseconds from `start()` returning to the first loud sample; -1 if none.
template <class Start>
double ToFirstSound(Ear& ear, Start start) {
    ear.waitQuiet(300, 15000);
    if (!start())
        return -1;
    const qint64 from = ear.now();
    const qint64 at = ear.waitSound(from, 5000);
    return at < 0 ? -1 : SamplesToMs(at - from);
}

// The quiet that the voice itself puts before the first loud sample of a text
// (a plosive's closure, for one). The tool plays it; the program leaves it out.
double LeadOfText(const QByteArray& text) {
    QProcess tool;
    tool.start(QStringLiteral("espeak-ng"), {"--stdout", QString::fromLatin1(text)});
    tool.waitForFinished(10000);
    const QByteArray wav = tool.readAllStandardOutput().mid(44);
    const auto* s = reinterpret_cast<const std::int16_t*>(wav.constData());
    for (qint64 i = 0; i < wav.size() / 2; ++i)
        if (std::abs(int(s[i])) > Ear::kLoud)
            return SamplesToMs(i);
    return 0;
}

void Idle(Program& program, const char* when) {
    const QString pid = QString::number(program.process.processId());
    const ThreadTotals a = SumThreads(pid);
    QThread::sleep(10);
    const ThreadTotals b = SumThreads(pid);
    qInfo("idle %s: %.3f s CPU and %lld context switches in 10 s (all threads); resident %ld KB",
          when, b.cpuSeconds - a.cpuSeconds, b.switches - a.switches, StatusKb(pid, "VmRSS:"));
}

void CopyToSound() {
    QTemporaryDir config;
    Program program(config.path());
    if (!program.start()) {
        qWarning("the program did not start");
        return;
    }
    Ear ear;
    QThread::msleep(500);
    Idle(program, "after start");

    std::vector<double> ours, tool;
    for (int i = 0; i < 20; ++i) {
        const QByteArray text = QByteArray("Prova numero ") + QByteArray::number(i + 1) + ".";
        const double a = ToFirstSound(ear, [&] { return Copy(text); });
        const double b = ToFirstSound(ear, [&] {
            return QProcess::startDetached(QStringLiteral("espeak-ng"),
                                           {QString::fromLatin1(text)});
        });
        if (a >= 0)
            ours.push_back(a);
        if (b >= 0)
            tool.push_back(b);
    }
    const double mo = Median(ours), mt = Median(tool);
    qInfo("copy to first audible sample, median of %zu: %.1f ms (min %.1f, max %.1f)", ours.size(),
          mo, *std::min_element(ours.begin(), ours.end()),
          *std::max_element(ours.begin(), ours.end()));
    qInfo("espeak-ng command-line tool, start to first audible sample, median of %zu: %.1f ms",
          tool.size(), mt);
    qInfo("ratio program / tool: %.2f", mt > 0 ? mo / mt : 0.0);
    qInfo(
        "of which the voice's own lead-in, played by the tool and left out by the program: "
        "%.1f ms",
        LeadOfText("Prova numero 1."));

    ear.waitQuiet(1000, 15000);
    Idle(program, "after reading");
    int code = 0;
    program.terminate(&code);
}

class PrintedBoxes final : public MessageBoxes {
public:
    Answer question(const QString& c, const QString& t) override {
        qWarning("box %s: %s", qPrintable(c), qPrintable(t));
        return Answer::No;
    }
    void error(const QString& c, const QString& t) override { question(c, t); }
    void message(const QString& c, const QString& t) override { question(c, t); }
    void unattended() override {}  // they are printed already
};

class PaintWatch : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && armed && !painted.isValid())
            painted.start();
        return false;
    }
    bool armed = false;
    QElapsedTimer painted;
};

void BigCopy() {
    QTemporaryDir config;
    PrintedBoxes boxes;
    X11ClipboardSource clipboard(std::chrono::seconds(5));
    CreateWindows(
        TOutside{EspeakPulseFactory(), &clipboard, &boxes, config.filePath("registry.reg")});
    Form1->show();
    Form5->show();
    PaintWatch watch;
    Form5->Memo1->viewport()->installEventFilter(&watch);
    Ear ear;
    WaitFor([] { return false; }, 500);

    QByteArray text;
    for (int i = 0; text.size() < 1024 * 1024; ++i)
        text += "Parola numero " + QByteArray::number(i) + (i % 12 == 11 ? ".\n" : ", ");
    const qint64 from = ear.now();
    QElapsedTimer t;
    if (!Copy(text)) {
        qWarning("xclip failed");
        return;
    }
    t.start();
    watch.armed = true;
    WaitFor([&] { return Form5->Memo1->document()->characterCount() > 1000000; }, 10000);
    const qint64 inEditor = t.elapsed();
    WaitFor([&] { return watch.painted.isValid(); }, 10000);
    const qint64 painted = t.elapsed() - watch.painted.elapsed();
    const qint64 sound = ear.waitSound(from, 10000);
    const qint64 now = ear.now();
    // The ear's samples since the copy returned, counted back from now.
    const double soundMs = sound < 0 ? -1 : t.elapsed() - SamplesToMs(now - sound);
    qInfo(
        "1 MB copy (%lld bytes): in the text window %lld ms, painted %lld ms, first sound %.0f ms",
        static_cast<long long>(text.size()), inEditor, painted, soundMs);

    QElapsedTimer s;
    s.start();
    Form5->ApplyStyle(1);
    qInfo("ApplyStyle over the 1 MB text: %lld ms", s.elapsed());
    s.restart();
    Form5->ApplyFontSize(14);
    qInfo("ApplyFontSize over the 1 MB text: %lld ms", s.elapsed());

    s.restart();
    DestroyWindows();
    qInfo("shutdown with the settings saved: %lld ms", s.elapsed());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (!DesktopAvailable()) {
        qWarning("needs the test desktop that scripts/bench starts");
        return 1;
    }
    CopyToSound();
    BigCopy();
    return 0;
}
