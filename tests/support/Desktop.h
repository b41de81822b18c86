// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers for driving the built program on the test desktop: an ear on the
// null sink's monitor, xclip as the copying program, and the program itself.

#include <signal.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QTest>

// True when the desktop the scripts start is here: an X display and a sink.
inline bool DesktopAvailable() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") && !qEnvironmentVariableIsEmpty("VOXA_SINK");
}

// Records what the null sink plays, as 22050 Hz mono 16-bit samples.
class Ear {
public:
    static constexpr int kRate = 22050;
    static constexpr int kLoud = 600;  // a sample above this is sound, not noise

    Ear() {
        const QString monitor = qEnvironmentVariable("VOXA_SINK") + QStringLiteral(".monitor");
        parec_.start(QStringLiteral("parec"),
                     {"-d", monitor, "--raw", "--format=s16le", "--rate=22050", "--channels=1",
                      "--latency-msec=10"});
        parec_.waitForStarted(5000);
        // Wait for the stream to deliver, so nothing heard later is missed.
        (void)QTest::qWaitFor([&] { return pump() > 0; }, 5000);
    }
    ~Ear() {
        parec_.kill();
        parec_.waitForFinished(2000);
    }

    // Samples received so far.
    qint64 pump() {
        // What the recorder has sent and the event loop has not read yet is
        // read now: a test busy for a while would else take a position from
        // the past as the present.
        for (int i = 0; i < 100 && parec_.waitForReadyRead(0); ++i) {
        }
        bytes_ += parec_.readAllStandardOutput();
        return bytes_.size() / 2;
    }
    qint64 now() { return pump(); }
    // The first loud sample at or after `from`, or -1.
    qint64 firstSound(qint64 from) {
        pump();
        const auto* s = reinterpret_cast<const std::int16_t*>(bytes_.constData());
        for (qint64 i = from; i < bytes_.size() / 2; ++i)
            if (std::abs(int(s[i])) > kLoud)
                return i;
        return -1;
    }
    // The last loud sample at or after `from`, or -1.
    qint64 lastSound(qint64 from) {
        pump();
        const auto* s = reinterpret_cast<const std::int16_t*>(bytes_.constData());
        for (qint64 i = bytes_.size() / 2 - 1; i >= from; --i)
            if (std::abs(int(s[i])) > kLoud)
                return i;
        return -1;
    }
    // Runs the event loop until a sound comes after `from`; its sample, or -1.
    qint64 waitSound(qint64 from, int ms) {
        qint64 at = -1;
        (void)QTest::qWaitFor([&] { return (at = firstSound(from)) >= 0; }, ms);
        return at;
    }
    // True when nothing loud came in the next `ms` milliseconds.
    bool silentFor(int ms) {
        const qint64 from = now();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        return firstSound(from) < 0;
    }
    // Waits until `ms` of silence in a row have passed (the end of a reading).
    bool waitQuiet(int ms, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs)
            if (silentFor(ms))
                return true;
        return false;
    }
    // The samples heard so far, from the first.
    std::vector<std::int16_t> samples() {
        pump();
        const auto* s = reinterpret_cast<const std::int16_t*>(bytes_.constData());
        return std::vector<std::int16_t>(s, s + bytes_.size() / 2);
    }
    // Seconds of loud sound between two sample positions.
    double loudSeconds(qint64 from, qint64 to) {
        pump();
        const auto* s = reinterpret_cast<const std::int16_t*>(bytes_.constData());
        qint64 loud = 0;
        to = std::min<qint64>(to, bytes_.size() / 2);
        for (qint64 i = from; i < to; ++i)
            loud += std::abs(int(s[i])) > kLoud;
        return double(loud) / kRate;
    }

    // The samples heard between two positions.
    std::vector<std::int16_t> samples(qint64 from, qint64 to) {
        pump();
        const auto* s = reinterpret_cast<const std::int16_t*>(bytes_.constData());
        to = std::min<qint64>(to, bytes_.size() / 2);
        return from < to ? std::vector<std::int16_t>(s + from, s + to)
                         : std::vector<std::int16_t>();
    }

private:
    QProcess parec_;
    QByteArray bytes_;
};

