// SPDX-License-Identifier: GPL-3.0-or-later
// What our engine plays, checked against a reference made outside the
// project: the espeak-ng command-line tool rendering the same voice and text.
// The library's output drifts by a few samples from one text to the next in
// one process, so this test speaks exactly one text per process; CTest runs
// it once per volume (VOXA_REF_VOLUME).
#include <QProcess>
#include <QtTest>

#include "EspeakEngine.h"
#include "ManualSink.h"

class TestReference : public QObject {
    Q_OBJECT
private slots:
    void samplesMatchTheCommandLineTool();
};

void TestReference::samplesMatchTheCommandLineTool() {
    const int volume = qEnvironmentVariableIntValue("VOXA_REF_VOLUME");
    QVERIFY(volume >= 0 && volume <= 100);
    const QString text = QStringLiteral("Hello world. This is the reference text, read once.");

    QProcess cli;
    cli.start(QStringLiteral("espeak-ng"), {QStringLiteral("--stdout"), text});
    QVERIFY(cli.waitForFinished(20000));
    const QByteArray wav = cli.readAllStandardOutput();
    const qsizetype data = wav.indexOf("data");
    QVERIFY(data > 0);
    const auto* ref = reinterpret_cast<const std::int16_t*>(wav.constData() + data + 8);
    std::size_t refCount = static_cast<std::size_t>(wav.size() - data - 8) / 2;
    // We leave out the digital silence a text starts with; the rest is the same.
    std::size_t lead = 0;
    while (lead < refCount && ref[lead] == 0)
        ++lead;
    QVERIFY2(lead > 0, "the reference text should start with silence");
    ref += lead;
    refCount -= lead;

    auto* sink = new ManualSink;
    EspeakEngine engine{std::unique_ptr<AudioSink>(sink)};
    bool ended = false;
    engine.setListener([&](const EngineEvent& e) { ended |= e.kind == EngineEvent::EndStream; });
    engine.setVolume(volume);
    std::uint32_t s = 0;
    QCOMPARE(engine.speak(text, &s), S_OK);
    // Drives the sink's clock until the text ends: each try plays more.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     if (sink->advance(4000) == 0)
                         QThread::usleep(500);
                     return ended;
                 },
                 20000),
             "the text never ended");

    const auto& ours = sink->heard;
    QVERIFY(ours.size() > 22050);
    // The tool ends with a sentence pause of its own; everything before it is ours.
    QVERIFY2(refCount >= ours.size() && refCount - ours.size() < 22050,
             qPrintable(QStringLiteral("ours %1, reference %2").arg(ours.size()).arg(refCount)));
    // Full volume is the tool's own sound, sample for sample; a lower volume
    // is the same sound scaled, give or take the rounding of each sample.
    double ourEnergy = 0, refEnergy = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const double scaled = ref[i] * (volume / 100.0);
        if (std::abs(ours[i] - scaled) > (volume == 100 ? 0.0 : 1.0)) {
            QFAIL(qPrintable(
                QStringLiteral("sample %1: %2, reference %3").arg(i).arg(ours[i]).arg(ref[i])));
        }
        ourEnergy += double(ours[i]) * ours[i];
        refEnergy += double(ref[i]) * ref[i];
    }
    if (volume > 0) {
        const double gain = std::sqrt(ourEnergy / refEnergy);
        QVERIFY2(std::abs(gain - volume / 100.0) < 0.005, qPrintable(QString::number(gain)));
    } else {
        QCOMPARE(ourEnergy, 0.0);
    }
}

QTEST_GUILESS_MAIN(TestReference)
#include "tst_reference.moc"
