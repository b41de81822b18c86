// SPDX-License-Identifier: GPL-3.0-or-later
// The voice list and the volume and rate sliders of the main window. The
// voice, volume and rate live in the engine; the window keeps the list and
// the slider positions, and between runs only the list position.
#include <QComboBox>
#include <QScopeGuard>
#include <QShowEvent>
#include <QSlider>

#include "Guard.h"
#include "SpVoice.h"
#include "Unit1.h"
#include "ui_Unit1.h"

namespace {

constexpr std::int32_t kLocaleEnglishUs = 1033;

}  // namespace

void TForm1::FillVoiceList(std::int32_t position) {
    SpeechObjectTokens voices;
    HRCHECK(boxes(), SpVoice1->GetVoices(QString(), QString(), &voices));
    ui->ComboBox1->clear();
    if (!voices)
        return;  // answered No: there is no list to walk
    {
        // The names go in together, one insertion rather than one per voice;
        // those read go in also when a failure ends the walk.
        QStringList descriptions;
        const auto fill = qScopeGuard([&] { ui->ComboBox1->addItems(descriptions); });
        for (std::int32_t i = 0;; ++i) {
            std::int32_t count = 0;
            if (Failed(HRCHECK(boxes(), voices->get_Count(&count))) || i >= count)
                break;
            SpeechObjectToken token;
            QString description;
            if (!Failed(HRCHECK(boxes(), voices->Item(i, &token))))
                HRCHECK(boxes(), token->GetDescription(kLocaleEnglishUs, &description));
            // A voice whose name could not be read keeps its place: the list's
            // positions are the engine's.
            descriptions.append(description);
        }
    }
    // Filled, nothing is chosen yet (a list takes its first item by itself).
    ui->ComboBox1->setCurrentIndex(-1);
    try {
        std::int32_t count = 0;
        if (Failed(HRCHECK(boxes(), voices->get_Count(&count))))
            return;
        if (count == 0) {
            boxes().message(kAppTitle, QStringLiteral("Non ci sono TTS engines installati!"));
            return;
        }
        SpeechObjectToken token;
        // Answered No, there is no voice to set: the engine keeps its own and
        // the list shows no choice rather than a wrong one.
        if (Failed(HRCHECK(boxes(), voices->Item(position, &token))))
            return;
        SpVoice1->putref_Voice(token);
        ui->ComboBox1->setCurrentIndex(position);
    } catch (const std::exception&) {
        // A stored position that is no voice's: the first voice, with no
        // further message.
        SpeechObjectToken token;
        if (Failed(HRCHECK(boxes(), voices->Item(0, &token))))
            return;
        SpVoice1->putref_Voice(token);
        ui->ComboBox1->setCurrentIndex(0);
    }
}

void TForm1::SelectVoiceFromList() {
    SpeechObjectTokens voices;
    if (Failed(HRCHECK(boxes(), SpVoice1->GetVoices(QString(), QString(), &voices))) || !voices)
        return;
    for (std::int32_t i = 0;; ++i) {
        std::int32_t count = 0;
        if (Failed(HRCHECK(boxes(), voices->get_Count(&count))) || i >= count)
            return;
        // Only the item at the current index counts, never the edit part.
        const int current = ui->ComboBox1->currentIndex();
        const QString wanted = current >= 0 ? ui->ComboBox1->itemText(current) : QString();
        SpeechObjectToken token;
        if (Failed(HRCHECK(boxes(), voices->Item(i, &token))))
            continue;
        QString description;
        if (Failed(HRCHECK(boxes(), token->GetDescription(kLocaleEnglishUs, &description))))
            continue;
        // By description: of two voices with the same one, the first speaks.
        if (description == wanted) {
            SpVoice1->putref_Voice(token);
            return;
        }
    }
}

void TForm1::ComboBox1Change() {
    SelectVoiceFromList();
}

void TForm1::TrackBar1Change() {
    SpVoice1->put_Volume(ui->TrackBar1->value());
}

void TForm1::TrackBar2Change() {
    SpVoice1->put_Rate(ui->TrackBar2->value());
}

void TForm1::FormShow() {
    SpVoice1->put_EventInterests(SVEAllEvents);
    // A value the engine did not give leaves the slider where it is.
    std::int32_t volume = 0;
    if (!Failed(HRCHECK(boxes(), SpVoice1->get_Volume(&volume))))
        ui->TrackBar1->setValue(volume);
    std::int32_t rate = 0;
    if (!Failed(HRCHECK(boxes(), SpVoice1->get_Rate(&rate))))
        ui->TrackBar2->setValue(rate);
    ui->TrackBar2->setTickInterval(1);  // -10 .. 10: 21 ticks
    ui->TrackBar1->setTickInterval(5);  // 0, 5 .. 100: 21 ticks
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Shown by the program (at start, back from the tray); not the window
    // manager mapping it again.
    if (!event->spontaneous())
        Guarded(boxes(), [this] { FormShow(); });
}
