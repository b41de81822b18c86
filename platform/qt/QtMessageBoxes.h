// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

#include "MessageBoxes.h"

class QMessageBox;

// The boxes the program shows: real Qt message boxes.
class QtMessageBoxes final : public MessageBoxes {
public:
    Answer question(const QString& caption, const QString& text) override;
    void error(const QString& caption, const QString& text) override;
    void message(const QString& caption, const QString& text) override;
    void unattended() override;
    QString saveFileName(const QString& caption, const QString& suggested,
                         const QString& filter) override;

private:
    // 0 when the box was closed unanswered.
    int run(int icon, const QString& caption, const QString& text, int buttons);

    bool unattended_ = false;
    std::vector<QMessageBox*> open_;  // boxes on screen, innermost last
};
