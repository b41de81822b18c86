// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The boxes a benchmark's windows would show, printed instead; every question
// is answered No so the run goes on.

#include "MessageBoxes.h"

class PrintedBoxes final : public MessageBoxes {
public:
    Answer question(const QString& c, const QString& t) override {
        qWarning("box %s: %s", qPrintable(c), qPrintable(t));
        return Answer::No;
    }
    void error(const QString& c, const QString& t) override { question(c, t); }
    void message(const QString& c, const QString& t) override { question(c, t); }
    void unattended() override {}  // they are printed already
};
