// PDB files: the reader of the records and the writer; see PDBFile.h.
#include "CLMacGUI/formats/PDBFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/formats/BondMatching.h"
#include "CLMacGUI/formats/ForeignLines.h"
#include "CLMacGUI/formats/ForeignText.h"
#include "CLMacGUI/formats/ForeignWrite.h"
#include "CLMacGUI/formats/PDBComplete.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/FileReadProgress.h"
#include "CLMacGUI/model/FreeLabel.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "kx/KXRuntime.h"
#include "platform/carbon/events/CarbonEvents.h"

namespace {

constexpr int kLineSize = 256;     // 254 characters, the line end and the NUL
constexpr int kConectPartners = 10;
constexpr int kGuessedPartners = 4;  // CONECT partners bonded by distance; later ones single

// ================================================================ columns

// Length of the line without its line end.
int ContentLength(const char* line) {
    int n = int(strlen(line));
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
    return n;
}

// A record line: its text and the length without the line end. Columns
// beyond the length read as blank.
struct Columns {
    const char* text;
    int length;
    char at(int column) const { return column < length ? text[column] : ' '; }
    // Columns [start, start + width), cut at the line's end.
    std::string field(int start, int width) const {
        if (start >= length) return std::string();
        return std::string(text + start, size_t(std::min(width, length - start)));
    }
    // The field padded with blanks to its width (names compared as read).
    std::string padded(int start, int width) const {
        std::string f = field(start, width);
        f.resize(size_t(width), ' ');
        return f;
    }
    long integer(int start, int width) const {
        std::string f = field(start, width);
        long value = strtol(f.c_str(), nullptr, 10);
        return std::clamp(value, long(INT_MIN / 2), long(INT_MAX / 2));
    }
    // A sequence number; -1 without digits.
    int sequence(int start, int width) const {
        int number = -1;
        std::string f = field(start, width);
        parsePDBNumber(f.c_str(), int(f.size()), &number);
        return number;
    }
};

std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

bool StartsWith(const char* line, const char* name) { return strncasecmp(line, name, strlen(name)) == 0; }

// Removes every stretch from a "<" to the next ">" inclusive (a file
// served as a web page); a "<" without its ">" stays.
void StripMarkup(char* line) {
    char* out = line;
    const char* in = line;
    while (*in) {
        if (*in == '<') {
            const char* close = strchr(in, '>');
            if (close) {
                in = close + 1;
                continue;
            }
        }
        *out++ = *in++;
    }
    *out = '\0';
}

// ================================================================ residues

std::string ResidueKey(char chain, const std::string& name, int number) {
    std::string key(1, chain);
    key += name;
    key += std::to_string(number);
    return key;
}

// A new residue of the chain with the name as read (stored without its
// blanks) and number; amino acids and nucleotides get their records, any
// other residue kind 6. Null when out of memory.
_resRec* NewPDBResidue(PDBReadState* state, _Chain* chain, const std::string& nameAsRead, int number) {
    _Molecule* molecule = state->current;
    const std::string name = Trimmed(nameAsRead);
    _resRec* residue = insertResidue(molecule, name.c_str());
    if (!residue) return nullptr;
    residue->chain = chain;
    residue->sequence = number;
    int code = PepNameToCode(name.c_str());
    if (code > 0) {
        insertPeptide(molecule, code, residue);
    } else if (NucLetterToCode(name.c_str()) > 0) {
        insertNucleotide(molecule, name.c_str(), residue);
    } else {
        residue->kind = kResidueDropped;  // 6: a residue of no biopolymer
    }
    state->residuesByKey.emplace(ResidueKey(chain->label[0], nameAsRead, number), residue);
    return residue;
}

_Chain* ChainOf(_Molecule* molecule, char label) {
    const char text[2] = {label, '\0'};
    return FindChainByLabel(molecule, text);
}

// The residue of an atom record: found by chain, name as read and number,
// else made (the chain's next number then follows it).
_resRec* findPDBResidue(PDBReadState* state, char chainLabel, const std::string& nameAsRead, int number) {
    auto found = state->residuesByKey.find(ResidueKey(chainLabel, nameAsRead, number));
    if (found != state->residuesByKey.end()) return found->second;
    _Chain* chain = ChainOf(state->current, chainLabel);
    if (!chain) return nullptr;
    _resRec* residue = NewPDBResidue(state, chain, nameAsRead, number);
    if (!residue) return nullptr;
    chain->nextSequence = number + 1;
    if (!chain->head) chain->head = residue;
    return residue;
}

// ================================================================ header records

void readPDBDbref(PDBReadState* state, const Columns& line) {
    _Chain* chain = ChainOf(state->current, line.at(12));
    int start = line.sequence(14, 4);
    if (chain && start >= 0) chain->nextSequence = start;
}

void readPDBSeqres(PDBReadState* state, const Columns& line) {
    const long serial = line.integer(8, 2);
    const long count = line.integer(13, 4);
    if (serial == 1) state->seqresCount = 0;
    _Chain* chain = ChainOf(state->current, line.at(11));
    if (!chain) return;
    for (int slot = 0; slot < 13 && state->seqresCount < count; ++slot) {
        const std::string name = line.padded(19 + 4 * slot, 3);
        if (Trimmed(name).empty()) break;  // a blank slot names no residue
        ++state->seqresCount;
        _resRec* residue = NewPDBResidue(state, chain, name, chain->nextSequence);
        if (!residue) return;
        state->sequences[state->current].seqres.push_back(residue);
        ++chain->nextSequence;
        if (!chain->head) chain->head = residue;
    }
}

void readPDBHet(PDBReadState* state, const Columns& line) {
    const std::string name = line.padded(7, 3);
    int number = line.sequence(13, 4);
    if (number < 0) number = 1;
    _Chain* chain = ChainOf(state->current, line.at(12));
    if (!chain) return;
    _resRec* residue = NewPDBResidue(state, chain, name, number);
    if (!residue) return;
    chain->nextSequence = number;
    if (!chain->head) chain->head = residue;
    if (residue->kind == kResidueDropped) state->hetero.push_back(residue);
}

// HELIX, SHEET and TURN: the residues of the chain between two numbers get
// the mark.
void markPDBSecondary(PDBReadState* state, const Columns& line, int chainColumn, int firstColumn, int lastColumn,
                      int mark) {
    const char label[2] = {line.at(chainColumn), '\0'};
    _Chain* chain = FindChainByLabelNoCreate(state->current, label);
    if (!chain) return;
    int first = line.sequence(firstColumn, 4), last = line.sequence(lastColumn, 4);
    if (first < 0) first = 1;
    if (last < 0) last = 1;
    _Molecule* molecule = state->current;
    for (int32_t i = 0; i < molecule->residueCount; ++i) {
        _resRec* residue = molecule->residues[i];
        if (residue->chain == chain && residue->sequence >= first && residue->sequence <= last)
            residue->secondary = mark;
    }
}

void markPDBHelix(PDBReadState* state, const Columns& line) { markPDBSecondary(state, line, 19, 21, 33, 1); }
void markPDBSheet(PDBReadState* state, const Columns& line) { markPDBSecondary(state, line, 21, 22, 33, 2); }
void markPDBTurn(PDBReadState* state, const Columns& line) { markPDBSecondary(state, line, 19, 20, 31, 3); }

// The six header records; false for any other line.
bool readPDBHeader(PDBReadState* state, const Columns& line) {
    const char* text = line.text;
    if (StartsWith(text, "DBREF ")) readPDBDbref(state, line);
    else if (StartsWith(text, "SEQRES")) readPDBSeqres(state, line);
    else if (StartsWith(text, "HELIX ")) markPDBHelix(state, line);
    else if (StartsWith(text, "SHEET ")) markPDBSheet(state, line);
    else if (StartsWith(text, "TURN  ")) markPDBTurn(state, line);
    else if (StartsWith(text, "HET   ")) readPDBHet(state, line);
    else return false;
    return true;
}

// ================================================================ models

// "<file>.<number>", or the next free label with the file name as prefix
// when that is taken.
void NamePDBModel(PDBReadState* state, _Molecule* molecule, long number) {
    std::string wanted = ForeignFormat("%s.%ld", state->fileName.c_str(), number);
    if (ListNameIsTaken(state->list, wanted.c_str())) {
        char* label = LabelGetNextFreeString(&state->list->labels, state->fileName.c_str());
        wanted = label ? label : "";
        free(label);
    }
    if (!wanted.empty() && MoleculeSetName(molecule, state->list, wanted.c_str()) == 0) return;
    char* label = LabelGetNextFreeString(&state->list->labels, "M");
    if (label) MoleculeSetName(molecule, state->list, label);
    free(label);
}

// The records from here on go into a new molecule of the list, the
// model numbered number.
void StartPDBMolecule(PDBReadState* state, long number) {
    state->ended = false;
    // Without a molecule for the model its atoms join the current one.
    _Molecule* molecule = CreateMoleculeForList(state->list, state->list->pools);
    if (!molecule) return;
    molecule->docType = state->current->docType;
    NamePDBModel(state, molecule, number);
    state->current = molecule;
    state->molecules.push_back(molecule);
    state->seqresCount = 0;
    state->atomsBySerial.clear();
    state->repeatedSerials.clear();
    state->alternateSerials.clear();
    state->residuesByKey.clear();
    // The same residues, chains and secondary structure for every model.
    for (const std::string& header : state->headerLines) readPDBHeader(state, Columns{header.c_str(), ContentLength(header.c_str())});
}

// A MODEL record: the first names the molecule that holds no atoms yet;
// every other one, or one after atoms of no model (the molecules Open
// Babel writes one after another), starts a new molecule.
void readPDBModel(PDBReadState* state, const Columns& line) {
    const long number = line.integer(10, line.length);
    const bool empty = state->current->main->centreCount == 0;
    if (!state->modelSeen && empty) {
        state->modelSeen = true;
        state->ended = false;
        NamePDBModel(state, state->current, number);
        return;
    }
    state->modelSeen = true;
    StartPDBMolecule(state, number);
}

// ================================================================ atoms

// Element from columns 76-77, else from the atom name's columns 12-13.
int PDBAtomElement(const Columns& line) {
    int z = 0;
    if (line.length > 77 && line.text[77] != ' ') {
        char symbol[3] = {0, 0, 0};
        int k = 0;
        if (line.text[76] != ' ') symbol[k++] = line.text[76];
        symbol[k] = line.text[77];
        if (static_cast<unsigned char>(symbol[0]) > 64) z = CenterElementToAtomicNumber(symbol);
    }
    if (z) return z;
    const char first = line.at(12), second = line.at(13);
    if (first == 'H' || (first >= '1' && first <= '9' && second == 'H')) return 1;
    char symbol[3] = {0, 0, 0};
    int k = 0;
    if (first != ' ') symbol[k++] = first;
    symbol[k] = second;
    for (int i = 0; i < 2; ++i)
        if (!isalpha(static_cast<unsigned char>(symbol[i]))) symbol[i] = '\0';
    return symbol[0] ? CenterElementToAtomicNumber(symbol) : 0;
}

// Columns 78-79: a whole formal charge written "2+" or "1-" (also "+2",
// "-1"); 0 for blank or anything else.
int PDBAtomCharge(const Columns& line) {
    const char a = line.at(78), b = line.at(79);
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (digit(a) && (b == '+' || b == '-')) return b == '+' ? a - '0' : '0' - a;
    if (digit(b) && (a == '+' || a == '-')) return a == '+' ? b - '0' : '0' - b;
    return 0;
}

// The backbone atoms that identify a peptide or a nucleotide.
void RecordBackboneAtom(_resRec* residue, _Center* atom, const std::string& name) {
    if (residue->kind == kResiduePeptide && residue->record) {
        auto* peptide = static_cast<_pepRec*>(residue->record);
        if (name == "CA") peptide->ca = atom;
        else if (name == "N") peptide->n = atom;
        else if (name == "O") peptide->o = atom;
        else if (name == "C") peptide->c = atom;
    } else if (residue->kind == kResidueNucleotide && residue->record) {
        auto* nucleotide = static_cast<_NucleotideRec*>(residue->record);
        if (name == "P") nucleotide->phosphorus = atom;
        else if (name == "O1P") nucleotide->o1p = atom;
        else if (name == "O2P") nucleotide->o2p = atom;
        else if (name == "O3*") nucleotide->o3 = atom;
        else if (name == "O5*") nucleotide->o5 = atom;
    }
}

// The coordinates of an atom record (columns 31-38, 39-46, 47-54), each a
// whole number; null, or why the record is damaged.
const char* readPDBCoordinates(const Columns& line, double xyz[3]) {
    static const char* const kCut[3] = {"the line ends inside its x coordinate (columns 31-38)",
                                        "the line ends inside its y coordinate (columns 39-46)",
                                        "the line ends inside its z coordinate (columns 47-54)"};
    static const char* const kDamaged[3] = {"the x coordinate (columns 31-38) is not a number",
                                            "the y coordinate (columns 39-46) is not a number",
                                            "the z coordinate (columns 47-54) is not a number"};
    for (int i = 0; i < 3; ++i) {
        const int start = 30 + 8 * i;
        if (line.length < start + 8) return kCut[i];
        if (!ForeignWholeReal(line.text + start, line.text + start + 8, &xyz[i])) return kDamaged[i];
    }
    if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2]))
        return "a coordinate is not a finite number";
    return nullptr;
}

