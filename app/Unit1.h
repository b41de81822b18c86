// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QMainWindow>
#include <QString>
#include <QVariant>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "Settings.h"
#include "SpeechBackend.h"

class ClipboardSource;
struct ClipboardOffer;
class DesktopControl;
enum class DesktopCommand;
class MessageBoxes;
class QMenu;
class QProcess;
class QShowEvent;
class QSystemTrayIcon;
class QTimer;
class TrayArea;
class TSpVoice;
class TForm5;
struct TPaste;

namespace Ui {
class TForm1;
}

// The outside world the main window works with, wired by main() and by the
// tests: the speech engine, the clipboard, the boxes, the settings file and
// the notification area.
struct TOutside {
    SpeechBackendFactory engine;
    ClipboardSource* clipboard = nullptr;
    MessageBoxes* boxes = nullptr;
    QString settingsFile;               // TRegIniFile::DefaultFile() for the user's own
    TrayArea* tray = nullptr;           // none: a desktop without a notification area
    DesktopControl* desktop = nullptr;  // none: no media controls (no session bus)
    // The program itself, run with --save to save a reading off the UI
    // thread; none: readings cannot be saved.
    QString program = {};
};

// The main window: the hub that owns the voice, the tray icon, the voice
// controls, the tool bar and all reader state.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(TOutside outside, QWidget* parent = nullptr);
    ~TForm1() override;

    MessageBoxes& boxes() const { return *out_.boxes; }
    // The program is ending without its windows being destroyed (the display
    // went away): the settings are saved, as the orderly shutdown would;
    // failures go to standard error.
    void SaveAtSuddenEnd();
    const QString& settingsFile() const { return out_.settingsFile; }

    // The settings as the load found them: the text window is made with its part.
    const TSettings& LoadedSettings() const { return FLoaded; }
    // The main window's part of the settings as it stands now; the text
    // window's part as loaded.
    TSettings Settings() const;
    // Writes `settings` to the settings file.
    void SaveSettings(const TSettings& settings);

    // The outer height the layout was designed for; see SetOuterHeight.
    static constexpr int kExpandedHeight = 290;
    static constexpr int kReducedHeight = 80;
    // The height as the layout counts it: the layout's heights count the
    // frame of the dialog it was designed in; the window manager draws its
    // own, so the client area takes the rest.
    int OuterHeight() const;

    // The text window, once made, moves the reading: its keys by sentence,
    // a double click to a word.
    void ConnectTextWindow();

    // The last text taken: what the repeat reads, and what a copy of the
    // same text is compared with. Empty while reading is off.
    const QString& LastText() const { return FLastText; }

    // The desktop session asks to end: true when it may. Without leave to
    // ask, the answer is yes (the end of the session then ends the program
    // in order, as a termination signal does).
    bool SessionMayEnd(bool mayAsk);

    TSpVoice* SpVoice1 = nullptr;
    QSystemTrayIcon* TrayIcon1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    // "Lingua automatica": in the tray menu and the main window's context
    // menu, one check item for both.
    QAction* LinguaAutomatica1 = nullptr;
    std::array<QIcon, 12> ImageList1;

    // The pictures of ImageList1 by what they show.
    enum Picture : std::size_t {
        kReadingOnPicture = 0,
        kRepeatPicture = 1,
        kPausePicture = 2,
        kStopPicture = 3,
        kInformationPicture = 4,
        kReducePicture = 5,
        kIconModePicture = 6,
        kHelpPicture = 7,
        kResumePicture = 8,
        kReadingOffPicture = 9,
        kExpandPicture = 10,
        kTextWindowPicture = 11,
    };

