// The thirteen settings kept between runs: read once when the main window is
// created, written once when it is destroyed.
#include <QComboBox>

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
    const TRegIniFile store(QStringLiteral("Software"), out_.settingsFile);
    // An unreadable file is reported and counts as empty; the store keeps it
    // as .bad before it writes a new one, so hand edits are never lost.
    if (!store.loadError().isEmpty())
        boxes().error(kAppTitle, store.loadError());

    auto read = [&](const char* name, const char* def) {
        return store.ReadString(kSection, QString::fromLatin1(name), QString::fromLatin1(def));
    };
    const QString tracciaParagrafo = read("tracciaParagrafo", "on");
    const QString stPosBarra = read("stPosBarra", "300");
    const QString slPosBarra = read("slPosBarra", "400");
    const QString sStatoVoxa = read("sStatoVoxa", "barra");
    const QString stPos = read("stPos", "300");
    const QString slPos = read("slPos", "400");
    const QString shW = read("shW", "400");
    const QString swW = read("swW", "400");
    const QString sdimFont = read("sdimFont", "12");
    const QString sFinestraTestoOn = read("sFinestraTestoOn", "on");
    const QString sRitardoFinestra = read("sRitardoFinestra", "2");
    const QString sstileFinestra = read("sstileFinestra", "0");
    const QString stIdxVoce = read("stIdxVoce", "0");

    // Each conversion that fails ends the load here: what follows keeps the
    // values the window started with.
    FTextTop = StrToInt(stPos);
    FTextLeft = StrToInt(slPos);
    FTextHeight = StrToInt(shW);
    FTextWidth = StrToInt(swW);
    FTextFontSize = StrToInt(sdimFont);
    FSavedVoiceIndex = StrToInt(stIdxVoce);
    FCloseDelay = StrToInt(sRitardoFinestra);
    FTextStyle = StrToInt(sstileFinestra);
    // Seconds to milliseconds in the timer's unsigned 32 bits, wrapping.
    Timer1->SetInterval(static_cast<std::uint32_t>(FCloseDelay) * 1000u);

    const int top = StrToInt(stPosBarra);
    move(x(), top);
    const int left = StrToInt(slPosBarra);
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
}

void TForm1::SaveSettings() {
    TRegIniFile store(QStringLiteral("Software"), out_.settingsFile);
    auto write = [&](const char* name, const QString& value) {
        store.WriteString(kSection, QString::fromLatin1(name), value);
    };
    write("tracciaParagrafo", Flag(FTraceParagraph));
    write("stPosBarra", QString::number(y()));
    write("slPosBarra", QString::number(x()));
    write("stPos", QString::number(FTextTop));
    write("slPos", QString::number(FTextLeft));
    write("shW", QString::number(FTextHeight));
    write("swW", QString::number(FTextWidth));
    write("sdimFont", QString::number(FTextFontSize));
    write("sRitardoFinestra", QString::number(Timer1->Interval() / 1000u));
    write("sstileFinestra", QString::number(FTextStyle));
    write("stIdxVoce", QString::number(ui->ComboBox1->currentIndex()));
    // Icon mode is never stored: the next start takes the mode stored before.
    if (FWindowMode == 0)
        write("sStatoVoxa", QStringLiteral("barra"));
    else if (FWindowMode == 1)
        write("sStatoVoxa", QStringLiteral("dialogo"));
    write("sFinestraTestoOn", Flag(ui->ToolButton14->isChecked()));
}
