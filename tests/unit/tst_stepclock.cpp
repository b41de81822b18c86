// SPDX-License-Identifier: GPL-3.0-or-later
// The position heard, from scripted series of a sound server's timing
// answers: one that plays smoothly, and one that takes the stream a whole
// period at a time and counts it as read at once (as PipeWire's PulseAudio
// service does), with the answers it gives at every point of its periods.
#include <QtTest>

#include <cmath>

#include "AudioSink.h"
#include "StepClock.h"

namespace {

constexpr double kRate = AudioSink::kSampleRate;

double samplesIn(double usec) {
    return usec * kRate / 1e6;
}

// A server taking `period` samples every period on a device whose clock
// runs `ppm` parts per million slow against ours, with `latency` samples
// reported; its first period is taken at `start` (µs on our clock).
struct SteppingServer {
    std::int64_t period;
    double ppm;
    std::int64_t latency;
    double start = 1e9;

    double periodUsec() const { return double(period) / kRate * 1e6 * (1 + ppm * 1e-6); }
    // Periods taken by `at`, the first at `start`.
    std::int64_t taken(double at) const {
        return at < start ? 0 : std::int64_t(std::floor((at - start) / periodUsec())) + 1;
    }
    std::int64_t read(double at) const { return taken(at) * period; }
    // What it says is heard: all it has read, less its latency.
    std::int64_t told(double at) const { return read(at) - latency; }
    // What is heard: the last period taken, from its start, as time passes.
    double heard(double at) const {
        const std::int64_t k = taken(at);
        if (k == 0)
            return -double(latency);
        const double since = at - (start + double(k - 1) * periodUsec());
        return double((k - 1) * period) + samplesIn(since) / (1 + ppm * 1e-6) - double(latency);
    }
};

}  // namespace

class TestStepClock : public QObject {
    Q_OBJECT
private slots:
    void smoothServerIsTakenAtItsWord();
    void steppingServer_data();
    void steppingServer();
    void periodChangesAfterRestart();
    void sparseAnswersBeforeAnyStepAreTakenAtTheirWord();
};

void TestStepClock::smoothServerIsTakenAtItsWord() {
    // PulseAudio: the read position runs on in chunks, and the latency it
    // reports takes up what the device holds, so its answers agree within
    // a fraction of a millisecond, wherever in its chunks they fall.
    StepClock clock;
    const double start = 1e9;
    const std::int64_t chunk = 441;  // 20 ms rendered at a time
    for (int i = 0; i < 400; ++i) {
        const double at = start + i * 2300.0;
        const double heard = samplesIn(at - start);
        const std::int64_t read = (std::int64_t(heard) / chunk + 1) * chunk + 1000;
        const double noise = ((i * 37) % 13 - 6) * 0.05;  // ±0.3 ms, in samples
        const auto told = std::int64_t(std::llround(heard + samplesIn(noise * 1000)));
        QCOMPARE(clock.answer(std::uint64_t(at), told, read), told);
    }
    QVERIFY(!clock.stepping());
}

void TestStepClock::steppingServer_data() {
    QTest::addColumn<int>("period");
    QTest::addColumn<double>("ppm");
    // The short queue's period (512 samples at 48 kHz), the long one's
    // (2048), a recorder's (256); a device slow or fast against our clock.
    QTest::newRow("512 at 48 kHz") << 235 << 0.0;
    QTest::newRow("2048 at 48 kHz") << 941 << 0.0;
    QTest::newRow("256 at 48 kHz") << 118 << 0.0;
    QTest::newRow("2048, device 150 ppm slow") << 941 << 150.0;
    QTest::newRow("2048, device 150 ppm fast") << 941 << -150.0;
}

void TestStepClock::steppingServer() {
    QFETCH(int, period);
    QFETCH(double, ppm);
    const SteppingServer server{period, ppm, 32};
    StepClock clock;
    auto errorMs = [&](double at) {
        const std::int64_t got = clock.answer(std::uint64_t(at), server.told(at), server.read(at));
        return (double(got) - server.heard(at)) / kRate * 1e3;
    };
    // The first answers, every 2 ms, as the sink asks once the stream starts:
    // taken at their word they are up to a period ahead.
    double at = server.start + 300;
    double worst = 0;
    for (; at < server.start + 150e3; at += 2000 + 37) {
        const double e = errorMs(at);
        if (clock.stepping())
            worst = std::max(worst, std::abs(e));
    }
    QVERIFY(clock.stepping());
    QCOMPARE(clock.period(), std::int64_t(period));
    QVERIFY2(worst <= 1.2, qPrintable(QString::number(worst)));
    // Then a minute of answers once a second, each just after a period is
    // taken (the server's request for more is what prompts it), but one in
    // four at some other point of the period.
    for (int i = 0; i < 60; ++i) {
        const std::int64_t k = server.taken(at) + std::int64_t(1e6 / server.periodUsec());
        at = server.start + double(k - 1) * server.periodUsec() + 150;
        if (i % 4 == 3)
            at += server.periodUsec() * 0.6;
        const double e = errorMs(at);
        QVERIFY2(e <= 1.2 && e >= -1.5,
                 qPrintable(QStringLiteral("answer %1: %2 ms").arg(i).arg(e)));
    }
}

void TestStepClock::periodChangesAfterRestart() {
    // The queue grows: the server takes 941 samples a period where it took
    // 235. The last period found still bounds the answers until the new one
    // is seen, which the quick answers after the change find.
    SteppingServer small{235, 0, 32};
    StepClock clock;
    double at = small.start + 500;
    for (; at < small.start + 100e3; at += 2000)
        clock.answer(std::uint64_t(at), small.told(at), small.read(at));
    QCOMPARE(clock.period(), std::int64_t(235));
    // From the next period on, the long one, continuing where it was.
    const std::int64_t k = small.taken(at);
    SteppingServer large{941, 0, 32, small.start + double(k) * small.periodUsec()};
    const std::int64_t before = k * 235;
    clock.restart();
    double worst = 0;
    bool found = false;
    for (at += 2000; at < large.start + 150e3; at += 2000 + 29) {
        // Until the first long period is taken, the last short one plays.
        const bool longer = large.taken(at) > 0;
        const std::int64_t read = longer ? before + large.read(at) : small.read(at);
        const double heard = longer ? double(before) + large.heard(at) : small.heard(at);
        const std::int64_t got = clock.answer(std::uint64_t(at), read - 32, read);
        const double e = (double(got) - heard) / kRate * 1e3;
        // Never further ahead than the old period allows.
        QVERIFY2(e <= 235 / kRate * 1e3 + 1.2, qPrintable(QString::number(e)));
        if (found)
            worst = std::max(worst, std::abs(e));
        found = found || clock.period() == 941;
    }
    QVERIFY(found);
    QVERIFY2(worst <= 1.2, qPrintable(QString::number(worst)));
}

void TestStepClock::sparseAnswersBeforeAnyStepAreTakenAtTheirWord() {
    // Answers a second apart never bracket a period: nothing is learnt from
    // them, and nothing is taken away.
    const SteppingServer server{941, 0, 32};
    StepClock clock;
    for (int i = 0; i < 10; ++i) {
        const double at = server.start + 150 + i * 1e6;
        QCOMPARE(clock.answer(std::uint64_t(at), server.told(at), server.read(at)),
                 server.told(at));
    }
    QVERIFY(!clock.stepping());
}

QTEST_GUILESS_MAIN(TestStepClock)
#include "tst_stepclock.moc"