// Why a line is refused ("line N: what."), kept as the read's refusal.
void RefusePDBLine(PDBReadState* state, const std::string& what) {
    state->refusal = "line " + std::to_string(state->lineNumber) + ": " + what + ".";
}

// A run of digits from column start on: its end (start when none).
int DigitsEnd(const Columns& line, int start) {
    int end = start;
    while (end < line.length && isdigit(static_cast<unsigned char>(line.text[end]))) ++end;
    return end;
}

// Whether the three coordinate fields from column start on are numbers
// (blanks around them allowed).
bool CoordinatesAt(const Columns& line, int start) {
    for (int i = 0; i < 3; ++i) {
        double value;
        if (!ForeignWholeReal(line.field(start + 8 * i, 8), &value)) return false;
    }
    return true;
}

// An atom record with the serial (columns 6-10) taken out and its columns
// where the format puts them. A decimal serial that outgrew its five
// columns ("HETATM100000", as "%5d" writes serials from 100,000 on) moved
// the rest of the record right by its extra digits; a residue number that
// outgrew its four (22-25, running into 26) moved the coordinates on,
// which is believed only where they are then found.
struct PDBAtomRecord {
    std::string text;  // the record, columns as the format has them
    long serial = 0;   // 0 for none
    Columns columns() const { return Columns{text.c_str(), ContentLength(text.c_str())}; }
};

