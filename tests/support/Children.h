// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAction>
#include <QObject>
#include <QtGlobal>

#include "Unit5.h"

// A window's child by its object name; the test stops when there is none.
template <class T = QAction>
T* Child(const QObject* parent, const char* name) {
    T* child = parent ? parent->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    if (!child)
        qFatal("no child named %s", name);
    return child;
}
// The text window's editor.
inline TRichEdit* Memo() {
    return Child<TRichEdit>(Form5, "Memo1");
}
