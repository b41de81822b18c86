// SPDX-License-Identifier: GPL-3.0-or-later
// The reader's commands (reading on/off, repeat, pause/resume, stop, moves
// to the next or previous sentence and to a word), the engine's stream
// events, which commands are available, and the word being heard handed to
// the text window.
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSlider>

#include "Guard.h"
#include "Sentences.h"
#include "SpVoice.h"
#include "Unit1.h"
#include "Unit5.h"
#include "ui_Unit1.h"

namespace {

// Back within this long of a sentence's start goes to the sentence before,
// as a player's Previous goes to the track before.
constexpr qint64 kBackToPreviousMs = 1000;

}  // namespace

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
    connect(ui->SalvaLettura1, &QAction::triggered, this, handler(&TForm1::SalvaLettura1Click));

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

void TForm1::ConnectTextWindow() {
    if (!Form5)
        return;
    Form5->SetSentenceMoves([this](int direction) {
        bool moved = false;
        Guarded(boxes(), [&] { moved = MoveSentence(direction); });
        return moved;
    });
    connect(Form5, &TForm5::WordDoubleClicked, this, GuardedSlot(boxes(), this, &TForm1::ReadFrom));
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
        FSentenceHeardBefore = SentenceHeardFor();
        FSentenceClock.invalidate();
        SpVoice1->Pause();
        ui->ToolButton5->setIcon(ImageList1[kResumePicture]);
        ui->Pausa1->setText(QStringLiteral("Riprendi"));
        ui->ToolButton5->setToolTip(QStringLiteral("Riproduci"));
    } else {
        FSentenceClock.start();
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
    const HRESULT hr = SpVoice1->Speak(turn.from > 0 ? turn.text.mid(turn.from) : turn.text,
                                       SVSFlagsAsync, &stream);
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
    FGivenText = std::move(turn.text);
    FGivenFrom = turn.from;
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
    if (FGiven && StreamNumber == FGivenStream) {
        FHeardText = FGivenText;
        FHeardFrom = FGivenFrom;
        FHeardAt = FGivenFrom;
        FMoving = false;
        RestartSentenceClock();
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
    // A stream dropped by a move ends, and the reading goes on elsewhere in
    // its text; the stream the move gave ending before it was ever heard
    // (the sound server gone) ends the reading.
    const bool movedFrom = FMoving && StreamNumber != FGivenStream;
    const bool moveEnded = FMoving && StreamNumber == FGivenStream;
    if (moveEnded)
        FMoving = false;
    if (FGiven && StreamNumber == FGivenStream) {
        FGiven = false;
        FGivenPaste.reset();
    }
    // A text dropped before it was heard gets only its end; while another
    // text is being heard, that end is not the end of the reading.
    if (!movedFrom && (!FSpeaking || StreamNumber == FHeardStream || moveEnded)) {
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
    ui->SalvaLettura1->setEnabled(!FLastText.isEmpty() && !FSaving && !out_.program.isEmpty());
    PublishPlayerState();
}

void TForm1::SalvaLettura1Click() {
    if (FLastText.isEmpty() || FSaving || out_.program.isEmpty())
        return;
    const QString file = boxes().saveFileName(QStringLiteral("Salva lettura"),
                                              QDir::home().filePath(QStringLiteral("lettura.wav")),
                                              QStringLiteral("Suoni (*.wav *.flac *.ogg *.opus)"));
    if (file.isEmpty())
        return;
    // The save runs beside the program and tells its end by its exit: the
    // UI thread never waits for it.
    FSaving = new QProcess(this);
    FSaving->setProcessChannelMode(QProcess::SeparateChannels);
    connect(FSaving, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        QProcess* done = FSaving;
        FSaving = nullptr;
        done->deleteLater();
        if (status == QProcess::NormalExit && exitCode == 0)
            return;
        QString why = QString::fromUtf8(done->readAllStandardError()).trimmed();
        why.replace(QStringLiteral("voxanello: "), QString());
        Guarded(boxes(), [&] {
            boxes().error(kAppTitle,
                          why.isEmpty() ? QStringLiteral("The reading was not saved.") : why);
        });
    });
    connect(FSaving, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || !FSaving)
            return;
        FSaving->deleteLater();
        FSaving = nullptr;
        Guarded(boxes(), [&] {
            boxes().error(
                kAppTitle,
                QStringLiteral("The reading was not saved: the program could not be started."));
        });
    });
    const QStringList arguments{
        QStringLiteral("--save"),
        QStringLiteral("--voice=%1").arg(std::max(ui->ComboBox1->currentIndex(), 0)),
        QStringLiteral("--volume=%1").arg(ui->TrackBar1->value()),
        QStringLiteral("--rate=%1").arg(ui->TrackBar2->value()), file};
    FSaving->start(out_.program, arguments);
    // Written as the process takes it, from the event loop.
    FSaving->write(FLastText.toUtf8());
    FSaving->closeWriteChannel();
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