PDBAtomRecord ReadPDBAtomRecord(const Columns& line) {
    PDBAtomRecord record;
    const int digitsEnd = DigitsEnd(line, 6);
    const int serialEnd = digitsEnd > 11 ? digitsEnd : 11;
    if (digitsEnd > 11)
        record.serial = std::min(strtol(line.field(6, serialEnd - 6).c_str(), nullptr, 10), long(INT_MAX / 2));
    else if (!ReadPDBHybrid36(line.field(6, 5).c_str(), &record.serial))
        record.serial = line.integer(6, 5);
    record.text.assign(line.text, size_t(std::min(line.length, 11)));
    if (serialEnd < line.length) record.text.append(line.text + serialEnd, size_t(line.length - serialEnd));
    const Columns shifted = record.columns();
    if (isdigit(static_cast<unsigned char>(shifted.at(25))) && isdigit(static_cast<unsigned char>(shifted.at(26)))) {
        const int overflow = DigitsEnd(shifted, 26) - 26;
        if (!CoordinatesAt(shifted, 30) && CoordinatesAt(shifted, 30 + overflow)) record.text.erase(26, size_t(overflow));
    }
    return record;
}

void readPDBAtom(PDBReadState* state, const Columns& written) {
    // The record's fields are columns: a tab would move them.
    if (const char* tab = static_cast<const char*>(memchr(written.text, '\t', size_t(written.length)))) {
        RefusePDBLine(state, ForeignFormat("column %d holds a tab; the fields of an atom record are fixed columns",
                                           int(tab - written.text) + 1));
        return;
    }
    const PDBAtomRecord record = ReadPDBAtomRecord(written);
    const Columns line = record.columns();
    const char alternate = line.at(16);
    if (alternate != ' ' && alternate != 'A') {
        const long serial = record.serial;
        if (serial > 0) state->alternateSerials.insert(int(serial));
        if (!state->alternateWarned) {
            state->alternateWarned = true;
            OVModelAlert(kAlertNoteAlert, "PDB Alternate locations are not supported.", nullptr, nullptr, nullptr,
                         nullptr, 8);
        }
        return;
    }
    const std::string residueName = line.padded(17, 3);
    char chainLabel = line.at(21);
    if (residueName == "HOH" && chainLabel == ' ') chainLabel = '~';
    _Molecule* molecule = state->current;
    double xyz[3];
    if (const char* damage = readPDBCoordinates(line, xyz)) {
        RefusePDBLine(state, damage);
        return;
    }
    const std::string occupancy = line.field(54, 6);
    double value;
    if (!ForeignBlankField(occupancy.data(), occupancy.data() + occupancy.size()) &&
        !ForeignWholeReal(occupancy, &value)) {
        RefusePDBLine(state, "the occupancy (columns 55-60) is not a number");
        return;
    }
    const std::string name = Trimmed(line.field(12, 4));
    if (name.empty() && Trimmed(line.field(76, 2)).empty()) {
        RefusePDBLine(state, "the atom name (columns 13-16) and the element (columns 77-78) are blank");
        return;
    }
    const double x = xyz[0], y = xyz[1], z = xyz[2];
    _Center* atom = insertAtom(molecule, nullptr, PDBAtomElement(line), 0, 0, x, y, z);
    if (!atom) return;
    const int serial = int(std::clamp(record.serial, long(INT_MIN / 2), long(INT_MAX / 2)));
    atom->serial = serial;
    _resRec* residue = findPDBResidue(state, chainLabel, residueName, line.sequence(22, 4));
    // An atom without its residue is not kept half made.
    if (!residue || addSingleResidueCenter(residue, atom) != 0) {
        removeAtom(molecule, atom);
        return;
    }
    if (residue->centreCount == 1) state->sequences[molecule].filled.push_back(residue);
    if (serial > 0 && !state->atomsBySerial.emplace(serial, atom).second) state->repeatedSerials.insert(serial);
    if (const int charge = PDBAtomCharge(line)) atom->formalCharge = CFraction(charge, 1);
    if (!name.empty()) SetCenterShortLabel(atom, name.c_str());
    atom->residue = residue;
    RecordBackboneAtom(residue, atom, name);
}

