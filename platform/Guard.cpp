// SPDX-License-Identifier: GPL-3.0-or-later
#include "Guard.h"

#include <stdexcept>

void ShowException(MessageBoxes& boxes, const std::exception_ptr& error) {
    QString message;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        // Any other thrown object becomes an exception with an empty message.
    }
    try {
        boxes.error(kAppTitle, message);
    } catch (...) {
        // Reporting must not itself escape into the event loop.
    }
}
