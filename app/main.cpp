// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry: one copy per user, the four windows, the event loop.
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <exception>

#include "Closing.h"
#include "CommandLine.h"
#include "Factory.h"
#include "Guard.h"
#include "MprisService.h"
#include "Preload.h"
#include "QtMessageBoxes.h"
#include "RegIniFile.h"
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

// A command for the copy that runs: sent, and nothing else started.
int SendCommand(int argc, char* argv[], const QString& method) {
    QString why = QStringLiteral("there is no session bus");
    if (SessionBusConfigured()) {
        const QCoreApplication app(argc, argv);
        if (SendRemoteCommand(method, &why) == RemoteResult::Done)
            return 0;
    }
    std::fprintf(stderr, "voxanello: %s\n", qPrintable(why));
    return 2;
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
        case CommandLine::Help:
            std::fputs(UsageText(), stdout);
            return 0;
        case CommandLine::ListVoices:
            return ListVoices();
        case CommandLine::Unknown:
            std::fprintf(stderr, "voxanello: unknown argument '%s'\n%s", qPrintable(line.argument),
                         UsageText());
            return 2;
    }

    // Held for the life of the process; the system lets go of it on any exit.
    const SingleInstance instance(kLockName);
    if (!instance.acquired()) {
        if (!instance.failure().isEmpty())
            ReportNoLock(argc, argv, instance.failure());
        return 1;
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

        RunWindows(TOutside{std::move(engine), &clipboard, &boxes, TRegIniFile::DefaultFile(),
                            &tray, &mpris},
                   &termination);
    } catch (...) {
        ShowException(boxes, std::current_exception());
    }
    return 0;
}