_Center* findPDBAtom(PDBReadState* state, long serial) {
    if (serial <= 0) return nullptr;
    auto found = state->atomsBySerial.find(int(serial));
    return found == state->atomsBySerial.end() ? nullptr : found->second;
}

// What a CONECT serial names: one atom; nothing (a blank field, 0, an
// alternate location left out); or no atom it can be matched to (no atom
// record holds it, or several do).
struct ConectMatch {
    _Center* atom = nullptr;
    bool unmatched = false;
};

ConectMatch MatchConectSerial(PDBReadState* state, long serial) {
    if (serial == 0 || (serial > 0 && serial <= INT_MAX && state->alternateSerials.count(int(serial)))) return {};
    _Center* atom = serial > 0 && serial <= INT_MAX ? findPDBAtom(state, serial) : nullptr;
    if (!atom || state->repeatedSerials.count(int(serial))) return {nullptr, true};
    return {atom, false};
}

// Whether a serial names an atom record (one or several) or a left-out
// alternate location.
bool KnownSerial(const PDBReadState* state, long serial) {
    return serial > 0 && serial <= INT_MAX &&
           (state->atomsBySerial.count(int(serial)) || state->alternateSerials.count(int(serial)));
}

// The serials of a record whose numbers ran together: every reading of
// text (from column 6, trailing blanks dropped) as five-column fields
// (blanks and a decimal number without leading zeros, or hybrid-36) and
// runs of six to nine digits without a leading zero, as "%5d" writes
// serials from 100,000 on. At most `limit` readings.
void SplitConectNumbers(const std::string& text, size_t at, std::vector<long>* fields,
                        std::vector<std::vector<long>>* readings, size_t limit) {
    if (readings->size() >= limit) return;
    if (at == text.size()) {
        readings->push_back(*fields);
        return;
    }
    if (at + 5 <= text.size()) {
        const std::string field = text.substr(at, 5);
        const size_t digits = field.find_first_not_of(' ');
        long value = 0;
        const bool decimal = digits != std::string::npos &&
                             field.find_first_not_of("0123456789", digits) == std::string::npos &&
                             (field[digits] != '0' || digits == 4);
        if (decimal) value = strtol(field.c_str(), nullptr, 10);
        if (decimal || ReadPDBHybrid36(field.c_str(), &value)) {
            fields->push_back(value);
            SplitConectNumbers(text, at + 5, fields, readings, limit);
            fields->pop_back();
        }
    }
    if (text[at] < '1' || text[at] > '9') return;
    for (size_t width = 6; width <= 9 && at + width <= text.size() && isdigit(static_cast<unsigned char>(text[at + width - 1]));
         ++width) {
        fields->push_back(strtol(text.substr(at, width).c_str(), nullptr, 10));
        SplitConectNumbers(text, at + width, fields, readings, limit);
        fields->pop_back();
    }
}

