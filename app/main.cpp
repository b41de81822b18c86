// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry: one copy per user, the four windows, the event loop.
#include <xcb/xcb.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "Closing.h"
#include "CommandLine.h"
#include "Factory.h"
#include "Guard.h"
#include "MprisService.h"
#include "Preload.h"
#include "QtMessageBoxes.h"
#include "RegIniFile.h"
#include "SaveReading.h"
#include "SessionClipboard.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"
#include "TrayArea.h"
#include "WaylandClipboardSource.h"
#include "X11ClipboardSource.h"

namespace {

// The single-instance lock's name: one copy of the program per user.
const QString kLockName = QStringLiteral("OneOnlyDemo");

// The name the desktop knows the program by: its desktop entry's, without
// the ending.
const char* const kDesktopEntry = "io.github.voxanello.Voxanello";

// libdbus, asked for a session bus that is not configured, would launch one
// of its own (forking from a threaded program): only a bus the session has
// is used.
bool SessionBusConfigured() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

// How long a command waits for the session bus and the copy that runs: a
// copy answers at once, and a key binding must not hang on a bus that does
// not answer.
constexpr int kCommandTimeoutMs = 1500;

// Ends the process with `code` and the message of the step under way when
// a command's bus work has not ended in time. The bus library may be stuck
// in a call that nothing can interrupt, so the process ends at once, without
// the usual clean-up (which would wait for that call).
class CommandDeadline {
public:
    CommandDeadline(int ms, int code) {
        watch_ = std::thread([this, ms, code] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; }))
                return;
            std::fprintf(stderr, "voxanello: %s within %.1f s\n", step_, ms / 1000.0);
            std::fflush(stderr);
            std::_Exit(code);
        });
    }
    ~CommandDeadline() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        cv_.notify_one();
        watch_.join();
    }
    void step(const char* what) {
        const std::lock_guard<std::mutex> lock(mutex_);
        step_ = what;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    const char* step_ = "the session bus does not answer";
    std::thread watch_;
};

// A command for the copy that runs: sent, and nothing else started.
int SendCommand(int argc, char* argv[], const QString& method) {
    QString why = QStringLiteral("there is no session bus");
    RemoteResult result = RemoteResult::NoBus;
    if (SessionBusConfigured()) {
        CommandDeadline deadline(kCommandTimeoutMs, kExitNoCopy);
        const QCoreApplication app(argc, argv);
        result = SendRemoteCommand(method, &why, kCommandTimeoutMs,
                                   [&deadline] { deadline.step("Voxanello does not answer"); });
    }
    switch (result) {
        case RemoteResult::Done:
            return 0;
        case RemoteResult::Refused:
            std::fprintf(stderr, "voxanello: %s not carried out: %s\n", argv[1], qPrintable(why));
            return kExitNotCarriedOut;
        default:
            break;
    }
    std::fprintf(stderr, "voxanello: %s\n", qPrintable(why));
    return kExitNoCopy;
}

// Why the program could not show its windows, or empty. Checked before Qt
// starts, which would end the process with an abort and a message meant for
// developers: on X11 (the platform chosen unless the user named another),
// the display must be named and reachable.
QString DisplayProblem() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return {};
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        return QStringLiteral(
            "no display to show the windows on (DISPLAY is not set): start Voxanello in the "
            "desktop session");
    }
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const bool reached = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (reached)
        return {};
    return QStringLiteral("cannot reach the display %1 to show the windows on")
        .arg(QString::fromLocal8Bit(display));
}

// No lock could be had at all (no private folder for it): the user is told
// why before the program ends, unlike when another copy runs.
void ReportNoLock(int argc, char* argv[], const QString& why) {
    std::fprintf(stderr, "voxanello: %s\n", why.toLocal8Bit().constData());
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    QApplication app(argc, argv);
    QtMessageBoxes().error(QStringLiteral("Voxanello"), why);
}

