// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

// The reading as the desktop's media controls see it (panels, media keys,
// keyboard shortcuts): what it is doing, which commands would do something
// now, and what is being read.
enum class PlaybackStatus { Stopped, Playing, Paused };

struct PlayerState {
    PlaybackStatus status = PlaybackStatus::Stopped;
    // Play and Pause belong to the text being heard, paused or not, as the
    // pause/resume button does; each does nothing when already done.
    bool canPlay = false;
    bool canPause = false;
    bool canStop = false;    // end the reading
    bool canRepeat = false;  // read the last text again
    // Move to the next or previous sentence of the text being heard; back,
    // with nothing heard, reads the last text again.
    bool canGoNext = false;
    bool canGoPrevious = false;
    QString title;  // the first words of the text being read

    bool operator==(const PlayerState&) const = default;
};

// The reader's state as the desktop is shown it. The commands follow the
// tool bar's own rule for what is available: pause/resume while a text is
// heard, stop while it is heard and not paused, repeat while nothing is heard
// and reading is on with a last text.
PlayerState PlayerStateOf(bool speaking, bool paused, bool readingOn, const QString& lastText);

// The first words of a text, on one line, short enough for a panel.
QString ShortTitle(const QString& text);

// What the desktop can ask of the program.
enum class DesktopCommand {
    Play,              // resume
    Pause,             // pause
    PlayPause,         // the pause/resume button
    Stop,              // the stop button
    Repeat,            // the repeat button
    Next,              // the next sentence of the text being heard
    Previous,          // the previous sentence, or with nothing heard the repeat button
    PreviousSentence,  // the previous sentence only
    Raise,             // bring the main window to the front, from the tray too
    ReadSelection,     // read the text just selected (never copied)
    ReadClipboard,     // read the clipboard's text, even when it was read last
};

// The program's end of the desktop's media controls. The program publishes
// its state whenever it may have changed and acts on `command`; production
// serves them on the session bus, tests keep them here.
class DesktopControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The state now; a state equal to the last one published changes nothing.
    void publish(const PlayerState& state);
    const PlayerState& state() const { return state_; }

    // Called by whoever acts on `command` when the command does not apply
    // now, as a disabled button would not act: why, in words for the user.
    void refuse(const QString& why) { refusal_ = why; }

    // Hands `command` to whoever acts on it: empty when it was carried out,
    // else why not.
    QString deliver(DesktopCommand command);

signals:
    void command(DesktopCommand command);

protected:
    // A new state was published: tell whoever watches.
    virtual void changed(const PlayerState& before) { (void)before; }

private:
    PlayerState state_;
    QString refusal_;
};
