// SPDX-License-Identifier: GPL-3.0-or-later
// The reader's commands (reading on/off, repeat, pause/resume, stop), the
// engine's stream events, which commands are available, and the word being
// heard handed to the text window.
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>

#include "Guard.h"
#include "SpVoice.h"
#include "Unit1.h"
#include "Unit5.h"
#include "ui_Unit1.h"

void TForm1::ConnectReader() {
    auto handler = [this](auto h) { return GuardedSlot(boxes(), this, h); };
    // Setting the box's state from the program runs its handler as a click
    // does, so the tool button's handler runs it twice, to the same result.
    connect(ui->CheckBox1, &QCheckBox::toggled, this, handler(&TForm1::CheckBox1Click));
    connect(ui->ToolButton1, &QAction::triggered, this, handler(&TForm1::ToolButton1Click));
    connect(ui->ToolButton4, &QAction::triggered, this, handler(&TForm1::ToolButton4Click));
    connect(ui->ToolButton5, &QAction::triggered, this, handler(&TForm1::ToolButton5Click));
    connect(ui->ToolButton6, &QAction::triggered, this, handler(&TForm1::ToolButton6Click));
    connect(ui->Ripeti1, &QAction::triggered, this, handler(&TForm1::Ripeti1Click));
    connect(ui->Pausa1, &QAction::triggered, this, handler(&TForm1::Pausa1Click));
    connect(ui->Interrompi1, &QAction::triggered, this, handler(&TForm1::Interrompi1Click));

    connect(SpVoice1, &TSpVoice::OnStartStream, this, handler(&TForm1::SpVoice1StartStream));
    connect(SpVoice1, &TSpVoice::OnEndStream, this, handler(&TForm1::SpVoice1EndStream));
    connect(SpVoice1, &TSpVoice::OnWord, this, handler(&TForm1::SpVoice1Word));
    connect(SpVoice1, &TSpVoice::OnSentence, this, handler(&TForm1::SpVoice1Sentence));

    // Qt has no idle event: the moment the event loop is about to wait is
    // when a burst of events has been handled. Nothing here wakes the loop.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                handler(&TForm1::AppIdle));
}

void TForm1::ToolButton1Click() {
    ui->CheckBox1->setChecked(!ui->CheckBox1->isChecked());
    CheckBox1Click();
}

void TForm1::CheckBox1Click() {
    if (!ReadingOn()) {
        FLastText.clear();
        // The text being read goes on; those waiting behind it were for
        // reading that is now off.
        DropWaiting();
    }
    ui->ToolButton1->setChecked(ReadingOn());
    ui->ToolButton1->setIcon(ImageList1[ReadingOn() ? kReadingOnPicture : kReadingOffPicture]);
}

void TForm1::ToolButton4Click() {
    if (!ReadingOn() || FLastText.isEmpty())
        return;
    if (Form5)
        Form5->StopCloseCountdown();
    // The window may show another text by the time this one starts.
    std::shared_ptr<TPaste> paste;
    if (Form5 && (FGiven || !FWaiting.empty() || Form5->ShownText() != FLastText))
        paste = std::make_shared<TPaste>(Form5->Prepare(FLastHtml, FLastPlain));
    SpeakInTurn(TTurn{FLastText, std::move(paste)});
}

void TForm1::ToolButton5Click() {
    if (!FPaused) {
        SpVoice1->Pause();
        ui->ToolButton5->setIcon(ImageList1[kResumePicture]);
        ui->Pausa1->setText(QStringLiteral("Riprendi"));
        ui->ToolButton5->setToolTip(QStringLiteral("Riproduci"));
    } else {
        SpVoice1->Resume();
        ui->ToolButton5->setIcon(ImageList1[kPausePicture]);
        ui->Pausa1->setText(QStringLiteral("Pausa"));
        ui->ToolButton5->setToolTip(QStringLiteral("Pausa"));
    }
    FPaused = !FPaused;
}