// The serials of a CONECT record (the atom's first), or false after
// refusing a field that is no number. Five columns a field (blank is 0),
// decimal or hybrid-36; where six digits stand together the record may
// hold decimal serials that outgrew their columns, and it is read as the
// one reading of SplitConectNumbers whose serials all name atoms, else as
// its one reading at all; with several, none (*ambiguous).
bool readConectSerials(PDBReadState* state, const Columns& line, std::vector<long>* serials, bool* ambiguous) {
    serials->clear();
    *ambiguous = false;
    std::string text = line.field(6, line.length);
    text.erase(text.find_last_not_of(" \t") + 1);
    bool runTogether = false;
    for (size_t i = 0, run = 0; i < text.size() && !runTogether; ++i) {
        run = isdigit(static_cast<unsigned char>(text[i])) ? run + 1 : 0;
        runTogether = run >= 6;
    }
    if (runTogether) {
        std::vector<long> fields;
        std::vector<std::vector<long>> readings;
        SplitConectNumbers(text, 0, &fields, &readings, 16);
        const std::vector<long>* named = nullptr;
        int namedCount = 0;
        for (const std::vector<long>& reading : readings) {
            bool all = true;
            for (long serial : reading) all = all && (serial == 0 || KnownSerial(state, serial));
            if (all) named = &reading, ++namedCount;
        }
        if (namedCount == 1) *serials = *named;
        else if (namedCount == 0 && readings.size() == 1) *serials = readings.front();
        else *ambiguous = !readings.empty();
        if (!readings.empty()) return true;
    }
    for (int k = 0; k <= kConectPartners; ++k) {
        const int start = 6 + 5 * k;
        if (start >= line.length) break;
        const std::string field = line.field(start, 5);
        long serial = 0;
        if (!ForeignBlankField(field.data(), field.data() + field.size()) && !ForeignWholeInteger(field, &serial) &&
            !ReadPDBHybrid36(field.c_str(), &serial)) {
            RefusePDBLine(state, ForeignFormat("the %s (columns %d-%d) is not a whole number",
                                               k == 0 ? "serial" : "bonded serial", start + 1, start + 5));
            return false;
        }
        serials->push_back(serial);
    }
    return true;
}

// How often the run of CONECT records from index first (a record and the
// records of the same atom that continue it) lists partner.
long CountInConectRun(const PDBReadState& state, size_t first, const _Center* partner) {
    long count = 0;
    for (size_t j = first; j < state.conects.size() && state.conects[j].first == first; ++j)
        count += std::count(state.conects[j].partners.begin(), state.conects[j].partners.end(), partner);
    return count;
}