private:
    // The widgets of the layout; others find them by their object names.
    std::unique_ptr<Ui::TForm1> ui;

    void FormCreate();
    void WMDrawClipboard(const ClipboardOffer& offer);
    void LoadSettings();
    // Reading on or off: the hidden check box holds it.
    bool ReadingOn() const;
    void SetOuterHeight(int height);
    // The two faces of the expanded/reduced switch (ToolButton10).
    void ShowReducedMode();
    void ShowExpandedMode();
    void closeEvent(QCloseEvent* event) override;

    // Reader control and spoken-word highlighting
    void ConnectReader();
    void CheckBox1Click();
    void ToolButton1Click();
    void ToolButton4Click();
    void ToolButton5Click();
    void ToolButton6Click();
    void SpVoice1StartStream(std::int32_t StreamNumber, const QVariant& StreamPosition);
    void SpVoice1EndStream(std::int32_t StreamNumber, const QVariant& StreamPosition);
    void SpVoice1Word(std::int32_t StreamNumber, const QVariant& StreamPosition,
                      std::int32_t CharacterPosition, std::int32_t Length);
    void SpVoice1Sentence(std::int32_t StreamNumber, const QVariant& StreamPosition,
                          std::int32_t CharacterPosition, std::int32_t Length);
    void AppIdle();
    void Ripeti1Click();
    void Pausa1Click();
    void Interrompi1Click();
    void LinguaAutomatica1Click();
    // What the engine is told beside the voice: the language switch and
    // the pronunciation file beside the settings file.
    void ApplyReadingOptions();
    // "Salva lettura...": the last text read saved as a sound file, in the
    // voice, volume and rate chosen now, by a process of its own (the
    // library that speaks is the program's one, on the engine's thread).
    void SalvaLettura1Click();
    QProcess* FSaving = nullptr;
    // The stream whose start was heard last, so that the end of a text that
    // was dropped before it was ever heard does not end the one being heard.
    std::int32_t FHeardStream = 0;

    // The texts taken and not yet heard. The engine is given one text at a
    // time: the others wait here for their turn, so that Stop can drop them
    // and a flood of copies keeps only the newest few. The window shows each
    // text when its reading starts, so the words coloured are the ones heard.
    struct TTurn {
        QString text;
        // What the window is to show when the reading starts; none when it
        // shows the text already.
        std::shared_ptr<TPaste> paste;
        // Where in `text` the reading starts: the engine is given the rest,
        // and its positions are counted from here.
        qsizetype from = 0;
    };
    static constexpr std::size_t kMostWaiting = 3;
    std::deque<TTurn> FWaiting;
    // The text the engine has, from the Speak that gave it until its end.
    bool FGiven = false;
    std::int32_t FGivenStream = 0;
    std::shared_ptr<TPaste> FGivenPaste;
    QString FGivenText;
    qsizetype FGivenFrom = 0;
    // The text being heard, whole, and where in it the engine's part starts.
    QString FHeardText;
    qsizetype FHeardFrom = 0;
    // Where in the heard text the reading stands: the last word heard, or
    // where a move put it.
    qsizetype FHeardAt = 0;
    // The reading is moving: the stream being heard was dropped for the rest
    // of its text from another place, whose start is not heard yet. The end
    // of the dropped stream is not the end of the reading.
    bool FMoving = false;
    // How long the sentence being heard has been heard, the pauses left out.
    QElapsedTimer FSentenceClock;
    qint64 FSentenceHeardBefore = 0;  // ms heard before the last pause
    qint64 SentenceHeardFor() const;
    void RestartSentenceClock();
    // A text taken and not spoken while another was heard: shown once the
    // readings are over.
    std::shared_ptr<TPaste> FShowAfter;
    // The last text's offer, to show it again for a repeat.
    QString FLastHtml;
    QString FLastPlain;
    // Speaks `turn` now when the engine has no text of ours, else after the
    // ones waiting.
    void SpeakInTurn(TTurn turn);
    // Gives the engine the next text waiting, if it has none of ours.
    void SpeakNextWaiting();
    // Drops the texts waiting for their turn.
    void DropWaiting();
    // The reading moves to the next sentence (direction 1) or back (-1),
    // heard or paused; false when nothing is heard, or there is no next.
    // Back within the first second of a sentence goes to the one before.
    bool MoveSentence(int direction);
    // The reading goes on from `position` of the text the window shows: the
    // text being heard from there, or, when none is, that text read from there.
    void ReadFrom(qsizetype position);
    // The text being heard is dropped and read again from `position` of it,
    // the reading staying paused when it was.
    void MoveReadingTo(qsizetype position);

    // The desktop's media controls and the command line's commands
    void ConnectDesktop();
    void DesktopCommandReceived(DesktopCommand command);
    void PublishPlayerState();

    // On-line help
    void ConnectHelp();
    void ToolButton13Click();
    void Help1Click();

    // Voices, window modes, tray, information and exit
    void ConnectPresentation();
    void FillVoiceList(std::int32_t position);
    void SelectVoiceFromList();
    void ComboBox1Change();
    void TrackBar1Change();
    void TrackBar2Change();
    void FormShow();
    void showEvent(QShowEvent* event) override;
    void ToolButton10Click();
    void ToolButton11Click();
    void TrayIcon1Minimize();
    void TrayIcon1Restore();
    void Mostra1Click();
    // TrayIcon1's own Restore: brings the program back, then its OnRestore.
    void RestoreFromTray();
    // The notification area came or went; without it the icon stands for nothing.
    void TrayAreaChanged();
    // Shows the main window again while it is meant to be in view and the
    // window manager has not put it on screen.
    void KeepInView();
    QTimer* FBackInView = nullptr;
    int FInViewTries = 0;
    // TrayIcon1's Visible; throws when the area refuses the change.
    void SetTrayIconVisible(bool visible);
    // Back from the tray the mode in use is the one the height shows.
    void SetModeFromHeight();
    void EnableVoiceControls();
    void DisableVoiceControls();
    void ToolButton8Click();
    void Info1Click();
    // Asks the exit question; true when the main window may close.
    bool FormCloseQuery();
    void Esci1Click();
    bool FAsking = false;  // the exit question is on screen

signals:
    // The close was allowed: the program's event loop ends.
    void Closed();

private:
    TOutside out_;

    bool FSpeaking = false;
    bool FPaused = false;
    QString FLastText;
    // The presentation mode last chosen; the save is its only reader. Not
    // the height's: a stored mode in another spelling selects none and
    // leaves it Reduced in the expanded window, and a stored "icona" sets
    // Icon with the window in view, as the settings file's rules say.
    TWindowMode FWindowMode = TWindowMode::Reduced;
    TSettingsFile FSettingsFile;
    TSettings FLoaded;
};

// The four windows, created once at start-up and reachable from everywhere.
extern TForm1* Form1;
