// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

// What the clipboard's owner offers at the moment it is read.
struct ClipboardOffer {
    bool hasText = false;  // a text form is offered (and could be read in time)
    bool secret = false;   // a password manager marked it secret: never paste, show or speak it
    QString html;          // the richer form, when offered
    QString text;          // the plain form, read when there is no richer one
    bool asked = false;    // read because the user asked for it, not because it changed
    // Not a copy: an old text a clipboard manager put back on an emptied
    // clipboard (Klipper does). Never shown or spoken, but it is what the
    // clipboard holds.
    bool putBack = false;
};

// The selections a text can be read from: what the user copied, and what
// the user only selected (read only when asked).
enum class Selection { Clipboard, Primary };
Q_DECLARE_METATYPE(ClipboardOffer)

// The clipboard as the main window sees it: one `changed` per change of the
// selection the user copies to, carrying what the owner offered, and a way to
// empty it. The offer is read before `changed` is sent, away from the thread
// this object lives in, so a slow owner never holds that thread up; `changed`
// itself comes on this object's thread, in the order of the changes. Changes
// that come while an offer is being read are answered by one read of what is
// on the clipboard then. Production watches the X server; tests feed it by hand.
class ClipboardSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Leaves the clipboard with no owner, before it returns.
    virtual void clear() = 0;
    // Reads what the selection holds now, as a change would be read, and
    // sends it through `changed` marked `asked`. A source that cannot read
    // that selection sends nothing.
    virtual void request(Selection which) { (void)which; }

signals:
    void changed(const ClipboardOffer& offer);
};
