// SPDX-License-Identifier: GPL-3.0-or-later
// How well the two language guessers Debian offers tell short texts apart in
// the five languages the program's users copy most, from one sentence to a
// paragraph, and how long each takes. The program uses the one that wins;
// this prints the table that chose it.
// The guesser's header uses FILE without including its header.
#include <cstdio>
// clang-format off
#include <cld2/public/compact_lang_det.h>
// clang-format on
#include <libexttextcat/textcat.h>

#include <QElapsedTimer>
#include <QString>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "LanguageGuess.h"
#include "SpokenText.h"

namespace {

// Two measurements run in turn and print to standard output. First, each labelled text goes
// through three guesses (cld2 on its own, the program's GuessLanguage and exttextcat), each timed
// apart, and exact matches with the label are tallied per language and then summed. Then a large
// generated copy and a long pronunciation list are fed to the program's own text splitter, to time
// parsing, the first piece and the rest. The label must be spelled as the guessers spell their
// codes, since answers are compared as plain strings.
struct Sample {
    const char* language;
    const char* text;
};

// Written for this table: ordinary sentences of the kind people copy (mail,
// news, instructions), short ones first.
const std::vector<Sample> kSamples = {
    // A few words: the program leaves these to the chosen voice.
    {"it", "Grazie mille a tutti voi!"},
    {"en", "Thank you all so much!"},
    {"fr", "Merci beaucoup à tous !"},
    {"de", "Vielen Dank an euch alle!"},
    {"es", "¡Muchas gracias a todos!"},
    {"it", "Ci vediamo domani alle otto davanti alla stazione."},
    {"it", "Il treno per Milano è in ritardo di venti minuti."},
    {"it", "Per favore, mandami il documento entro stasera, così lo leggo prima della riunione."},
    {"it", "Ho provato a chiamarti più volte, ma il telefono era sempre spento."},
    {"it",
     "La ricetta è semplice: si cuoce la pasta, si scola al dente e si condisce con olio, "
     "aglio e peperoncino."},
    {"it",
     "Il comune ha annunciato che i lavori sulla strada principale dureranno fino alla fine "
     "del mese. Nel frattempo gli autobus seguiranno un percorso diverso e le fermate "
     "saranno spostate nelle vie vicine."},
    {"it",
     "Gentile cliente, la informiamo che il suo ordine è stato spedito oggi e arriverà entro "
     "tre giorni lavorativi."},
    {"it", "Non so se riuscirò a venire alla festa, perché devo finire un lavoro urgente."},
    {"en", "See you tomorrow at eight in front of the station."},
    {"en", "The train to London is running twenty minutes late."},
    {"en", "Please send me the document by tonight so I can read it before the meeting."},
    {"en", "I tried to call you several times, but your phone was always switched off."},
    {"en",
     "The recipe is simple: cook the pasta, drain it while still firm and dress it with oil, "
     "garlic and chili."},
    {"en",
     "The city council announced that the roadworks on the main street will last until the "
     "end of the month. Meanwhile the buses will follow a different route and the stops "
     "will be moved to nearby streets."},
    {"en",
     "Dear customer, we are pleased to let you know that your order was shipped today and "
     "will arrive within three working days."},
    {"en", "I am not sure I can come to the party, because I have to finish an urgent job."},
    {"fr", "On se voit demain à huit heures devant la gare."},
    {"fr", "Le train pour Paris a vingt minutes de retard."},
    {"fr",
     "Envoie-moi le document avant ce soir, s'il te plaît, pour que je le lise avant la "
     "réunion."},
    {"fr", "J'ai essayé de t'appeler plusieurs fois, mais ton téléphone était toujours éteint."},
    {"fr",
     "La recette est simple : on fait cuire les pâtes, on les égoutte al dente et on les "
     "assaisonne d'huile, d'ail et de piment."},
    {"fr",
     "La mairie a annoncé que les travaux sur la rue principale dureront jusqu'à la fin du "
     "mois. En attendant, les bus suivront un autre itinéraire et les arrêts seront "
     "déplacés dans les rues voisines."},
    {"fr",
     "Cher client, nous vous informons que votre commande a été expédiée aujourd'hui et "
     "arrivera sous trois jours ouvrables."},
    {"fr", "Je ne sais pas si je pourrai venir à la fête, car je dois finir un travail urgent."},
    {"de", "Wir sehen uns morgen um acht vor dem Bahnhof."},
    {"de", "Der Zug nach Berlin hat zwanzig Minuten Verspätung."},
    {"de",
     "Bitte schick mir das Dokument bis heute Abend, damit ich es vor der Besprechung lesen "
     "kann."},
    {"de", "Ich habe mehrmals versucht, dich anzurufen, aber dein Telefon war immer aus."},
    {"de",
     "Das Rezept ist einfach: Man kocht die Nudeln, gießt sie bissfest ab und würzt sie mit "
     "Öl, Knoblauch und Chili."},
    {"de",
     "Die Stadt hat angekündigt, dass die Bauarbeiten in der Hauptstraße bis zum Ende des "
     "Monats dauern. In der Zwischenzeit fahren die Busse eine andere Strecke und die "
     "Haltestellen werden in die Nebenstraßen verlegt."},
    {"de",
     "Sehr geehrter Kunde, wir teilen Ihnen mit, dass Ihre Bestellung heute verschickt "
     "wurde und innerhalb von drei Werktagen ankommt."},
    {"de",
     "Ich weiß nicht, ob ich zur Feier kommen kann, weil ich eine dringende Arbeit "
     "fertig machen muss."},
    {"es", "Nos vemos mañana a las ocho delante de la estación."},
    {"es", "El tren a Madrid lleva veinte minutos de retraso."},
    {"es",
     "Por favor, envíame el documento antes de esta noche para que lo lea antes de la "
     "reunión."},
    {"es", "Intenté llamarte varias veces, pero tu teléfono siempre estaba apagado."},
    {"es",
     "La receta es sencilla: se cuece la pasta, se escurre al dente y se aliña con aceite, "
     "ajo y guindilla."},
    {"es",
     "El ayuntamiento anunció que las obras en la calle principal durarán hasta el final "
     "del mes. Mientras tanto, los autobuses seguirán otra ruta y las paradas se "
     "trasladarán a las calles cercanas."},
    {"es",
     "Estimado cliente, le informamos de que su pedido ha sido enviado hoy y llegará en un "
     "plazo de tres días laborables."},
    {"es", "No sé si podré ir a la fiesta, porque tengo que terminar un trabajo urgente."},
};

// exttextcat answers "[it--utf8][pt--utf8]": the first candidate's language,
// or nothing when it says the text is short or unknown.
std::string textcatLanguage(const char* answer) {
    // An empty string stands for no answer. It equals no label, so such a text simply isn't
    // counted as right.
    if (!answer || answer[0] != '[')
        return {};
    std::string s(answer + 1);
    // With the opening bracket skipped, "it--utf8][pt--utf8]" is cut at its first dash and gives
    // "it". The closing bracket is also a stop, for a candidate with no dash; with neither present
    // the whole rest is returned.
    return s.substr(0, s.find_first_of("-]"));
}

}  // namespace

