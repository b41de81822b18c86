// SPDX-License-Identifier: GPL-3.0-or-later
// The reading driven from the desktop: its media controls (panels, media
// keys) and the program's command line reach the same handlers as the tool
// bar, under the same rule for what is available.
#include <QSystemTrayIcon>

#include "ClipboardSource.h"
#include "DesktopControl.h"
#include "Guard.h"
#include "Unit1.h"

void TForm1::ConnectDesktop() {
    if (!out_.desktop)
        return;
    connect(out_.desktop, &DesktopControl::command, this,
            GuardedSlot(boxes(), this, &TForm1::DesktopCommandReceived));
    PublishPlayerState();
}

void TForm1::DesktopCommandReceived(DesktopCommand command) {
    // A command that is not available now does nothing, as a disabled
    // button does, and whoever sent it is told why.
    const PlayerState state = PlayerStateOf(FSpeaking, FPaused, ReadingOn(), FLastText);
    auto refuse = [&](const char* why) { out_.desktop->refuse(QString::fromUtf8(why)); };
    const char* const nothingHeard = "nothing is being read";
    switch (command) {
        case DesktopCommand::Play:
            if (state.canPlay && FPaused)
                ToolButton5Click();
            else if (!state.canPlay)
                refuse(nothingHeard);
            break;
        case DesktopCommand::Pause:
            if (state.canPause && !FPaused)
                ToolButton5Click();
            else if (!state.canPause)
                refuse(nothingHeard);
            break;
        case DesktopCommand::PlayPause:
            if (state.canPlay || state.canPause)
                ToolButton5Click();
            else
                refuse(nothingHeard);
            break;
        case DesktopCommand::Stop:
            if (state.canStop)
                ToolButton6Click();
            else if (FSpeaking)
                refuse("the reading is paused: resume it first");
            else
                refuse(nothingHeard);
            break;
        case DesktopCommand::Repeat:
            if (state.canRepeat)
                ToolButton4Click();
            else if (FSpeaking)
                refuse("a text is being read");
            else if (!ReadingOn())
                refuse("reading is switched off");
            else
                refuse("there is no text to read again");
            break;
        case DesktopCommand::Next:
            if (state.canGoNext)
                MoveSentence(1);
            else
                refuse(nothingHeard);
            break;
        case DesktopCommand::Previous:
            // As a player's Previous once its list has played: from the start.
            if (state.canRepeat)
                ToolButton4Click();
            else if (state.canGoPrevious)
                MoveSentence(-1);
            else
                refuse(nothingHeard);
            break;
        case DesktopCommand::PreviousSentence:
            if (state.canGoPrevious && !state.canRepeat)
                MoveSentence(-1);
            else
                refuse(nothingHeard);
            break;
        case DesktopCommand::Raise:
            if (TrayIcon1->isVisible()) {
                RestoreFromTray();
            } else {
                show();
                raise();
                activateWindow();
            }
            break;
        case DesktopCommand::ReadSelection:
            out_.clipboard->request(Selection::Primary);
            break;
        case DesktopCommand::ReadClipboard:
            out_.clipboard->request(Selection::Clipboard);
            break;
    }
    PublishPlayerState();
}

void TForm1::PublishPlayerState() {
    if (out_.desktop)
        out_.desktop->publish(PlayerStateOf(FSpeaking, FPaused, ReadingOn(), FLastText));
}