void TForm1::SpVoice1Word(std::int32_t StreamNumber, const QVariant&,
                          std::int32_t CharacterPosition, std::int32_t Length) {
    // The last words of a stream a move left behind are not where the
    // reading stands.
    if (FMoving)
        return;
    // The engine counts from the start of what it was given: a reading moved
    // into its text was given the rest of it.
    const qsizetype at = CharacterPosition + (StreamNumber == FHeardStream ? FHeardFrom : 0);
    if (Length > 0 && StreamNumber == FHeardStream)
        FHeardAt = at;
    if (Form5)
        Form5->SpeakWord(static_cast<std::int32_t>(at), Length);
}

void TForm1::SpVoice1Sentence(std::int32_t StreamNumber, const QVariant&, std::int32_t,
                              std::int32_t) {
    if (!FMoving && StreamNumber == FHeardStream)
        RestartSentenceClock();
}

qint64 TForm1::SentenceHeardFor() const {
    return FSentenceHeardBefore + (FSentenceClock.isValid() ? FSentenceClock.elapsed() : 0);
}

void TForm1::RestartSentenceClock() {
    FSentenceHeardBefore = 0;
    if (FPaused)
        FSentenceClock.invalidate();
    else
        FSentenceClock.start();
}

bool TForm1::MoveSentence(int direction) {
    if (!FSpeaking || FHeardText.isEmpty())
        return false;
    // Counted at each move, not kept: a megabyte is read through in a
    // millisecond or two, and nothing is held for texts never moved in.
    const std::vector<qsizetype> starts = SentenceStarts(FHeardText);
    const std::size_t at = SentenceAt(starts, FHeardAt);
    std::size_t to = at;
    if (direction > 0) {
        if (at + 1 >= starts.size())
            return false;
        to = at + 1;
    } else if (at > 0 && SentenceHeardFor() < kBackToPreviousMs) {
        to = at - 1;
    }
    MoveReadingTo(starts[to]);
    return true;
}

void TForm1::ReadFrom(qsizetype position) {
    if (FSpeaking && !FHeardText.isEmpty()) {
        MoveReadingTo(WordFrom(FHeardText, position).start);
        return;
    }
    if (!Form5)
        return;
    const QString text = Form5->ShownText();
    const TextRange word = WordFrom(text, position);
    if (word.length == 0)
        return;
    Form5->StopCloseCountdown();
    SpeakInTurn(TTurn{text, nullptr, word.start});
}

void TForm1::MoveReadingTo(qsizetype position) {
    const QString text = FHeardText;
    // Only the text being heard is dropped: those waiting behind it keep
    // their turn. The engine drops its sound at once, and the rest of the
    // text from the new place follows it with nothing between.
    std::int32_t skipped = 0;
    const HRESULT skip = SpVoice1->Skip(QStringLiteral("Sentence"), kSkipRest, &skipped);
    if (Failed(skip)) {
        HRCHECK(boxes(), skip);
        return;
    }
    std::int32_t stream = 0;
    const HRESULT hr = SpVoice1->Speak(text.mid(position), SVSFlagsAsync, &stream);
    if (Failed(hr)) {
        // The dropped stream's end ends the reading.
        HRCHECK(boxes(), hr);
        return;
    }
    FGiven = true;
    FGivenStream = stream;
    FGivenPaste.reset();
    FGivenText = text;
    FGivenFrom = position;
    FMoving = true;
    FHeardAt = position;
    RestartSentenceClock();
    // Paused, nothing is heard until the resume: the new place is shown now.
    // Heard, its first word is coloured as it is heard.
    if (FPaused && Form5) {
        const TextRange word = WordFrom(text, position);
        Form5->SpeakWord(static_cast<std::int32_t>(word.start),
                         static_cast<std::int32_t>(word.length));
    }
}
