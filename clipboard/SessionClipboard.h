// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <chrono>
#include <functional>
#include <optional>

#include "ClipboardSource.h"

// The clipboard of a session that has two. On a Wayland desktop the
// compositor's clipboard is read directly where it allows that, and
// XWayland's X11 CLIPBOARD is read as well: the compositor copies one into
// the other, but late or not at all depending on which window has the focus
// (KWin hands XWayland the current text again whenever an X11 window is
// activated; KWin and sway take a copy made in an X11 program only while an
// X11 window is active). Each copy the user makes is passed on once, in
// order, whichever of the two announces it first:
// - an X11 offer equal to what the Wayland clipboard holds is its mirror;
// - a Wayland offer equal to an X11 offer passed on moments before is that
//   copy arriving on the Wayland side.
// Where one of the two never announces anything (an X11 session, or a
// compositor without data-control), the other's offers pass as they come.
class SessionClipboard final : public ClipboardSource {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    // How long an X11 copy waits for its arrival on the Wayland side: both
    // reads are bounded by a second.
    static constexpr std::chrono::milliseconds kMirrorWithin{3000};

    // `waylandWatching` tells whether the Wayland side reads the clipboard
    // at the moment (its compositor lets it).
    SessionClipboard(ClipboardSource* wayland, ClipboardSource* x11,
                     std::function<bool()> waylandWatching,
                     std::function<Clock::time_point()> now = &Clock::now,
                     QObject* parent = nullptr);

    // Empties both.
    void clear() override;
    // The clipboard from the Wayland side while it reads it, else, and the
    // selection always, from XWayland's; once, and passed on as it comes.
    void request(Selection which) override;

private:
    // What a reading would take from an offer.
    struct Words {
        bool hasText = false;
        bool secret = false;
        QString words;
        bool operator==(const Words&) const = default;
    };
    static Words wordsOf(const ClipboardOffer& offer);
    void fromWayland(const ClipboardOffer& offer);
    void fromX11(const ClipboardOffer& offer);

    ClipboardSource* wayland_;
    ClipboardSource* x11_;
    std::function<bool()> waylandWatching_;
    std::function<Clock::time_point()> now_;
    std::optional<Words> waylandHolds_;
    struct Passed {
        Words words;
        Clock::time_point at;
    };
    QList<Passed> fromX11_;  // X11 copies passed on, not yet seen on the Wayland side
};