// A CONECT record: its atom's partners, kept for BondPDBConects. A record
// of the same atom right after a full one (four partners) continues it:
// writers go on to a second record for an atom of more than four bond
// entries, and a double bond may be listed across the two.
void readPDBConect(PDBReadState* state, const Columns& line) {
    const bool afterFull = state->conectFull && state->conectLine == state->lineNumber - 1;
    state->conectFull = false;
    state->conectLine = state->lineNumber;
    std::vector<long> serials;
    bool ambiguous = false;
    if (!readConectSerials(state, line, &serials, &ambiguous)) return;
    if (ambiguous) {
        ++state->conectUnmatched;
        return;
    }
    if (serials.empty()) return;
    const ConectMatch atom = MatchConectSerial(state, serials[0]);
    bool unmatched = atom.unmatched;
    const bool continues = afterFull && !state->conects.empty() && state->conects.back().atom == atom.atom &&
                           state->conects.back().molecule == state->current;
    const size_t first = continues ? state->conects.back().first : state->conects.size();
    PDBReadState::Conect record{state->current, atom.atom, {}, first};
    int written = 0;
    for (size_t k = 1; k < serials.size() && k <= size_t(kConectPartners); ++k) {
        const ConectMatch partner = MatchConectSerial(state, serials[k]);
        unmatched = unmatched || partner.unmatched;
        written += serials[k] != 0;
        record.partners.push_back(partner.atom == atom.atom ? nullptr : partner.atom);
    }
    state->conectUnmatched += unmatched;
    state->conectFull = written == kGuessedPartners;
    if (!record.atom) return;
    state->conects.push_back(std::move(record));
    for (const _Center* partner : state->conects.back().partners)
        if (partner && CountInConectRun(*state, first, partner) > 1) state->conectOrders = true;
}

// The bonds of the CONECT records, once the whole file is read. Where some
// record lists a partner more than once the file states its orders: a bond
// takes the count of its partner within one record and the records that
// continue it (the most any gives; a writer may list the bond from one atom
// or from both), once being single. Otherwise the first four partners of a
// record are bonded by distance and the others single, and their orders are
// settled from the valences when the molecule is completed.
void BondPDBConects(PDBReadState* state) {
    for (const PDBReadState::Conect& record : state->conects) {
        for (size_t k = 0; k < record.partners.size(); ++k) {
            _Center* partner = record.partners[k];
            if (!partner) continue;
            if (!state->conectOrders) {
                makePDBBond(record.molecule, record.atom, partner, k < size_t(kGuessedPartners) ? ' ' : 'S');
                if (const _Link* link = GetLink(record.atom, partner)) state->guessedLinks.insert(link);
                continue;
            }
            const int order = int(std::min<long>(CountInConectRun(*state, record.first, partner), 4));
            if (_Link* link = GetLink(record.atom, partner)) link->order = std::max(link->order, order);
            else makePDBBond(record.molecule, record.atom, partner, char('0' + order));
        }
    }
}

// One note for the CONECT records whose serials matched no atom.
void AlertUnmatchedConects(const PDBReadState& state) {
    if (state.conectUnmatched == 0) return;
    const std::string message = ForeignFormat("Some bonds of \"%s\" were left out.", state.fileName.c_str());
    const std::string explanation =
        ForeignFormat("%s of the file %s serial numbers that no atom or more than one atom carries; the bonds "
                      "to those serials were left out.",
                      ForeignCount(state.conectUnmatched, "CONECT record").c_str(),
                      state.conectUnmatched == 1 ? "names" : "name");
    OVModelAlert(kAlertNoteAlert, message.c_str(), explanation.c_str(), nullptr, nullptr, nullptr, 8);
}

// Why a file read to its end is refused, or nothing: a read that failed
// part way (the lines after it would be lost unseen).
std::string RefusalAtEnd(const PDBReadState& state, FILE* file) {
    if (!ferror(file)) return std::string();
    return "line " + std::to_string(state.lineNumber + 1) + ": the file could not be read.";
}

}  // namespace

// ================================================================ reading

namespace {
constexpr long kHybrid36Block = 26L * 36 * 36 * 36 * 36;  // numbers of one letter case: "A0000".."ZZZZZ"
constexpr long kHybrid36First = 10L * 36 * 36 * 36 * 36;  // the base-36 value of "A0000"
}  // namespace

std::string PDBSerialText(long serial) {
    if (serial < 0 || serial > kPDBLastSerial) return std::string();
    if (serial < 100000) return ForeignFormat("%5ld", serial);
    long n = serial - 100000;
    const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (n >= kHybrid36Block) {
        n -= kHybrid36Block;
        digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    }
    n += kHybrid36First;
    std::string text(5, '0');
    for (int i = 4; i >= 0; --i, n /= 36) text[size_t(i)] = digits[n % 36];
    return text;
}

