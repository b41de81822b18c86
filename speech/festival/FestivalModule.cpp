// SPDX-License-Identifier: GPL-3.0-or-later
// The module that holds Festival. Every function here runs on the one
// thread that opened it.
#include "FestivalModule.h"

#include <festival/festival.h>
#include <speech_tools/EST_wave_aux.h>
#include <speech_tools/siod_est.h>

#include <cstdio>

// Where Scheme's collector starts looking for the objects still in use on
// the stack: set at each call into Festival (Enter), so the frames of that
// call are all looked through, not only those below where it was started.
extern LISP* stack_start_ptr;

namespace {

#define ENTER_FESTIVAL() \
    LISP top = NIL;      \
    stack_start_ptr = &top

// The silent phones of the voices Festival ships.
bool IsSilence(const EST_String& name) {
    return name == "#" || name == "pau" || name == "h#" || name == "sil";
}

class Module final : public FestivalModule {
public:
    bool selectVoice(const std::string& name, std::string* error) override {
        ENTER_FESTIVAL();
        // The name is the voice's folder, letters, digits and '_' only: it
        // cannot be more than one Scheme symbol.
        for (char c : name) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                               (c >= '0' && c <= '9') || c == '_';
            if (!plain) {
                *error = "not a voice name";
                return false;
            }
        }
        if (!festival_eval_command(EST_String("(voice_") + name.c_str() + ")")) {
            *error = "the voice does not load";
            return false;
        }
        return true;
    }

    void setDurationStretch(double stretch) override {
        ENTER_FESTIVAL();
        char command[256];
        std::snprintf(command, sizeof command, "(Parameter.set 'Duration_Stretch %.4f)", stretch);
        festival_eval_command(command);
        // HTS voices take no stretch but a speed of their own, the first one
        // in their list of parameters; the voice's selection sets the list
        // afresh.
        std::snprintf(command, sizeof command,
                      "(if (boundp 'hts_engine_params) (set! hts_engine_params (cons (list "
                      "\"-r\" %.4f) hts_engine_params)))",
                      1.0 / stretch);
        festival_eval_command(command);
    }

    bool synthesise(const std::string& text, int sampleRate, FestivalUtterance* out,
                    std::string* error) override {
        ENTER_FESTIVAL();
        // Handed over as a Scheme string, never read as Scheme: the text is
        // the reader's and may hold anything.
        siod_set_lval("voxa_text", strintern(text.c_str()));
        // Errors in Festival are caught by the evaluation, which then says no.
        if (!festival_eval_command("(set! voxa_utt (SynthText voxa_text))")) {
            *error = "Festival could not synthesise the text";
            return false;
        }
        LISP lutt = siod_get_lval("voxa_utt", nullptr);
        EST_Utterance* u = lutt ? utterance(lutt) : nullptr;
        EST_Relation* waves = u ? u->relation("Wave") : nullptr;
        if (!waves || !waves->head()) {
            *error = "Festival made no sound";
            return false;
        }
        EST_Wave* w = wave(waves->head()->f("wave"));
        if (!w) {
            *error = "Festival made no sound";
            return false;
        }
        if (w->sample_rate() != sampleRate)
            w->resample(sampleRate);
        out->samples.resize(static_cast<std::size_t>(w->num_samples()));
        for (int i = 0; i < w->num_samples(); ++i)
            out->samples[static_cast<std::size_t>(i)] = w->a_no_check(i, 0);
        out->words.clear();
        out->leadingSilence = 0;
        if (EST_Relation* segments = u->relation("Segment")) {
            EST_Item* first = segments->head();
            if (first && IsSilence(first->name()))
                out->leadingSilence = first->F("end", 0.0);
        }
        if (EST_Relation* words = u->relation("Word")) {
            for (EST_Item* word = words->head(); word; word = inext(word)) {
                EST_Item* token = parent(as(word, "Token"));
                EST_Item* syllable = daughter1(as(word, "SylStructure"));
                EST_Item* segment = syllable ? daughter1(syllable) : nullptr;
                if (!segment)
                    continue;  // a word with no sound of its own
                EST_Item* before = iprev(as(segment, "Segment"));
                const double start = before ? before->F("end", 0.0) : 0.0;
                out->words.push_back(FestivalUtterance::Word{
                    token ? std::string(token->name().str()) : std::string(), start});
            }
        }
        siod_set_lval("voxa_utt", NIL);
        return true;
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) FestivalModule* voxa_festival_start(
    const char* libdir, std::string* error) {
    static Module* module = nullptr;
    if (module)
        return module;
    // Festival ends the process on an init file it cannot find: look first.
    const std::string init = std::string(libdir) + "/init.scm";
    if (std::FILE* f = std::fopen(init.c_str(), "r")) {
        std::fclose(f);
    } else {
        *error = "Festival is not installed (no " + init + ")";
        return nullptr;
    }
    festival_libdir = libdir;
    festival_initialize(1, FESTIVAL_HEAP_SIZE);
    // The utterance handed back lives in a global, kept from the collector.
    festival_eval_command("(defvar voxa_utt nil)");
    festival_eval_command("(defvar voxa_text \"\")");
    module = new Module;
    return module;
}
