// SPDX-License-Identifier: GPL-3.0-or-later
#include "Unit1.h"

#include <QCloseEvent>
#include <QLayout>
#include <QFileInfo>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <utility>

#include "ClipboardSource.h"
#include "Guard.h"
#include "SpVoice.h"
#include "ui_Unit1.h"

TForm1* Form1 = nullptr;

namespace {

// The pictures of ImageList1, in index order.
const char* const kImages[12] = {
    ":/icons/00-reading-on.svg",  ":/icons/01-repeat.svg",      ":/icons/02-pause.svg",
    ":/icons/03-stop.svg",        ":/icons/04-information.svg", ":/icons/05-reduce.svg",
    ":/icons/06-icon-mode.svg",   ":/icons/07-help.svg",        ":/icons/08-resume.svg",
    ":/icons/09-reading-off.svg", ":/icons/10-expand.svg",      ":/icons/11-text-window.svg"};

// Caption bar and borders of the dialog frame the heights were designed with.
constexpr int kDesignedFrame = 29;

}  // namespace

TForm1::TForm1(TOutside outside, QWidget* parent)
    : QMainWindow(parent),
      ui(std::make_unique<Ui::TForm1>()),
      out_(std::move(outside)),
      FSettingsFile(out_.settingsFile) {
    ui->setupUi(this);
    // The program's own window in the task bar: a normal window (a dialog
    // with no parent would stand, for the window manager, for another one),
    // with the dialog's frame: a caption and a close box, nothing to size.
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setFixedWidth(390);
    move(196, 111);  // where the layout places it until the settings say otherwise
    // The bar is exactly as wide as the window: no margins around its buttons.
    // Nine 39-pixel buttons and five separators fill the 390 pixels only with
    // 7-pixel separators (set in the layout's style); one pixel more and Qt
    // would move the last button into an overflow menu.
    ui->ToolBar1->layout()->setContentsMargins(0, 0, 0, 0);
    for (std::size_t i = 0; i < ImageList1.size(); ++i)
        ImageList1[i] = QIcon(QString::fromLatin1(kImages[i]));
    // The bar's pictures are those of the list: each picture is read once.
    const std::pair<QAction*, std::size_t> pictures[] = {
        {ui->ToolButton1, kReadingOnPicture}, {ui->ToolButton11, kIconModePicture},
        {ui->ToolButton10, kReducePicture},   {ui->ToolButton14, kTextWindowPicture},
        {ui->ToolButton4, kRepeatPicture},    {ui->ToolButton5, kPausePicture},
        {ui->ToolButton6, kStopPicture},      {ui->ToolButton8, kInformationPicture},
        {ui->ToolButton13, kHelpPicture}};
    for (const auto& [action, picture] : pictures)
        action->setIcon(ImageList1[picture]);

    SpVoice1 = new TSpVoice(out_.engine, this);
    SpVoice1->AutoConnect = false;
    SpVoice1->ConnectKind = TSpVoice::ckRunningOrNew;

    LinguaAutomatica1 = new QAction(QStringLiteral("Lingua automatica"), this);
    LinguaAutomatica1->setObjectName(QStringLiteral("LinguaAutomatica1"));
    LinguaAutomatica1->setCheckable(true);
    LinguaAutomatica1->setChecked(true);
    PopupMenu1 = new QMenu(this);
    for (QAction* item : {ui->Mostra1, ui->Ripeti1, ui->Pausa1, ui->Interrompi1, ui->SalvaLettura1,
                          LinguaAutomatica1, ui->Info1, ui->Help1, ui->Esci1})
        PopupMenu1->addAction(item);
    // The main window's context menu: the panel's free space (the tool bar
    // keeps its own menu off).
    addAction(LinguaAutomatica1);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(LinguaAutomatica1, &QAction::triggered, this,
            GuardedSlot(boxes(), this, &TForm1::LinguaAutomatica1Click));
    TrayIcon1 = new QSystemTrayIcon(windowIcon(), this);
    TrayIcon1->setContextMenu(PopupMenu1);
    ConnectHelp();

    ConnectPresentation();

    Guarded(boxes(), [this] {
        FLastText.clear();
        ui->CheckBox1->setChecked(true);
        FSpeaking = false;
        FPaused = false;
        // What was on the clipboard before we started is not ours to read.
        out_.clipboard->clear();
        SetOuterHeight(kExpandedHeight);
    });
    ConnectReader();
    Guarded(boxes(), [this] { FormCreate(); });
    // Start-up is over once the event loop runs: the engine then gets ready
    // for the first text, and takes no time from the window's coming up.
    QTimer::singleShot(0, this, [this] { SpVoice1->Prepare(); });
}

