#pragma once

#include "MessageBoxes.h"

// The boxes the program shows: real Qt message boxes.
class QtMessageBoxes final : public MessageBoxes {
public:
    Answer question(const QString& caption, const QString& text) override;
    void error(const QString& caption, const QString& text) override;
    void message(const QString& caption, const QString& text) override;
};