bool ReadPDBHybrid36(const char* field, long* value) {
    if (!field || strlen(field) < 5) return false;
    const bool upper = isupper(static_cast<unsigned char>(field[0])) != 0;
    if (!upper && !islower(static_cast<unsigned char>(field[0]))) return false;
    long n = 0;
    for (int i = 0; i < 5; ++i) {
        const unsigned char c = static_cast<unsigned char>(field[i]);
        int digit;
        if (isdigit(c)) digit = c - '0';
        else if (upper && isupper(c)) digit = c - 'A' + 10;
        else if (!upper && islower(c)) digit = c - 'a' + 10;
        else return false;
        n = n * 36 + digit;
    }
    *value = n - kHybrid36First + 100000 + (upper ? 0 : kHybrid36Block);
    return true;
}

bool parsePDBNumber(const char* field, int width, int* number) {
    *number = -1;
    int i = 0;
    while (i < width && field[i] == ' ') ++i;
    bool found = false;
    long value = 0;
    for (; i < width && isdigit(static_cast<unsigned char>(field[i])); ++i) {
        if (value < INT_MAX / 10) value = value * 10 + (field[i] - '0');
        found = true;
    }
    if (found) *number = int(value);
    return found;
}

void makePDBBond(_Molecule* molecule, _Center* a, _Center* b, char type) {
    if (!molecule || !a || !b || a == b) return;
    int order;
    switch (type) {
    case ' ':
    case '*':
    case '?': {
        const double pa[3] = {a->x, a->y, a->z}, pb[3] = {b->x, b->y, b->z};
        order = bondTypeGuess(a->atomicNumber, pa, b->atomicNumber, pb, 2);
        break;
    }
    case '1':
    case 'H':
    case 'S': order = 1; break;
    case '2': order = 2; break;
    case '3': order = 3; break;
    case '4': order = 4; break;
    case '5':
    case 'A': order = 5; break;
    default: return;
    }
    if (isBonded(a, b)) return;
    insertLink(molecule, a, b, order == 0 ? 1 : order);
}

void readPDBLine(PDBReadState* state, char* text) {
    StripMarkup(text);
    const Columns line{text, ContentLength(text)};
    if (readPDBHeader(state, line)) {
        state->headerLines.emplace_back(text);
    } else if (StartsWith(text, "ATOM") || StartsWith(text, "HETATM")) {
        // Atoms after an END or ENDMDL record without a MODEL record of
        // their own: the next molecule of the file.
        if (state->ended) StartPDBMolecule(state, long(state->molecules.size()) + 1);
        readPDBAtom(state, line);
    } else if (StartsWith(text, "CONECT")) {
        readPDBConect(state, line);
    } else if (StartsWith(text, "MODEL ")) {
        readPDBModel(state, line);
    } else if (StartsWith(text, "ENDMDL") || (StartsWith(text, "END") && line.length <= 3) ||
               StartsWith(text, "END ")) {
        state->ended = state->current->main->centreCount > 0;
    }
}

int readPDBFull(_Molecule* molecule, FILE* file, std::string* why) {
    _MoleculeList* list = molecule && molecule->view ? molecule->view->list : nullptr;
    if (!list || !file) return -50;
    PDBReadState state;
    state.fileName = molecule->name ? molecule->name : "PDB";
    state.list = list;
    state.current = molecule;
    state.molecules.push_back(molecule);
    char text[kLineSize];
    {
        // At atom and model records; the clock is read every 256 of them.
        const long here = ftell(file);
        fseek(file, 0, SEEK_END);
        FileReadProgress progress("PDB File", ftell(file));
        fseek(file, here, SEEK_SET);
        long records = 0;
        // Lines are read whole: the characters past the 254 kept are
        // dropped, never read as a record of their own.
        ForeignLines lines(file, kLineSize - 1);
        while (state.refusal.empty()) {
            const char* line = lines.next();
            if (!line) break;
            state.lineNumber = lines.number();
            snprintf(text, sizeof text, "%s", line);
            const bool atom = StartsWith(text, "ATOM") || StartsWith(text, "HETATM");
            const bool model = !atom && StartsWith(text, "MODEL ");
            readPDBLine(&state, text);
            if (model || (atom && (++records & 255) == 0))
                progress.Step("Reading", model && state.current->name ? state.current->name : nullptr, gFTELL(file));
        }
    }
    state.headerLines.clear();
    if (state.refusal.empty()) state.refusal = RefusalAtEnd(state, file);
    if (!state.refusal.empty()) {
        // Damaged data: nothing of the file is kept.
        for (size_t i = state.molecules.size(); i-- > 1;) DeleteListMolecule(state.molecules[i], list, 1);
        DiscardAtomsFrom(molecule, 0);
        if (why) *why = state.refusal;
        return -39;
    }
    BondPDBConects(&state);
    AlertUnmatchedConects(state);
    CompletePDBMolecules(&state);
    for (_Molecule* m : state.molecules) SetChargeFromFormalCharges(m);
    return 0;
}

