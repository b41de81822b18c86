// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <vector>

// The program's boxes, behind one seam: production shows real modal boxes,
// tests queue their answers in advance and read back what was asked.
class MessageBoxes {
public:
    enum class Answer { Yes, No, Cancel, Ok };

    virtual ~MessageBoxes() = default;

    // Yes / No / Cancel, question icon, modal for the whole program, no owner.
    virtual Answer question(const QString& caption, const QString& text) = 0;
    // The standard error box: one OK button, error icon.
    virtual void error(const QString& caption, const QString& text) = 0;
    // A plain message: one OK button, no icon.
    virtual void message(const QString& caption, const QString& text) = 0;
    // Nobody will answer any more (the program is ending on a signal): a box
    // on screen closes unanswered, later errors and messages go to the
    // standard error stream instead of a box, and questions are answered No.
    virtual void unattended() = 0;
    // The file dialog that asks where to save: the chosen file's path, or
    // empty when the user cancels (or nobody can answer). `filter` as Qt's
    // dialogs take it.
    virtual QString saveFileName(const QString& caption, const QString& suggested,
                                 const QString& filter) {
        (void)caption;
        (void)suggested;
        (void)filter;
        return {};
    }
};