void TForm1::ToolButton6Click() {
    // The window's close handler stops the close delay.
    if (Form5)
        Form5->close();
    // Silence: the texts waiting behind the one being read go too.
    DropWaiting();
    std::int32_t skipped = 0;
    HRCHECK(boxes(), SpVoice1->Skip(QStringLiteral("Sentence"), kSkipRest, &skipped));
}

void TForm1::SpeakInTurn(TTurn turn) {
    FWaiting.push_back(std::move(turn));
    // A flood of copies keeps the newest.
    while (FWaiting.size() > kMostWaiting)
        FWaiting.pop_front();
    SpeakNextWaiting();
}

void TForm1::SpeakNextWaiting() {
    if (FGiven || FWaiting.empty())
        return;
    TTurn turn = std::move(FWaiting.front());
    FWaiting.pop_front();
    std::int32_t stream = 0;
    const HRESULT hr = SpVoice1->Speak(turn.text, SVSFlagsAsync, &stream);
    if (Failed(hr)) {
        // The engine cannot speak now: the texts behind this one would each
        // fail again, with a box of their own.
        DropWaiting();
        HRCHECK(boxes(), hr);
        return;
    }
    FGiven = true;
    FGivenStream = stream;
    FGivenPaste = std::move(turn.paste);
}

void TForm1::DropWaiting() {
    FWaiting.clear();
}

void TForm1::SpVoice1StartStream(std::int32_t StreamNumber, const QVariant&) {
    // The window shows the text now heard.
    if (FGiven && StreamNumber == FGivenStream && FGivenPaste && Form5) {
        const std::shared_ptr<TPaste> paste = std::move(FGivenPaste);
        Form5->ShowText(std::move(*paste));
    }
    FHeardStream = StreamNumber;
    FSpeaking = true;
    if (Form5) {
        Form5->StopCloseCountdown();
        if (ui->ToolButton14->isChecked())
            Form5->show();
    }
}

void TForm1::SpVoice1EndStream(std::int32_t StreamNumber, const QVariant&) {
    if (FGiven && StreamNumber == FGivenStream) {
        FGiven = false;
        FGivenPaste.reset();
    }
    // A text dropped before it was heard gets only its end; while another
    // text is being heard, that end is not the end of the reading.
    if (!FSpeaking || StreamNumber == FHeardStream) {
        FSpeaking = false;
        if (Form5)
            Form5->StartCloseCountdown();
    }
    // The next text's turn; once none is left, a text taken meanwhile and
    // not read is shown.
    SpeakNextWaiting();
    if (!FGiven && FShowAfter && Form5) {
        const std::shared_ptr<TPaste> paste = std::move(FShowAfter);
        Form5->ShowText(std::move(*paste));
    }
}

void TForm1::AppIdle() {
    const bool repeat = !FSpeaking && !FLastText.isEmpty() && ReadingOn();
    const bool pause = FSpeaking;
    const bool stop = FSpeaking && !FPaused;
    if (isVisible()) {
        ui->ToolButton4->setEnabled(repeat);
        ui->ToolButton5->setEnabled(pause);
        ui->ToolButton6->setEnabled(stop);
    } else {
        ui->Ripeti1->setEnabled(repeat);
        ui->Pausa1->setEnabled(pause);
        ui->Interrompi1->setEnabled(stop);
    }
    PublishPlayerState();
}

void TForm1::Ripeti1Click() {
    ToolButton4Click();
}

void TForm1::Pausa1Click() {
    ToolButton5Click();
}

void TForm1::Interrompi1Click() {
    ToolButton6Click();
}

void TForm1::SpVoice1Word(std::int32_t, const QVariant&, std::int32_t CharacterPosition,
                          std::int32_t Length) {
    if (Form5)
        Form5->SpeakWord(CharacterPosition, Length);
}

void TForm1::SpVoice1Sentence(std::int32_t, const QVariant&, std::int32_t, std::int32_t) {}
