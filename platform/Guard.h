// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <exception>
#include <utility>

#include "MessageBoxes.h"

// The caption of the standard error box.
inline const QString kAppTitle = QStringLiteral("Voxanello");

// Shows an escaped exception in the standard error box.
void ShowException(MessageBoxes& boxes, const std::exception_ptr& error);

// Every event handler body runs inside this: an exception must never cross
// Qt's event loop. Whatever the handler did before the throw stays done, the
// message goes to the standard error box and the program carries on.
// Returns false when the handler ended with an exception.
template <class F>
bool Guarded(MessageBoxes& boxes, F&& handler) {
    try {
        std::forward<F>(handler)();
        return true;
    } catch (...) {
        ShowException(boxes, std::current_exception());
        return false;
    }
}

// A slot that runs `handler` of `object` inside the guard above, taking the
// signal's arguments it names: the one way a window connects its handlers.
template <class T, class... Args>
auto GuardedSlot(MessageBoxes& boxes, T* object, void (T::*handler)(Args...)) {
    return [&boxes, object, handler](Args... args) {
        Guarded(boxes, [&] { (object->*handler)(std::forward<Args>(args)...); });
    };
}
