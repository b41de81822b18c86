// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <mutex>

// The messages of one of the program's log categories, from whatever thread,
// while it lives; the others go on to the handler that was there before. The
// program prints its categories only when QT_LOGGING_RULES switches them on:
// `switchOn` does it here, and the rules are reset when the log ends.
class CategoryLog {
public:
    enum Start { Off, On };
    explicit CategoryLog(const char* category, Start start = Off) : category_(category) {
        {
            std::lock_guard<std::mutex> lock(mutex());
            current() = this;
            previous_ = qInstallMessageHandler(&CategoryLog::handle);
        }
        if (start == On)
            switchOn();
    }
    ~CategoryLog() {
        QLoggingCategory::setFilterRules(QString());
        std::lock_guard<std::mutex> lock(mutex());
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    CategoryLog(const CategoryLog&) = delete;
    CategoryLog& operator=(const CategoryLog&) = delete;

    void switchOn() {
        QLoggingCategory::setFilterRules(QString::fromLatin1(category_) +
                                         QStringLiteral(".debug=true"));
    }
    QStringList lines() const {
        std::lock_guard<std::mutex> lock(mutex());
        return lines_;
    }
    // Whether a line so far holds `part`.
    bool says(const QString& part) const {
        const QStringList all = lines();
        return std::any_of(all.begin(), all.end(),
                           [&](const QString& line) { return line.contains(part); });
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static CategoryLog*& current() {
        static CategoryLog* log = nullptr;
        return log;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        std::lock_guard<std::mutex> lock(mutex());
        CategoryLog* log = current();
        if (log && context.category && qstrcmp(context.category, log->category_) == 0) {
            log->lines_.push_back(text);
            return;
        }
        if (log && log->previous_)
            log->previous_(type, context, text);
    }

    const char* category_;
    QtMessageHandler previous_ = nullptr;
    QStringList lines_;
};
