// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <memory>

#include "Children.h"
#include "DesktopControl.h"
#include "FakeClipboard.h"
#include "QtNoise.h"
#include "ScriptedBoxes.h"
#include "ScriptedEngine.h"
#include "TrayArea.h"
#include "Unit5.h"
#include "Windows.h"

// The text window's tool-bar picture `index`, read from its file.
inline QIcon TextWindowPicture(int index) {
    static const char* const files[9] = {"t0-font-larger", "t1-font-smaller", "t2-scheme-1",
                                         "t3-scheme-2",    "t4-scheme-3",     "t5-delay-1s",
                                         "t6-delay-2s",    "t7-delay-3s",     "t8-delay-4s"};
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(files[index])));
}
// Makes the text window again from its settings as `change` leaves them.
template <class F>
void RemakeTextWindow(MessageBoxes& boxes, F&& change) {
    TTextWindowSettings settings = Form5 ? Form5->Settings() : Form1->LoadedSettings().text;
    delete Form5;
    Form5 = nullptr;
    change(settings);
    Form5 = new TForm5(boxes, settings);
}

// The presentation mode the main window would save now, as the settings
// number it (0 reduced, 1 expanded, 2 icon).
inline int ModeToSave(const TForm1& f) {
    const std::optional<TWindowMode> mode = f.Settings().mode;
    return mode ? static_cast<int>(*mode) : -1;
}

// Paused, as the pause/resume button says: it offers to play again.
inline bool ShowsPaused() {
    return Child(Form1, "ToolButton5")->toolTip() == QStringLiteral("Riproduci");
}

// A text being heard, as the desktop was last shown (the idle rule and each
// desktop command publish it).
inline bool ShownSpeaking(const DesktopControl& desktop) {
    return desktop.state().status != PlaybackStatus::Stopped;
}

// A notification area the test plays: there or not, refusing the icon or
// keeping it, going away while the icon is in it.
class ScriptedTray final : public TrayArea {
public:
    bool available() const override { return present; }
    bool add(QSystemTrayIcon& icon) override {
        if (!present || refuseAdd)
            return false;
        icon.show();
        return true;
    }
    bool remove(QSystemTrayIcon& icon) override {
        if (refuseRemove)
            return false;
        icon.hide();
        return true;
    }
    void goAway() {
        present = false;
        emit changed();
    }

    bool present = true;
    bool refuseAdd = false;
    bool refuseRemove = false;
};

// One turn of the event loop that ends in a wait: the idle rule runs (and
// publishes the state the desktop is shown).
inline void Idle() {
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
}

// The four windows as the program creates them, over a scripted engine, a
// clipboard the test fills, queued answers and a settings file of its own.
class Forms {
public:
    Forms() : engine(std::make_shared<ScriptedEngine>()) { QtNoise::Quiet(); }
    ~Forms() { stop(); }

    QString settingsFile() const { return dir.filePath(QStringLiteral("registry.reg")); }

    void start() {
        auto e = engine;
        SpeechBackendFactory factory = [this, e]() -> std::shared_ptr<SpeechBackend> {
            if (!engineError.empty())
                throw EEngineError(engineError, VOXA_E_ENGINE_UNAVAILABLE);
            return e;
        };
        CreateWindows(
            TOutside{factory, &clipboard, &boxes, settingsFile(), &tray, &desktop, program});
    }
    void stop() { DestroyWindows(); }

    // Brings the reader to a state, a step at a time: "copy" a text,
    // "start N"/"end N" of stream N (delivered as the engine sends them),
    // "pause" (the pause/resume button), "stop", "switch" (the reading switch).
    void steps(const QStringList& steps) {
        auto click = [](const char* button) {
            Form1->findChild<QAction*>(QString::fromLatin1(button))->trigger();
        };
        for (const QString& step : steps) {
            const QStringList w = step.split(' ');
            if (w[0] == "copy") {
                clipboard.copyText("Una frase da leggere.");
            } else if (w[0] == "start" || w[0] == "end") {
                engine->send(w[0] == "start" ? EngineEvent::StartStream : EngineEvent::EndStream,
                             w[1].toUInt());
                QCoreApplication::sendPostedEvents();
            } else if (w[0] == "pause") {
                click("ToolButton5");
            } else if (w[0] == "stop") {
                click("ToolButton6");
            } else if (w[0] == "switch") {
                click("ToolButton1");
            }
        }
    }

    QTemporaryDir dir;
    FakeClipboard clipboard;
    ScriptedBoxes boxes;
    ScriptedTray tray;
    DesktopControl desktop;  // the media controls, as the program publishes them
    std::shared_ptr<ScriptedEngine> engine;
    std::string engineError;  // when set, the engine cannot be created
    QString program;          // run to save a reading; none: readings cannot be saved
};

// Delivers what the engine sends: its events reach the main window through
// the event queue.
inline void Send(Forms& app, EngineEvent::Kind kind, std::uint32_t stream,
                 std::int32_t character = 0, std::int32_t length = 0) {
    app.engine->send(kind, stream, character, length);
    QCoreApplication::sendPostedEvents();
}
