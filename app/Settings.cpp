// The thirteen settings kept between runs: read once when the main window is
// created, written once when it is destroyed.
#include <QComboBox>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "Guard.h"
#include "IntConvert.h"
#include "RegIniFile.h"
#include "Timer.h"
#include "Unit1.h"
#include "ui_Unit1.h"

namespace {

const QString kSection = QStringLiteral("Voxa");

QString Flag(bool on) {
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

}  // namespace

void TForm1::LoadSettings() {
    FKeptStore = std::make_shared<TRegIniFile>(QStringLiteral("Software"), out_.settingsFile);
    const TRegIniFile& store = *FKeptStore;
    // An unreadable file is reported and counts as empty; the store keeps it
    // as .bad before it writes a new one, so hand edits are never lost.
    if (!store.loadError().isEmpty())
        boxes().error(kAppTitle, store.loadError());

    // A value that cannot be read or converted takes its default, and the
    // rest loads as usual: one bad value spoils neither this run nor, at its
    // end, the values that were fine. The first such failure is reported in
    // the standard error box, as it would be had it ended the load.
    std::exception_ptr firstFailure;
    auto failed = [&] {
        if (!firstFailure)
            firstFailure = std::current_exception();
    };
    auto read = [&](const char* name, const char* def) {
        try {
            return store.ReadString(kSection, QString::fromLatin1(name), QString::fromLatin1(def));
        } catch (const ERegIniError&) {
            failed();
            return QString::fromLatin1(def);
        }
    };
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

    FTextTop = number(stPos);
    FTextLeft = number(slPos);
    FTextHeight = number(shW);
    FTextWidth = number(swW);
    FTextFontSize = number(sdimFont);
    FSavedVoiceIndex = number(stIdxVoce);
    FCloseDelay = number(sRitardoFinestra);
    FTextStyle = number(sstileFinestra);
    // Seconds to milliseconds in the timer's unsigned 32 bits, wrapping.
    Timer1->SetInterval(static_cast<std::uint32_t>(FCloseDelay) * 1000u);

    const int top = number(stPosBarra);
    move(x(), top);
    const int left = number(slPosBarra);
    move(left, y());

    // Compared exactly: another spelling selects no mode at all.
    if (sStatoVoxa == QLatin1String("barra")) {
        ShowReducedMode();
        FWindowMode = 0;
    }
    if (sStatoVoxa == QLatin1String("icona"))
        FWindowMode = 2;
    if (sStatoVoxa == QLatin1String("dialogo")) {
        ShowExpandedMode();
        FWindowMode = 1;
    }

    FTextWindowOn = sFinestraTestoOn == QLatin1String("on");
    FTraceParagraph = tracciaParagrafo == QLatin1String("on");
    if (firstFailure)
        ShowException(boxes(), firstFailure);
}

void TForm1::SaveSettings() {
    // The file as the load read it, unless it changed since.
    const std::shared_ptr<TRegIniFile> kept = std::move(FKeptStore);
    TRegIniFile store = kept && kept->Unchanged()
                            ? std::move(*kept)
                            : TRegIniFile(QStringLiteral("Software"), out_.settingsFile);
    // All of them in one replacement of the file: an end cut short leaves
    // the old values or the new ones, never a mixture.
    std::vector<std::pair<QString, QString>> values = {
        {QStringLiteral("tracciaParagrafo"), Flag(FTraceParagraph)},
        {QStringLiteral("stPosBarra"), QString::number(y())},
        {QStringLiteral("slPosBarra"), QString::number(x())},
        {QStringLiteral("stPos"), QString::number(FTextTop)},
        {QStringLiteral("slPos"), QString::number(FTextLeft)},
        {QStringLiteral("shW"), QString::number(FTextHeight)},
        {QStringLiteral("swW"), QString::number(FTextWidth)},
        {QStringLiteral("sdimFont"), QString::number(FTextFontSize)},
        {QStringLiteral("sRitardoFinestra"), QString::number(Timer1->Interval() / 1000u)},
        {QStringLiteral("sstileFinestra"), QString::number(FTextStyle)},
        {QStringLiteral("stIdxVoce"), QString::number(ui->ComboBox1->currentIndex())}};
    // Icon mode is never stored: the next start takes the mode stored before.
    if (FWindowMode == 0)
        values.emplace_back(QStringLiteral("sStatoVoxa"), QStringLiteral("barra"));
    else if (FWindowMode == 1)
        values.emplace_back(QStringLiteral("sStatoVoxa"), QStringLiteral("dialogo"));
    values.emplace_back(QStringLiteral("sFinestraTestoOn"), Flag(ui->ToolButton14->isChecked()));
    store.WriteStrings(kSection, values);
}