// Copies a text to the CLIPBOARD with xclip; returns when xclip has taken it.
inline bool Copy(const QByteArray& text, const QString& target = {}) {
    QProcess xclip;
    QStringList args{"-selection", "clipboard"};
    if (!target.isEmpty())
        args << "-t" << target;
    xclip.start(QStringLiteral("xclip"), args);
    if (!xclip.waitForStarted(5000))
        return false;
    xclip.write(text);
    xclip.closeWriteChannel();
    // xclip forks a child that keeps serving; the parent returns at once.
    return xclip.waitForFinished(5000) && xclip.exitCode() == 0;
}

// Copies a text with wl-copy, the Wayland clipboard tool; returns when
// wl-copy has returned (its server stays behind to answer pastes).
inline bool WaylandCopy(const QString& text) {
    QProcess copy;
    copy.start(QStringLiteral("wl-copy"), {text});
    return copy.waitForFinished(5000) && copy.exitStatus() == QProcess::NormalExit &&
           copy.exitCode() == 0;
}

#ifdef VOXA_PROGRAM
// The built program, in a settings folder of its own.
class Program {
public:
    explicit Program(const QString& configHome) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", configHome);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~Program() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Starts the program and waits for its main window to be mapped.
    bool start() {
        process.start(path, {});
        if (!process.waitForStarted(5000))
            return false;
        QProcess search;
        search.start("timeout", {"20", "xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                 QString::number(process.processId()), "--name", "^Voxanello$"});
        if (!search.waitForFinished(25000) || search.exitCode() != 0)
            return false;
        window = search.readAllStandardOutput().split('\n').value(0).trimmed();
        return !window.isEmpty();
    }
    bool terminate(int* exitCode, int signal = SIGTERM) {
        ::kill(static_cast<pid_t>(process.processId()), signal);
        if (!process.waitForFinished(10000))
            return false;
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return true;
    }

    // An installed copy, for instance, or the copy a Wayland session's
    // account can reach (with_sway.sh, with_kwin.sh).
    QString path = qEnvironmentVariable("VOXA_PROGRAM", QStringLiteral(VOXA_PROGRAM));
    QProcess process;
    QByteArray window;
};

// The window of a Wayland program (weston-terminal), given the focus as the
// user's click on it would: the compositor focuses a window as it appears.
class WaylandWindow {
public:
    explicit WaylandWindow(const Program& program) {
        process.start(QStringLiteral("weston-terminal"), {});
        // XWayland's active window goes from the program's to none.
        focused = process.waitForStarted(5000) &&
                  QTest::qWaitFor(
                      [&] {
                          QProcess active;
                          active.start("xdotool", {"getactivewindow"});
                          active.waitForFinished(5000);
                          return active.readAllStandardOutput().trimmed() != program.window;
                      },
                      10000);
    }
    ~WaylandWindow() {
        process.kill();
        process.waitForFinished(5000);
    }
    QProcess process;
    bool focused = false;
};
#endif

#if defined(VOXA_CLIP_OWNER) || defined(VOXA_WL_OFFER)
// A clipboard owner of our own, for offers xclip and wl-copy cannot make
// (several targets, a password manager's mark, an owner that never answers):
// clip_owner on X11, wl_offer on Wayland.
class Owner {
public:
#ifdef VOXA_CLIP_OWNER
    explicit Owner(const QStringList& args) : Owner(QStringLiteral(VOXA_CLIP_OWNER), args) {}
#endif
    Owner(const QString& program, const QStringList& args) {
        process.start(program, args);
        process.waitForStarted(5000);
        (void)QTest::qWaitFor(
            [&] { return process.canReadLine() || process.state() == QProcess::NotRunning; });
        ready = process.readLine().trimmed() == "ready";
    }
    ~Owner() {
        process.kill();
        process.waitForFinished(2000);
    }
    // Waits until a reader has sent this owner a request.
    bool asked(int ms = 5000) {
        return QTest::qWaitFor(
            [&] {
                while (process.canReadLine())
                    requests += process.readLine().trimmed() == "asked";
                return requests > 0;
            },
            ms);
    }
    int requests = 0;
    QProcess process;
    bool ready = false;
};
#endif
