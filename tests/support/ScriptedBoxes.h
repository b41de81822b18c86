// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <deque>
#include <functional>

#include "MessageBoxes.h"

// Boxes answered in advance; every box asked is kept as "caption|text".
// Once unattended, what would have been a box is kept in `unattendedReports`.
class ScriptedBoxes final : public MessageBoxes {
public:
    Answer question(const QString& caption, const QString& text) override {
        if (isUnattended) {
            unattendedReports << caption + QLatin1Char('|') + text;
            return Answer::No;
        }
        asked << caption + QLatin1Char('|') + text;
        // What happens while a real box's own event loop runs.
        if (whileUp)
            whileUp();
        if (answers.empty())
            return Answer::No;
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    void error(const QString& caption, const QString& text) override {
        (isUnattended ? unattendedReports : errors) << caption + QLatin1Char('|') + text;
    }
    void message(const QString& caption, const QString& text) override {
        (isUnattended ? unattendedReports : messages) << caption + QLatin1Char('|') + text;
    }
    void unattended() override { isUnattended = true; }
    QString saveFileName(const QString& caption, const QString&, const QString&) override {
        asked << caption;
        return saveAs;
    }
    QString saveAs;  // what the file dialog answers; empty: cancelled

    std::deque<Answer> answers;
    std::function<void()> whileUp;
    QStringList asked;
    QStringList errors;
    QStringList messages;
    bool isUnattended = false;
    QStringList unattendedReports;
};
