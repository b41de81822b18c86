#pragma once

#include <QAction>
#include <QCoreApplication>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <memory>

#include "DesktopControl.h"
#include "FakeClipboard.h"
#include "ScriptedBoxes.h"
#include "ScriptedEngine.h"
#include "TrayArea.h"
#include "Unit5.h"
#include "Windows.h"

// Reads the main window's state fields.
struct TForm1Probe {
    static bool& ReadingOn(TForm1& f) { return f.FReadingOn; }
    static QString& LastText(TForm1& f) { return f.FLastText; }
    static std::uint8_t& WindowMode(TForm1& f) { return f.FWindowMode; }
    static bool& TraceParagraph(TForm1& f) { return f.FTraceParagraph; }
    static bool& TextWindowOn(TForm1& f) { return f.FTextWindowOn; }
    static std::int32_t& TextTop(TForm1& f) { return f.FTextTop; }
    static std::int32_t& TextLeft(TForm1& f) { return f.FTextLeft; }
    static std::int32_t& TextHeight(TForm1& f) { return f.FTextHeight; }
    static std::int32_t& TextWidth(TForm1& f) { return f.FTextWidth; }
    static std::int32_t& TextFontSize(TForm1& f) { return f.FTextFontSize; }
    static std::int32_t& CloseDelay(TForm1& f) { return f.FCloseDelay; }
    static std::int32_t& TextStyle(TForm1& f) { return f.FTextStyle; }
    static std::int32_t& SavedVoiceIndex(TForm1& f) { return f.FSavedVoiceIndex; }
    static int OuterHeight(TForm1& f) { return f.OuterHeight(); }
    // Reader control and spoken-word highlighting
    static bool& Speaking(TForm1& f) { return f.FSpeaking; }
    static bool& Paused(TForm1& f) { return f.FPaused; }
    static std::int32_t& WordStart(TForm1& f) { return f.FWordStart; }
    static std::int32_t& WordLength(TForm1& f) { return f.FWordLength; }
    static bool Asking(TForm1& f) { return f.FAsking; }
    static bool SessionMayEnd(TForm1& f, bool mayAsk) { return f.SessionMayEnd(mayAsk); }
};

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

// The four windows as the program creates them, over a scripted engine, a
// clipboard the test fills, queued answers and a settings file of its own.
class Forms {
public:
    Forms() : engine(std::make_shared<ScriptedEngine>()) {}
    ~Forms() { stop(); }

    QString settingsFile() const { return dir.filePath(QStringLiteral("registry.reg")); }

    void start() {
        auto e = engine;
        SpeechBackendFactory factory = [this, e]() -> std::shared_ptr<SpeechBackend> {
            if (!engineError.empty())
                throw EEngineError(engineError, VOXA_E_ENGINE_UNAVAILABLE);
            return e;
        };
        CreateWindows(TOutside{factory, &clipboard, &boxes, settingsFile(), &tray, &desktop});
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
};