// ================================================================ writing

namespace {

// The atom-name field (columns 12-15) of the element's nth atom: a one-letter
// symbol in column 13 as the convention has it (" C12", "C123" past 99), a
// two-letter one from column 12 ("CL12"), the symbol alone when the number
// does not fit.
std::string PDBAtomName(const std::string& element, int nth) {
    const std::string number = std::to_string(nth);
    if (element.size() == 1 && number.size() <= 2) return " " + element + number;
    if (element.size() + number.size() <= 4) return element + number;
    return element.size() == 1 ? " " + element : element;
}

// Columns 78-79: a whole formal charge as "2+" or "1-", else blank.
std::string PDBChargeColumns(const _Center* atom) {
    if (!CenterHasFormalCharge(atom) || atom->formalCharge.denominator != 1) return "";
    const int charge = atom->formalCharge.numerator;
    if (charge == 0 || charge < -9 || charge > 9) return "";
    return std::to_string(std::abs(charge)) + (charge > 0 ? "+" : "-");
}

}  // namespace

int WritePDBText(FILE* file, _Molecule* molecule) {
    _Structure* main = molecule->main;
    char date[64] = "", clock[32] = "";
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local)) {
        strftime(date, sizeof date, "%A, %B %-d, %Y", &local);
        strftime(clock, sizeof clock, "%-I:%M:%S %p", &local);
    }
    // Past the last serial five columns hold, nothing is written.
    if (main->centreCount > kPDBLastSerial) return -50;
    bool ok = fprintf(file, "HEADER\nREMARK OrvantaModel exported %s %s\n", date, clock) >= 0;
    for (int32_t i = 0; i < main->centreCount; ++i) main->centres[i]->serial = i + 1;
    std::vector<int> perElement(kAtomLUTRows + 1, 0);
    for (int32_t i = 0; ok && i < main->centreCount; ++i) {
        const _Center* atom = main->centres[i];
        std::string element = ForeignElementSymbol(atom->atomicNumber);
        for (char& c : element) c = char(toupper(static_cast<unsigned char>(c)));
        const int z = std::clamp(atom->atomicNumber, 0, kAtomLUTRows);
        ok = fprintf(file, "HETATM%5s %-4s UNK  0001    %8.3f%8.3f%8.3f  1.00  0.00          %2s%-2s\n",
                     PDBSerialText(atom->serial).c_str(), PDBAtomName(element, ++perElement[size_t(z)]).c_str(),
                     atom->x, atom->y, atom->z, element.c_str(), PDBChargeColumns(atom).c_str()) >= 0;
    }
    // Each bond from both of its atoms, its partner named once per order
    // (aromatic bonds in a Kekule form), four partners a record.
    const std::vector<int> orders = KekuleOrders(main);
    std::unordered_map<const _Link*, int> orderOf;
    for (int32_t k = 0; k < main->linkCount; ++k) orderOf[main->links[k]] = orders[size_t(k)];
    for (int32_t i = 0; ok && i < main->centreCount; ++i) {
        const _Center* atom = main->centres[i];
        std::vector<const _Center*> partners;
        for (int32_t k = 0; k < atom->linkCount; ++k) {
            const _Link* link = atom->links[k];
            const _Center* other = link->a == atom ? link->b : link->a;
            const int order = orderOf[link];
            partners.insert(partners.end(), size_t(order >= 2 && order <= 4 ? order : 1), other);
        }
        for (size_t k = 0; ok && k < partners.size(); ++k) {
            if (k % 4 == 0) ok = fprintf(file, k ? "\nCONECT%5s" : "CONECT%5s", PDBSerialText(atom->serial).c_str()) >= 0;
            ok = ok && fprintf(file, "%5s", PDBSerialText(partners[k] ? partners[k]->serial : 0).c_str()) >= 0;
        }
        if (ok && !partners.empty()) ok = fputs("\n", file) >= 0;
    }
    ok = ok && fputs("END\n", file) >= 0;
    return ok ? 0 : -36;
}

int writePDB(_DocInfo* doc, CFStringRef name, const FSRef* folder) {
    _Molecule* molecule = doc ? static_cast<_Molecule*>(doc->data) : nullptr;
    if (!molecule || !molecule->main) return -50;
    if (molecule->main->centreCount > kPDBLastSerial) {
        const std::string why = ForeignFormat("A PDB file numbers at most %ld atoms; this structure has %d.",
                                              kPDBLastSerial, molecule->main->centreCount);
        OVModelAlert(kAlertNoteAlert, "The structure cannot be written as a PDB file.", why.c_str(), nullptr, nullptr,
                     nullptr, 8);
        return -50;
    }
    std::string path;
    if (int status = ForeignTargetPath(folder, name, &path)) return status;
    return WriteForeignFile(path, 'pdb ', 'OvPr', [&](FILE* file) { return WritePDBText(file, molecule); });
}
