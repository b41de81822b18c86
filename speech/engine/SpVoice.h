// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <vector>

#include "SpeechBackend.h"
#include "SpeechResult.h"

// The voice component of the main window. It keeps the calls, argument
// meanings, result codes and event names of the speech API the program was
// designed on, over our own engine. Calls are made and events arrive on the
// UI thread only.

class TSpeechObjectToken {
public:
    TSpeechObjectToken(int index, VoiceInfo info) : index_(index), info_(std::move(info)) {}
    // The readable name with its language, e.g. "Italian (it)". Every locale
    // gets the same text.
    HRESULT GetDescription(std::int32_t locale, QString* description) const;
    int index() const { return index_; }

private:
    int index_;
    VoiceInfo info_;
};
using SpeechObjectToken = std::shared_ptr<TSpeechObjectToken>;

class TSpeechObjectTokens {
public:
    explicit TSpeechObjectTokens(std::vector<SpeechObjectToken> tokens)
        : tokens_(std::move(tokens)) {}
    HRESULT get_Count(std::int32_t* count) const;
    // E_INVALIDARG for a position that is not a voice's.
    HRESULT Item(std::int32_t index, SpeechObjectToken* token) const;

private:
    std::vector<SpeechObjectToken> tokens_;
};
using SpeechObjectTokens = std::shared_ptr<TSpeechObjectTokens>;

// Flags and masks, with the values of the interface the program keeps.
constexpr std::int32_t SVSFlagsAsync = 1;
constexpr std::int32_t SVEStartInputStream = 2;
constexpr std::int32_t SVEEndInputStream = 4;
constexpr std::int32_t SVEWordBoundary = 32;
constexpr std::int32_t SVESentenceBoundary = 128;
constexpr std::int32_t SVEAllEvents = 33790;

// Rate -10..10 to espeak-ng's words per minute; see the definition.
int WordsPerMinuteForRate(int rate);

// The program makes one voice, and the voice owns its engine: every event
// that engine sends is this voice's.
class TSpVoice : public QObject {
    Q_OBJECT
public:
    enum TConnectKind { ckRunningOrNew };

    explicit TSpVoice(SpeechBackendFactory factory, QObject* parent = nullptr);
    ~TSpVoice() override;

    // The component's two connection properties, kept as set. Neither
    // changes anything here: nothing connects before the first use (as with
    // AutoConnect false), and with one voice in the program no engine is
    // ever running to be taken, so the first use makes one (ckRunningOrNew).
    bool AutoConnect = false;
    TConnectKind ConnectKind = ckRunningOrNew;

    // Connects now; every call below connects on first use. Throws
    // EEngineError with a readable message when no engine can be made.
    void Connect();
    void Disconnect();
    bool Connected() const { return backend_ != nullptr; }
    // Has a connected engine get ready for the first text; never waits, and
    // connects nothing: a voice not connected yet has no engine to ready.
    void Prepare();
    // Kept for every engine this voice connects, from the next text on.
    void SetReadingOptions(const ReadingOptions& options);
    const ReadingOptions& readingOptions() const { return reading_; }

    HRESULT GetVoices(const QString& requiredAttributes, const QString& optionalAttributes,
                      SpeechObjectTokens* tokens);
    HRESULT putref_Voice(const SpeechObjectToken& token);
    HRESULT get_Volume(std::int32_t* volume);
    HRESULT put_Volume(std::int32_t volume);
    HRESULT get_Rate(std::int32_t* rate);
    HRESULT put_Rate(std::int32_t rate);
    HRESULT put_EventInterests(std::int32_t interests);
    HRESULT Speak(const QString& text, std::int32_t flags, std::int32_t* streamNumber);
    HRESULT Pause();
    HRESULT Resume();
    // "Sentence" with kSkipRest drops the rest of the text being heard; the
    // engine skips no part of a text and reads on (E_NOTIMPL).
    HRESULT Skip(const QString& type, std::int32_t count, std::int32_t* skipped);

signals:
    void OnStartStream(std::int32_t StreamNumber, const QVariant& StreamPosition);
    void OnEndStream(std::int32_t StreamNumber, const QVariant& StreamPosition);
    void OnWord(std::int32_t StreamNumber, const QVariant& StreamPosition,
                std::int32_t CharacterPosition, std::int32_t Length);
    void OnSentence(std::int32_t StreamNumber, const QVariant& StreamPosition,
                    std::int32_t CharacterPosition, std::int32_t Length);

private:
    SpeechBackend& backend();
    void dispatch(const EngineEvent& event);

    SpeechBackendFactory factory_;
    std::shared_ptr<SpeechBackend> backend_;
    std::uint64_t connection_ = 0;  // the events of this connection are the ones taken
    std::int32_t interests_ = SVEAllEvents;
    std::int32_t volume_ = 100;
    std::int32_t rate_ = 0;
    ReadingOptions reading_;
};
