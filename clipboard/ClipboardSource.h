#pragma once

#include <QObject>
#include <QString>

// What the clipboard's owner offers at the moment it is read.
struct ClipboardOffer {
    bool hasText = false;  // a text form is offered (and could be read in time)
    bool secret = false;   // a password manager marked it secret: never paste, show or speak it
    QString html;          // the richer form, when offered
    QString text;          // the plain form, read when there is no richer one
};

// The clipboard as the main window sees it: one `changed` per change of the
// selection the user copies to, a way to read what is on it now, and a way to
// empty it. Production watches the X server; tests feed it by hand.
class ClipboardSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Leaves the clipboard with no owner.
    virtual void clear() = 0;
    // What the current owner offers. Blocks for a bounded time: an owner that
    // does not answer in time gives an offer without text.
    virtual ClipboardOffer read() = 0;

signals:
    void changed();
};