TForm1::~TForm1() {
    // Leave the clipboard before anything below can be reached by a change.
    if (out_.clipboard)
        disconnect(out_.clipboard, nullptr, this, nullptr);
}

void TForm1::FormCreate() {
    LoadSettings();
    // The first use of the engine connects it; a failure ends start-up here,
    // so nothing is ever captured in this run.
    FillVoiceList(FLoaded.voiceIndex);
    ui->ToolButton14->setChecked(FLoaded.textWindowOn);
    connect(out_.clipboard, &ClipboardSource::changed, this,
            GuardedSlot(boxes(), this, &TForm1::WMDrawClipboard));
    ConnectDesktop();
}

void TForm1::LoadSettings() {
    FLoaded = FSettingsFile.Load(boxes());
    LinguaAutomatica1->setChecked(FLoaded.autoLanguage);
    ApplyReadingOptions();
    move(x(), FLoaded.barTop);
    move(FLoaded.barLeft, y());
    if (FLoaded.mode == TWindowMode::Reduced)
        ShowReducedMode();
    else if (FLoaded.mode == TWindowMode::Expanded)
        ShowExpandedMode();
    if (FLoaded.mode)
        FWindowMode = *FLoaded.mode;
}

TSettings TForm1::Settings() const {
    TSettings settings = FLoaded;
    settings.barTop = y();
    settings.barLeft = x();
    settings.mode = FWindowMode;
    settings.textWindowOn = ui->ToolButton14->isChecked();
    settings.voiceIndex = ui->ComboBox1->currentIndex();
    settings.autoLanguage = LinguaAutomatica1->isChecked();
    return settings;
}

void TForm1::LinguaAutomatica1Click() {
    ApplyReadingOptions();
}

void TForm1::ApplyReadingOptions() {
    // Only names the file: the engine reads it on its own thread, when a
    // text comes, and again whenever it has changed.
    ReadingOptions options;
    options.autoLanguage = LinguaAutomatica1->isChecked();
    if (!out_.settingsFile.isEmpty()) {
        options.pronunciationFile = PronunciationFileBeside(out_.settingsFile);
    }
    SpVoice1->SetReadingOptions(options);
}

void TForm1::SaveSettings(const TSettings& settings) {
    FSettingsFile.Save(settings);
}

bool TForm1::ReadingOn() const {
    return ui->CheckBox1->isChecked();
}

void TForm1::ConnectHelp() {
    connect(ui->ToolButton13, &QAction::triggered, this,
            GuardedSlot(boxes(), this, &TForm1::ToolButton13Click));
    connect(ui->Help1, &QAction::triggered, this, GuardedSlot(boxes(), this, &TForm1::Help1Click));
}

int TForm1::OuterHeight() const {
    return height() + kDesignedFrame;
}

void TForm1::SetOuterHeight(int height) {
    setFixedHeight(height - kDesignedFrame);
}

void TForm1::closeEvent(QCloseEvent* event) {
    bool canClose = false;
    Guarded(boxes(), [&] { canClose = FormCloseQuery(); });
    event->setAccepted(canClose);
    // Only the event loop ends; the windows are destroyed after it, in order.
    if (canClose)
        emit Closed();
}
