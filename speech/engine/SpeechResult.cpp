// SPDX-License-Identifier: GPL-3.0-or-later
#include "SpeechResult.h"

#include <QSet>

#include "MessageBoxes.h"

namespace {

const char* const kPressLine = "Press [Y]es to terminate, [N]o to continue and [C]ancel to Debug";

struct CodeText {
    HRESULT code;
    const char* text;
};

// No system message table here: these are the texts for the codes our engine
// returns. A code missing from the table is reported with its number.
constexpr CodeText kTexts[] = {
    {E_NOTIMPL, "Not implemented"},
    {E_FAIL, "Unspecified error"},
    {E_POINTER, "Invalid pointer"},
    {E_INVALIDARG, "The parameter is incorrect."},
    {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {VOXA_E_NO_SOUND_SERVER,
     "The sound server refused the connection: no sound can be played. Start the sound server "
     "(PulseAudio or PipeWire) and try again."},
    {VOXA_E_SOUND_STREAM, "The sound server did not accept the playback stream."},
    {VOXA_E_ENGINE_UNAVAILABLE, "The speech engine is not available."},
};

// The failure boxes up at this moment. A box runs its own event loop, so a
// copy made while it is up captures, fails the same way and would open
// another box on top, without bound. Boxes are only shown from the UI thread.
QSet<QString> gOpenBoxes;

// Shows the box unless one of the same kind is already up; a repeat is taken
// as "No" (carry on), so whatever the caller does next still happens.
MessageBoxes::Answer AskOnce(MessageBoxes& boxes, const QString& caption, const QString& kind,
                             const QString& report) {
    if (gOpenBoxes.contains(kind))
        return MessageBoxes::Answer::No;
    gOpenBoxes.insert(kind);
    struct Close {
        const QString& kind;
        ~Close() { gOpenBoxes.remove(kind); }
    } close{kind};
    return boxes.question(caption, report + QLatin1Char('\n') + kPressLine);
}

QString baseName(const char* file) {
    QString f = QString::fromUtf8(file);
    return f.mid(f.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

QString ResultText(HRESULT hr) {
    for (const auto& t : kTexts) {
        if (t.code == hr)
            return QString::fromUtf8(t.text);
    }
    return {};
}

void ReportHResultFailure(MessageBoxes& boxes, HRESULT hr, const char* call, const char* file,
                          int line) {
    const QString systemText = ResultText(hr);
    QString report;
    if (!systemText.isEmpty()) {
        report = QStringLiteral("'%1': %2 @ %3/%4")
                     .arg(QString::fromUtf8(call), systemText, baseName(file))
                     .arg(line);
    } else {
        // "%lX (%ld)": upper-case hex of the 32 bits, then the signed value.
        report = QStringLiteral("(%1) Error: %2 (%3) @ %4/%5")
                     .arg(QString::fromUtf8(call),
                          QString::number(static_cast<std::uint32_t>(hr), 16).toUpper())
                     .arg(static_cast<long>(hr))
                     .arg(baseName(file))
                     .arg(line);
    }
    // The kind is the code: with the sound server gone every call fails the
    // same way, and one box saying so is enough.
    const auto answer =
        AskOnce(boxes, QStringLiteral("HRCHECK: "), QStringLiteral("HRCHECK %1").arg(hr), report);
    if (answer == MessageBoxes::Answer::Yes) {
        throw EEngineError(report.toStdString(), hr);
    }
}

void ReportMissingInterface(MessageBoxes& boxes, const char* expression, const char* file,
                            int line) {
    const QString where = QStringLiteral("%1/%2").arg(baseName(file)).arg(line);
    const QString report = QStringLiteral("%1 @ %2").arg(QString::fromUtf8(expression), where);
    const auto answer =
        AskOnce(boxes, QStringLiteral("_ASSERTE: "), QStringLiteral("_ASSERTE ") + report, report);
    if (answer == MessageBoxes::Answer::Yes) {
        throw EEngineError(QStringLiteral("%1 failed - %2")
                               .arg(QString::fromUtf8(expression), where)
                               .toStdString(),
                           E_FAIL);
    }
}
