// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the benchmarks read about a process, and their one statistic.

#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

// The middle value, or the mean of the two middle ones for an even count; -1
// for none.
inline double Median(std::vector<double> v) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const std::size_t half = v.size() / 2;
    return v.size() % 2 ? v[half] : (v[half - 1] + v[half]) / 2;
}

// A "kB" field of /proc/<pid>/status ("VmRSS:", "VmHWM:"); -1 when missing.
inline long StatusKb(const QString& pid, const char* field) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(qstrlen(field)))
                .trimmed()
                .split(' ')[0]
                .toLong();
    return -1;
}

// CPU time and context switches of one thread, or summed over several.
struct ThreadTotals {
    double cpuSeconds = 0;
    long long switches = 0;     // voluntary and not
    long long involuntary = 0;  // of those, taken by the scheduler
};

struct ThreadStats : ThreadTotals {
    long long tid = 0;
    QByteArray name;
};

// Every thread of a process ("self" or a number), as it stands now.
inline std::vector<ThreadStats> Threads(const QString& pid) {
    std::vector<ThreadStats> threads;
    const long ticks = sysconf(_SC_CLK_TCK);
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        ThreadStats one;
        one.tid = t.toLongLong();
        QFile stat(tasks.filePath(t + QStringLiteral("/stat")));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray line = stat.readAll();
            // utime and stime are fields 14 and 15; the name before them may hold blanks.
            const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
            one.cpuSeconds =
                double(f.value(11).toLongLong() + f.value(12).toLongLong()) / double(ticks);
        }
        QFile status(tasks.filePath(t + QStringLiteral("/status")));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& l : status.readAll().split('\n')) {
                const QByteArray value = l.mid(l.indexOf(':') + 1).trimmed();
                if (l.startsWith("Name:"))
                    one.name = value;
                else if (l.contains("ctxt_switches"))
                    one.switches += value.toLongLong();
                if (l.startsWith("nonvoluntary_ctxt_switches"))
                    one.involuntary = value.toLongLong();
            }
        }
        threads.push_back(one);
    }
    return threads;
}

// The totals of some threads.
inline ThreadTotals Sum(const std::vector<ThreadStats>& threads) {
    ThreadTotals total;
    for (const ThreadStats& t : threads) {
        total.cpuSeconds += t.cpuSeconds;
        total.switches += t.switches;
        total.involuntary += t.involuntary;
    }
    return total;
}

inline ThreadTotals SumThreads(const QString& pid) {
    return Sum(Threads(pid));
}

// Each thread's wake-ups per second between two looks, the busiest first.
inline void PrintPerThread(const std::vector<ThreadStats>& a, const std::vector<ThreadStats>& b,
                           double seconds) {
    std::vector<std::pair<long long, QByteArray>> rows;
    for (const ThreadStats& after : b) {
        long long switches = after.switches, involuntary = after.involuntary;
        for (const ThreadStats& before : a) {
            if (before.tid == after.tid) {
                switches -= before.switches;
                involuntary -= before.involuntary;
            }
        }
        if (switches > 0) {
            rows.emplace_back(switches, after.name + QByteArray::number(after.tid) + ": " +
                                            QByteArray::number(double(switches) / seconds, 'f', 1) +
                                            " (" + QByteArray::number(involuntary) + " taken)");
        }
    }
    std::sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) { return x > y; });
    std::printf("     per thread, wake-ups/s:");
    for (const auto& r : rows)
        std::printf(" %s;", r.second.constData());
    std::printf("\n");
}
