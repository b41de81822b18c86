// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopControl.h"

#include <QStringList>

namespace {

// A panel shows one line; a sentence's first words say which text it is.
constexpr int kTitleWords = 8;
// The ellipsis is not counted, so a cut title can reach 61 characters.
constexpr int kTitleChars = 60;

}  // namespace

PlayerState PlayerStateOf(bool speaking, bool paused, bool readingOn, const QString& lastText) {
    PlayerState state;
    state.status = !speaking ? PlaybackStatus::Stopped
                   : paused  ? PlaybackStatus::Paused
                             : PlaybackStatus::Playing;
    state.canPause = speaking;
    state.canPlay = speaking;
    state.canStop = speaking && !paused;
    state.canRepeat = !speaking && readingOn && !lastText.isEmpty();
    state.canGoNext = speaking;
    state.canGoPrevious = speaking || state.canRepeat;
    if (speaking)
        state.title = ShortTitle(lastText);
    return state;
}

QString ShortTitle(const QString& text) {
    // Only the head of the text matters, however long the text is.
    const QStringList words =
        text.left(kTitleChars * 4).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString title;
    bool cut = false;
    for (qsizetype i = 0; i < words.size(); ++i) {
        // The 1 stands for the joining space and is counted even before the first word: a first
        // word of 60 gives 0 + 1 + 60 = 61, stops the loop and is left to the fallback below.
        if (i == kTitleWords || title.size() + 1 + words[i].size() > kTitleChars) {
            cut = true;
            break;
        }
        if (!title.isEmpty())
            title += QLatin1Char(' ');
        title += words[i];
    }
    // One word longer than a line: its start.
    if (title.isEmpty() && !words.isEmpty()) {
        title = words.front().left(kTitleChars);
        // Replaces the loop's verdict, so a lone word of exactly 60 characters gets no ellipsis.
        cut = words.size() > 1 || words.front().size() > kTitleChars;
    }
    // Past 240 characters the loop never saw the rest, so reaching the last word does not prove
    // the title complete.
    if (cut || text.size() > kTitleChars * 4)
        title += QChar(0x2026);
    return title;
}

void DesktopControl::publish(const PlayerState& state) {
    if (state == state_)
        return;
    const PlayerState before = state_;
    // Stored before the hook runs, so an override finds the new state in state() and the old one
    // in its argument.
    state_ = state;
    changed(before);
}

QString DesktopControl::deliver(DesktopCommand c) {
    refusal_.clear();
    // refuse() must run before this returns, so the receiver needs a direct connection; a queued
    // one would answer too late.
    emit command(c);
    QString why;
    why.swap(refusal_);
    return why;
}