int main() {
    // The second argument is the directory put before the fingerprint file names listed in the
    // configuration. The handle serves every text below and is released by textcat_Done after the
    // last one.
    void* textcat =
        special_textcat_Init("/usr/share/libexttextcat/fpdb.conf", "/usr/share/libexttextcat/");
    if (!textcat) {
        std::fprintf(stderr, "exttextcat: no fingerprints\n");
        return 1;
    }
    // cld2Raw and textcat count right answers only. cld2Kept and cld2Wrong split the program's
    // answers, and what they leave of total is the texts it gave no language for.
    struct Tally {
        int total = 0, cld2Raw = 0, cld2Kept = 0, cld2Wrong = 0, textcat = 0;
    };
    // Ordered by key, so the rows print alphabetically by language code whatever the order of the
    // samples.
    std::map<std::string, Tally> byLanguage;
    double cld2Ms = 0, textcatMs = 0, keptMs = 0;
    for (const Sample& s : kSamples) {
        // The first text of a language creates its tally with zeroed counters, so every entry in
        // the map ends with a total of at least 1 and can be divided by below.
        Tally& t = byLanguage[s.language];
        ++t.total;
        // A length in bytes, not characters: an accented letter such as "è" takes two in UTF-8.
        const int n = static_cast<int>(std::strlen(s.text));
        QElapsedTimer clock;
        clock.start();
        bool reliable = false;
        // The third argument says the text is plain, not HTML. The answer is tallied whatever the
        // reliability flag says, which makes this column the bare guess to set beside the
        // program's.
        const CLD2::Language raw = CLD2::DetectLanguage(s.text, n, true, &reliable);
        cld2Ms += clock.nsecsElapsed() / 1e6;
        // Wrapping the code in std::string makes this compare characters rather than two pointers.
        if (std::string(CLD2::LanguageCode(raw)) == s.language)
            ++t.cld2Raw;
        clock.restart();
        // The conversion from UTF-8 falls inside the timed span, so the program's figure includes
        // it.
        const QString kept = GuessLanguage(QString::fromUtf8(s.text));
        keptMs += clock.nsecsElapsed() / 1e6;
        // Three outcomes: right, wrong, or empty. An empty guess adds to neither counter, so the
        // two percentages printed for the program may sum to less than 100.
        if (kept == QLatin1String(s.language))
            ++t.cld2Kept;
        else if (!kept.isEmpty())
            ++t.cld2Wrong;
        clock.restart();
        // The result is a string of its own, so it doesn't depend on what the handle does at the
        // next call.
        const std::string tc = textcatLanguage(textcat_Classify(textcat, s.text, n));
        textcatMs += clock.nsecsElapsed() / 1e6;
        if (tc == s.language)
            ++t.textcat;
    }
    textcat_Done(textcat);
    std::printf("%-4s %6s %10s %14s %14s %10s\n", "lang", "texts", "cld2", "program:right",
                "program:wrong", "exttextcat");
    Tally all;
    for (const auto& [language, t] : byLanguage) {
        // Multiplying before dividing keeps the integer arithmetic useful: 7 right of 9 gives 700
        // / 9 = 77, where 7 / 9 would give 0. Percentages are cut, not rounded.
        std::printf("%-4s %6d %9d%% %13d%% %13d%% %9d%%\n", language.c_str(), t.total,
                    100 * t.cld2Raw / t.total, 100 * t.cld2Kept / t.total,
                    100 * t.cld2Wrong / t.total, 100 * t.textcat / t.total);
        // Counts are added up rather than percentages, so each text weighs the same in the last
        // row.
        all.total += t.total;
        all.cld2Raw += t.cld2Raw;
        all.cld2Kept += t.cld2Kept;
        all.cld2Wrong += t.cld2Wrong;
        all.textcat += t.textcat;
    }
    std::printf("%-4s %6d %9d%% %13d%% %13d%% %9d%%\n", "all", all.total,
                100 * all.cld2Raw / all.total, 100 * all.cld2Kept / all.total,
                100 * all.cld2Wrong / all.total, 100 * all.textcat / all.total);
    std::printf("mean time per text: cld2 %.3f ms, program's guess %.3f ms, exttextcat %.3f ms\n",
                cld2Ms / all.total, keptMs / all.total, textcatMs / all.total);

    // What the synthesis thread does before a text's first sound: its first
    // piece, however large the copy, and the pronunciation file when it changed.
    QString large;
    const QString paragraph = QStringLiteral(
        "Un paragrafo con un indirizzo https://www.example.com/a/b?c=1 e Voxanello dentro.\n");
    // size() counts UTF-16 units, and the text is plain ASCII, so units equal bytes. Whole
    // paragraphs of 82 units are appended until 20,971,520 is reached, which takes 255,751 of
    // them.
    while (large.size() < 20 * 1024 * 1024)
        large += paragraph;
    QString entries;
    // arg() replaces both places marked %1, so 7 gives "parola7 = detta7" and every entry has a
    // different word.
    for (int i = 0; i < 100000; ++i)
        entries += QStringLiteral("parola%1 = detta%1\n").arg(i);
    // The one entry whose word occurs in the large copy; the 100,000 before it only add bulk.
    entries += QStringLiteral("Voxanello = Vocsanello\n");
    QElapsedTimer clock;
    clock.start();
    const auto pronunciations = Pronunciations::Parse(entries, nullptr);
    const double parseMs = clock.nsecsElapsed() / 1e6;
    SpokenOptions options;
    options.pronunciations = pronunciations;
    options.guessLanguage = true;
    options.voiceLanguage = QStringLiteral("it");
    // Restarted before the constructor, so the first-piece time covers building the SpokenText as
    // well as the first call to next.
    clock.restart();
    SpokenText text(large, options);
    SpokenPiece piece;
    text.next(&piece);
    const double firstMs = clock.nsecsElapsed() / 1e6;
    clock.restart();
    // Starts at 1 for the piece already taken above; the report subtracts it again to match
    // restMs, which covers only the later ones.
    int pieces = 1;
    while (text.next(&piece))
        ++pieces;
    const double restMs = clock.nsecsElapsed() / 1e6;
    // The copy is made of whole paragraphs with one link each, so this division is exact and gives
    // the number of links.
    std::printf(
        "20 MB copy, %lld links: first piece %.2f ms; the other %d pieces %.0f ms "
        "(made while the first ones sound)\n",
        static_cast<long long>(large.size() / paragraph.size()), firstMs, pieces - 1, restMs);
    // The size is taken from the UTF-8 form, as the file would be on disk, and is computed after
    // the timing has ended.
    std::printf("pronunciation file of %lld bytes, 100001 lines: parsed in %.0f ms\n",
                static_cast<long long>(entries.toUtf8().size()), parseMs);
    return 0;
}