// The voices as the window's list shows them, in its order, each with its
// index (the one the settings keep).
int ListVoices() {
    try {
        const std::shared_ptr<SpeechBackend> engine = EspeakPulseFactory()();
        const auto& voices = engine->voices();
        for (std::size_t i = 0; i < voices.size(); ++i)
            std::printf("%zu\t%s\n", i, voices[i].description().toUtf8().constData());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "voxanello: %s\n", e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    const CommandLine line = ParseCommandLine(argc, argv);
    switch (line.kind) {
        case CommandLine::Run:
            break;
        case CommandLine::Remote:
            return SendCommand(argc, argv, line.method);
        case CommandLine::Save:
            return SaveReading(argc, argv, line);
        case CommandLine::Help:
            std::fputs(UsageText(), stdout);
            return 0;
        case CommandLine::Version:
            std::fputs(VersionText(), stdout);
            return 0;
        case CommandLine::ListVoices:
            return ListVoices();
        case CommandLine::Unknown:
            std::fprintf(stderr, "voxanello: unknown argument '%s'\n%s", qPrintable(line.argument),
                         UsageText());
            return kExitNoCopy;
    }

    // Held for the life of the process; the system lets go of it on any exit.
    const SingleInstance instance(kLockName);
    if (!instance.acquired()) {
        if (!instance.failure().isEmpty())
            ReportNoLock(argc, argv, instance.failure());
        else
            std::fputs("voxanello: a copy of Voxanello already runs for this user\n", stderr);
        return kExitNotStarted;
    }
    const QString noDisplay = DisplayProblem();
    if (!noDisplay.isEmpty()) {
        std::fprintf(stderr, "voxanello: %s\n", noDisplay.toLocal8Bit().constData());
        return kExitNotStarted;
    }

    // On a Wayland session the program is an X11 client (XWayland): Wayland
    // lets no window keep itself above the others. The clipboard is read
    // through X11 and, where the compositor allows it, directly as well. A
    // platform the user chose is kept; programs started from here (the help
    // viewer) choose their own.
    const bool chooseX11 =
        !qEnvironmentVariableIsSet("QT_QPA_PLATFORM") &&
        (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland");
    if (chooseX11)
        qputenv("QT_QPA_PLATFORM", "xcb");
    // The engine reads its voices, and the font configuration is read,
    // while the application starts.
    std::exception_ptr engineFailure;
    SpeechBackendFactory engine;
    try {
        engine = EspeakPulseFactory();
    } catch (...) {
        engineFailure = std::current_exception();
    }
    Preload fontConfiguration(PreloadFontConfiguration);
    QApplication app(argc, argv);
    fontConfiguration.wait();
    const Preload imageReaders(PreloadImageReaders);
    if (chooseX11)
        qunsetenv("QT_QPA_PLATFORM");
    QApplication::setApplicationName(QStringLiteral("voxanello"));
    // The text window may be up while the main window sits in the tray; only
    // the main window's close ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    QtMessageBoxes boxes;
    try {
        if (engineFailure)
            std::rethrow_exception(engineFailure);
        // The session ending (or a kill) ends the program as an answered close
        // would, without a question, so nothing the user set is lost.
        TerminationSignals termination;
        // XWayland's CLIPBOARD follows the Wayland clipboard only while an
        // X11 window has the focus on most compositors: where the compositor
        // lets us, its clipboard is read directly too, each copy once.
        X11ClipboardSource x11Clipboard;
        WaylandClipboardSource waylandClipboard;
        SessionClipboard clipboard(&waylandClipboard, &x11Clipboard,
                                   [&] { return waylandClipboard.watching(); });
        QtTrayArea tray;
        // The desktop's media controls, served once the event loop runs so
        // that the bus takes nothing from the window's coming up.
        MprisService mpris(QString::fromLatin1(kDesktopEntry));
        if (SessionBusConfigured()) {
            QTimer::singleShot(0, &mpris, [&mpris] {
                QString why;
                if (!mpris.start(&why))
                    std::fprintf(stderr, "voxanello: no media controls: %s\n", qPrintable(why));
            });
        } else {
            std::fputs("voxanello: no session bus: no media controls or commands\n", stderr);
        }

        TOutside outside{std::move(engine),          &clipboard, &boxes,
                         TRegIniFile::DefaultFile(), &tray,      &mpris};
        outside.program = QCoreApplication::applicationFilePath();
        RunWindows(std::move(outside), &termination);
    } catch (...) {
        ShowException(boxes, std::current_exception());
    }
    return 0;
}
