// The propin text of a molecule.
#include "CLMacGUI/model/Propin.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/Keywords.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

constexpr int kNoText = 415;  // the documents' code of a null buffer

// Flags of the set-up that the propin text carries.
constexpr uint32_t kPropSolvent = 1, kPropElCharge = 8;
constexpr uint32_t kPrintMO = 0x10, kPrintThermo = 0x20, kPrintFreq = 0x40, kPrintPop = 0x80;
constexpr uint32_t kCalcLogP = 2;
constexpr char kSolventModelWord[] = "SOLVENT=SM54";  // the SOLVENT flag's word

int defaultIsotope(int atomicNumber) {
    if (atomicNumber < 0 || atomicNumber >= kAtomLUTRows) return 0;
    return gAtomIsotopes[atomicNumber][0];
}

std::vector<std::string> words(const char* text, const char* separators) {
    std::vector<std::string> out;
    std::string copy = text ? text : "";
    char* save = nullptr;
    for (char* w = strtok_r(copy.data(), separators, &save); w; w = strtok_r(nullptr, separators, &save))
        out.emplace_back(w);
    return out;
}

// text, blank-separated, without the words equal to a word written
// without a value (a box's THERMO typed too). A word with a value is kept
// whatever stands beside it, its own repeat too: the checks refuse a
// word given twice with a value by name, as they do reading the job's
// input anywhere else.
std::string withoutBareWord(const char* text, const std::string& word) {
    const bool bare = word.find('=') == std::string::npos;
    std::string kept;
    for (const std::string& w : words(text, " "))
        if (!bare || w != word) kept += (kept.empty() ? "" : " ") + w;
    return kept;
}

void trimTrailingBlanks(std::string* text) {
    while (!text->empty() && text->back() == ' ') text->pop_back();
}

bool startsWithNoCase(const std::string& word, const char* prefix) {
    return strncasecmp(word.c_str(), prefix, std::strlen(prefix)) == 0;
}

// A whole number of decimal digits from low to INT_MAX; -1 for anything
// else.
long long wholeNumber(const std::string& digits, long long low) {
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    const long long value = std::strtoll(digits.c_str(), nullptr, 10);
    return value >= low && value <= INT_MAX ? value : -1;
}

// Applies an isotope item "WT=<atom>~<mass number>" of an atom of the
// structure (atoms from 1). False for a word that is no such item (no mass
// number, an atom the structure lacks, a value that is no number): the
// reader keeps that word among the extra keywords, where the job's checks
// judge it as the Calculations dialog does.
bool applyIsotope(_Structure* main, const std::string& word) {
    const size_t tilde = word.find('~');
    if (!main || !startsWithNoCase(word, "WT=") || tilde == std::string::npos) return false;
    const long long atom = wholeNumber(word.substr(3, tilde - 3), 1);
    const long long mass = wholeNumber(word.substr(tilde + 1), 0);
    if (atom < 0 || mass < 0 || atom > main->centreCount) return false;
    main->centres[atom - 1]->isotope = static_cast<int32_t>(mass);
    return true;
}

// Adds a word to the set-up's extra keywords, in place of an earlier
// occurrence where it has no value (withoutBareWord); false, and such an
// earlier occurrence gone, for a word that does not fit them.
bool keepExtraKeyword(CalcSetup* setup, const std::string& word) {
    char* keywords = setup->options;
    keywords[sizeof setup->options - 1] = '\0';
    std::string joined = withoutBareWord(keywords, word);
    std::memcpy(keywords, joined.c_str(), joined.size() + 1);  // never longer than it was
    if (!joined.empty()) joined += ' ';
    joined += word;
    if (joined.size() >= sizeof setup->options) return false;
    std::memcpy(keywords, joined.c_str(), joined.size() + 1);
    return true;
}

}  // namespace

int composePropin(const _Molecule* molecule, const CalcSetup* setup, OVString** out) {
    if (!setup || !out) return -50;
    std::string text;
    if (setup->propFlags & kPropElCharge) text += "ELCHARGE ";
    if (setup->propFlags & kPropSolvent) text += std::string(kSolventModelWord) + " ";
    if (setup->printFlags & kPrintMO) text += "PRINTMO ";
    if (setup->printFlags & kPrintThermo) text += "THERMO ";
    if (setup->printFlags & kPrintFreq) text += "PRINTFREQ ";
    if (setup->printFlags & kPrintPop) text += "POP MULPOP ";
    if (setup->calcFlags & kCalcLogP) text += "LOGP ";
    trimTrailingBlanks(&text);
    char options[sizeof setup->options];
    std::memcpy(options, setup->options, sizeof options);
    options[sizeof options - 1] = '\0';
    for (const std::string& word : words(options, " ")) {
        if (!IsProp(word.c_str())) continue;
        text = withoutBareWord(text.c_str(), word);  // a box's word typed too
        text += (text.empty() ? "" : " ") + word;
    }
    // A property word the options could not hold still travels with the job.
    if (setup->unkeptWord[0] && IsProp(setup->unkeptWord)) text += (text.empty() ? "" : " ") + std::string(setup->unkeptWord);
    if (int s = AddToOVString(out, text.c_str())) return s;
    const _Structure* main = molecule ? molecule->main : nullptr;
    bool first = true;
    for (int32_t i = 0; main && i < main->centreCount; ++i) {
        const _Center* atom = main->centres[i];
        if (atom->isotope == defaultIsotope(atom->atomicNumber)) continue;
        if (first && GetOVStringLen(*out) > 0)
            if (int s = AddToOVString(out, "\n")) return s;
        first = false;
        char item[40];
        std::snprintf(item, sizeof item, " WT=%d~%d", i + 1, atom->isotope);
        if (int s = AddToOVString(out, item)) return s;
    }
    return 0;
}

