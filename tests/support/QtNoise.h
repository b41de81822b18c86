// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QTest>
#include <QtGlobal>

// The warnings Qt itself prints on the offscreen platform the window tests run
// on, which say nothing of the program: that platform cannot size or raise a
// window and has no notification area to signal about. They are dropped
// before they reach the test log, where they would hide the warnings that
// matter; any other warning fails the test function it came in.
namespace QtNoise {

inline bool Known(QtMsgType type, const QString& message) {
    static const QString known[] = {
        QStringLiteral("This plugin does not support propagateSizeHints()"),
        QStringLiteral("This plugin does not support raise()"),
        QStringLiteral("QObject::connect: No such signal "
                       "QPlatformNativeInterface::systemTrayWindowChanged(QScreen*)"),
    };
    if (type != QtWarningMsg)
        return false;
    for (const QString& k : known) {
        if (message == k)
            return true;
    }
    return false;
}

inline QtMessageHandler& Next() {
    static QtMessageHandler next = nullptr;
    return next;
}

inline void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (Known(type, message))
        return;
    if (Next())
        Next()(type, context, message);
}

// From a test function, so after the test library has put its own handler in
// place (ours hands it every other message), and before any log a test reads
// (tests/support/CategoryLog.h) puts its own: that one hands ours the rest.
inline void Quiet() {
    static const bool installed = [] {
        Next() = qInstallMessageHandler(&Handle);
        return true;
    }();
    (void)installed;
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

}  // namespace QtNoise
