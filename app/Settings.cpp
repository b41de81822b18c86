// SPDX-License-Identifier: GPL-3.0-or-later
// The thirteen settings kept between runs: read once when the main window is
// created, written once when the program ends.
#include "Settings.h"

#include <QFileInfo>
#include <exception>
#include <utility>
#include <vector>

#include "Guard.h"
#include "IntConvert.h"
#include "Logging.h"
#include "RegIniFile.h"

namespace {

const QString kSection = QStringLiteral("Voxa");

QString Flag(bool on) {
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

}  // namespace

TSettingsFile::TSettingsFile(QString path) : path_(std::move(path)) {}

TSettingsFile::~TSettingsFile() = default;

TSettings TSettingsFile::Load(MessageBoxes& boxes) {
    kept_ = std::make_shared<TRegIniFile>(QStringLiteral("Software"), path_);
    const TRegIniFile& store = *kept_;
    // An unreadable file is reported and counts as empty; the store keeps it
    // as .bad before it writes a new one, so hand edits are never lost.
    if (!store.loadError().isEmpty()) {
        qCDebug(lcSettings, "settings file %s unreadable: kept aside as .bad",
                qUtf8Printable(path_));
        boxes.error(kAppTitle, store.loadError());
    }

    // A value that cannot be read or converted takes its default, and the
    // rest loads as usual: one bad value spoils neither this run nor, at its
    // end, the values that were fine. The first such failure is reported in
    // the standard error box, as it would be had it ended the load.
    std::exception_ptr firstFailure;
    auto failed = [&] {
        if (!firstFailure)
            firstFailure = std::current_exception();
    };
    auto readIn = [&](const QString& section, const char* name, const char* def) {
        try {
            return store.ReadString(section, QString::fromLatin1(name), QString::fromLatin1(def));
        } catch (const ERegIniError&) {
            failed();
            return QString::fromLatin1(def);
        }
    };
    auto read = [&](const char* name, const char* def) { return readIn(kSection, name, def); };
    struct Stored {
        QString text;
        const char* def;
    };
    auto number = [&](const Stored& value) {
        try {
            return StrToInt(value.text);
        } catch (const EConvertError&) {
            failed();
            return StrToInt(QString::fromLatin1(value.def));
        }
    };
    const QString tracciaParagrafo = read("tracciaParagrafo", "on");
    const Stored stPosBarra{read("stPosBarra", "300"), "300"};
    const Stored slPosBarra{read("slPosBarra", "400"), "400"};
    const QString sStatoVoxa = read("sStatoVoxa", "barra");
    const Stored stPos{read("stPos", "300"), "300"};
    const Stored slPos{read("slPos", "400"), "400"};
    const Stored shW{read("shW", "400"), "400"};
    const Stored swW{read("swW", "400"), "400"};
    const Stored sdimFont{read("sdimFont", "12"), "12"};
    const QString sFinestraTestoOn = read("sFinestraTestoOn", "on");
    const Stored sRitardoFinestra{read("sRitardoFinestra", "2"), "2"};
    const Stored sstileFinestra{read("sstileFinestra", "0"), "0"};
    const Stored stIdxVoce{read("stIdxVoce", "0"), "0"};

    // A place is stored once a run has ended; before that the defaults
    // stand for none.
    auto stored = [&](const char* name) {
        // No stored text holds a control character: the default tells.
        const QString absent(QChar(0x1));
        try {
            return store.ReadString(kSection, QString::fromLatin1(name), absent) != absent;
        } catch (const ERegIniError&) {
            return true;
        }
    };

    TSettings settings;
    settings.text.placeStored = stored("stPos") || stored("slPos");
    settings.text.top = number(stPos);
    settings.text.left = number(slPos);
    settings.text.height = number(shW);
    settings.text.width = number(swW);
    settings.text.fontSize = number(sdimFont);
    settings.voiceIndex = number(stIdxVoce);
    settings.text.closeDelay = number(sRitardoFinestra);
    settings.text.style = number(sstileFinestra);
    settings.barTop = number(stPosBarra);
    settings.barLeft = number(slPosBarra);
    // Compared exactly: another spelling selects no mode at all.
    if (sStatoVoxa == QLatin1String("barra"))
        settings.mode = TWindowMode::Reduced;
    else if (sStatoVoxa == QLatin1String("icona"))
        settings.mode = TWindowMode::Icon;
    else if (sStatoVoxa == QLatin1String("dialogo"))
        settings.mode = TWindowMode::Expanded;
    settings.textWindowOn = sFinestraTestoOn == QLatin1String("on");
    settings.text.traceParagraph = tracciaParagrafo == QLatin1String("on");
    // Read after the thirteen, so their order and their failures stay as
    // they were; anything but "off" keeps the default, on.
    settings.autoLanguage = readIn(QString::fromLatin1(kReadingSection), "sLinguaAutomatica",
                                   "on") != QLatin1String("off");
    if (firstFailure) {
        qCDebug(lcSettings, "a settings value did not load and took its default");
        ShowException(boxes, firstFailure);
    }
    return settings;
}

void TSettingsFile::Save(const TSettings& settings) {
    // The file as the load read it, unless it changed since.
    const std::shared_ptr<TRegIniFile> kept = std::move(kept_);
    TRegIniFile store = kept && kept->Unchanged() ? std::move(*kept)
                                                  : TRegIniFile(QStringLiteral("Software"), path_);
    // All of them in one replacement of the file: an end cut short leaves
    // the old values or the new ones, never a mixture.
    std::vector<std::pair<QString, QString>> values = {
        {QStringLiteral("tracciaParagrafo"), Flag(settings.text.traceParagraph)},
        {QStringLiteral("stPosBarra"), QString::number(settings.barTop)},
        {QStringLiteral("slPosBarra"), QString::number(settings.barLeft)},
        {QStringLiteral("stPos"), QString::number(settings.text.top)},
        {QStringLiteral("slPos"), QString::number(settings.text.left)},
        {QStringLiteral("shW"), QString::number(settings.text.height)},
        {QStringLiteral("swW"), QString::number(settings.text.width)},
        {QStringLiteral("sdimFont"), QString::number(settings.text.fontSize)},
        {QStringLiteral("sRitardoFinestra"), QString::number(settings.text.closeDelay)},
        {QStringLiteral("sstileFinestra"), QString::number(settings.text.style)},
        {QStringLiteral("stIdxVoce"), QString::number(settings.voiceIndex)}};
    // Icon mode is never stored: the next start takes the mode stored before.
    if (settings.mode == TWindowMode::Reduced)
        values.emplace_back(QStringLiteral("sStatoVoxa"), QStringLiteral("barra"));
    else if (settings.mode == TWindowMode::Expanded)
        values.emplace_back(QStringLiteral("sStatoVoxa"), QStringLiteral("dialogo"));
    values.emplace_back(QStringLiteral("sFinestraTestoOn"), Flag(settings.textWindowOn));
    try {
        store.WriteStrings(kSection, values);
        store.WriteStrings(QString::fromLatin1(kReadingSection),
                           {{QStringLiteral("sLinguaAutomatica"), Flag(settings.autoLanguage)}});
    } catch (...) {
        qCDebug(lcSettings, "settings file %s not written: the old one stays",
                qUtf8Printable(path_));
        throw;
    }
}

QString PronunciationFileBeside(const QString& settingsFile) {
    return QFileInfo(settingsFile).absolutePath() + QStringLiteral("/pronuncia.txt");
}