void PropertyFlagsIntoOptions(CalcSetup* setup) {
    const struct {
        uint32_t CalcSetup::*flags;
        uint32_t bit;
        const char* word;
    } unshown[] = {{&CalcSetup::propFlags, kPropElCharge, "ELCHARGE"},
                   {&CalcSetup::propFlags, kPropSolvent, kSolventModelWord},
                   {&CalcSetup::calcFlags, kCalcLogP, "LOGP"}};
    for (const auto& u : unshown)
        if ((setup->*u.flags & u.bit) && keepExtraKeyword(setup, u.word)) setup->*u.flags &= ~u.bit;
}

int readFEPropin(_Molecule* molecule, const char* text) {
    if (!text) return kNoText;
    if (!molecule) return -50;
    _Structure* main = molecule->main;
    for (int32_t i = 0; main && i < main->centreCount; ++i)
        main->centres[i]->isotope = defaultIsotope(main->centres[i]->atomicNumber);
    CalcSetup& setup = molecule->calc;
    setup.propFlags &= ~(kPropElCharge | kPropSolvent);
    setup.printFlags &= ~(kPrintMO | kPrintThermo | kPrintFreq | kPrintPop);
    setup.calcFlags &= ~kCalcLogP;
    for (const std::string& word : words(text, " \t\r\n")) {
        const char* w = word.c_str();
        if (strcasecmp(w, "ENDPROPIN") == 0) break;
        if (strcasecmp(w, "C") == 0) continue;
        if (strcasecmp(w, "ELCHARGE") == 0) setup.propFlags |= kPropElCharge;
        else if (strcasecmp(w, "POP") == 0 || strcasecmp(w, "MULPOP") == 0) setup.printFlags |= kPrintPop;
        else if (strcasecmp(w, "PRINTFREQ") == 0) setup.printFlags |= kPrintFreq;
        else if (strcasecmp(w, "PRINTMO") == 0) setup.printFlags |= kPrintMO;
        else if (strcasecmp(w, "THERMO") == 0) setup.printFlags |= kPrintThermo;
        // The flag stands for the solvent model the composer names; any
        // other solvent word keeps its value (and SOLVENT_RADIUS= its own
        // meaning) among the extra keywords.
        else if (strcasecmp(w, kSolventModelWord) == 0) setup.propFlags |= kPropSolvent;
        else if (strcasecmp(w, "LOGP") == 0) setup.calcFlags |= kCalcLogP;
        // As in a keywords line: the set-up's own switch.
        else if (strcasecmp(w, "NOSYMTRY") == 0) setup.useSymmetry = 0;
        // Every other word (PRINTLEV=, NOMOVE, a word with a value it does
        // not take) goes to the job, whose checks honour or refuse it.
        else if (!applyIsotope(main, word) && !keepExtraKeyword(&setup, word)) NoteUnkeptOptionWord(&setup, word);
    }
    return 0;
}

int MakeProparcInitKeywordsBuffer(OVString** target, const OVString* keywords) {
    if (!target) return -50;
    const std::vector<std::string> list = words(keywords ? keywords->buffer : nullptr, " ");
    if (list.empty()) return 0;
    int status = 0;
    for (const std::string& word : list) {
        // Quotes and backslashes are escaped as the archive's quoting reads them.
        std::string line = "     \"";
        for (char c : word) {
            if (c == '"' || c == '\\') line += '\\';
            line += c;
        }
        line += "\"\n";
        if ((status = AddToOVString(target, line.c_str()))) return status;
    }
    if ((status = AddToOVString(target, "END\n"))) return status;
    if ((status = AddToOVString(target, "PROP STRING MAC_PRO_MARKER = \"YES\"\n"))) return status;
    char header[64];
    const int n = std::snprintf(header, sizeof header, "PROP STRING INITIAL_KEYWORDS %d BEGIN\n",
                                static_cast<int>(list.size()));
    return AddCharsToBeginningOfOVString(target, header, n);
}
