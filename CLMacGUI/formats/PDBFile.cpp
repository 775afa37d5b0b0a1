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
#include <vector>

#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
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

void readPDBModel(PDBReadState* state, const Columns& line) {
    const long number = line.integer(10, line.length);
    if (!state->modelSeen) {
        state->modelSeen = true;
        NamePDBModel(state, state->current, number);
        return;
    }
    // Without a molecule for the model its atoms join the current one.
    _Molecule* molecule = CreateMoleculeForList(state->list, state->list->pools);
    if (!molecule) return;
    molecule->docType = state->current->docType;
    NamePDBModel(state, molecule, number);
    state->current = molecule;
    state->molecules.push_back(molecule);
    state->seqresCount = 0;
    state->atomsBySerial.clear();
    state->serialLines.clear();
    state->repeatedSerials.clear();
    state->alternateSerials.clear();
    state->residuesByKey.clear();
    // The same residues, chains and secondary structure for every model.
    for (const std::string& header : state->headerLines) readPDBHeader(state, Columns{header.c_str(), ContentLength(header.c_str())});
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

// A serial number field (columns from start, five wide): blank is 0, a
// whole number its value; false after refusing anything else.
bool readPDBSerial(PDBReadState* state, const Columns& line, int start, const char* what, long* serial) {
    const std::string field = line.field(start, 5);
    *serial = 0;
    if (ForeignBlankField(field.data(), field.data() + field.size())) return true;
    if (ForeignWholeInteger(field, serial)) return true;
    RefusePDBLine(state, ForeignFormat("the %s (columns %d-%d) is not a whole number", what, start + 1, start + 5));
    return false;
}

void readPDBAtom(PDBReadState* state, const Columns& line) {
    const char alternate = line.at(16);
    if (alternate != ' ' && alternate != 'A') {
        const long serial = line.integer(6, 5);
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
    const double x = xyz[0], y = xyz[1], z = xyz[2];
    _Center* atom = insertAtom(molecule, nullptr, PDBAtomElement(line), 0, 0, x, y, z);
    if (!atom) return;
    const int serial = int(line.integer(6, 5));
    atom->serial = serial;
    _resRec* residue = findPDBResidue(state, chainLabel, residueName, line.sequence(22, 4));
    // An atom without its residue is not kept half made.
    if (!residue || addSingleResidueCenter(residue, atom) != 0) {
        removeAtom(molecule, atom);
        return;
    }
    if (residue->centreCount == 1) state->sequences[molecule].filled.push_back(residue);
    if (serial > 0 && state->atomsBySerial.emplace(serial, atom).second) state->serialLines.emplace(serial, state->lineNumber);
    else if (serial > 0) state->repeatedSerials.emplace(serial, state->lineNumber);
    if (const int charge = PDBAtomCharge(line)) atom->formalCharge = CFraction(charge, 1);
    const std::string name = Trimmed(line.field(12, 4));
    if (!name.empty()) SetCenterShortLabel(atom, name.c_str());
    atom->residue = residue;
    RecordBackboneAtom(residue, atom, name);
}

_Center* findPDBAtom(PDBReadState* state, long serial) {
    if (serial <= 0) return nullptr;
    auto found = state->atomsBySerial.find(int(serial));
    return found == state->atomsBySerial.end() ? nullptr : found->second;
}

// The atom of a serial that a CONECT record names: null for a blank field
// and for an alternate location left out; null after refusing a serial
// that is no number, that two atom records carry, or that none holds.
_Center* findConectAtom(PDBReadState* state, const Columns& line, int start, const char* what) {
    long serial = 0;
    if (!readPDBSerial(state, line, start, what, &serial) || serial == 0) return nullptr;
    if (_Center* atom = serial > 0 ? findPDBAtom(state, serial) : nullptr) {
        const auto repeated = state->repeatedSerials.find(int(serial));
        if (repeated == state->repeatedSerials.end()) return atom;
        RefusePDBLine(state, ForeignFormat("the CONECT record names serial %ld, which the atoms of lines %d and %d "
                                           "both carry",
                                           serial, state->serialLines[int(serial)], repeated->second));
        return nullptr;
    }
    if (serial > 0 && state->alternateSerials.count(int(serial))) return nullptr;
    RefusePDBLine(state, ForeignFormat("the %s %ld (columns %d-%d) names no atom of the file", what, serial, start + 1,
                                       start + 5));
    return nullptr;
}

// A partner listed twice or three times in one record is bonded with that
// order (the writers of ligand files give double and triple bonds so).
void readPDBConect(PDBReadState* state, const Columns& line) {
    _Center* atom = findConectAtom(state, line, 6, "serial");
    if (!atom) return;
    std::vector<_Center*> partners;
    for (int k = 0; k < kConectPartners; ++k) {
        const int start = 11 + 5 * k;
        if (start >= line.length) break;
        _Center* partner = findConectAtom(state, line, start, "bonded serial");
        if (!state->refusal.empty()) return;
        if (!partner || partner == atom) continue;
        makePDBBond(state->current, atom, partner, k < kGuessedPartners ? ' ' : 'S');
        partners.push_back(partner);
    }
    for (_Center* partner : partners) {
        const long listed = std::count(partners.begin(), partners.end(), partner);
        _Link* link = listed > 1 ? GetLink(atom, partner) : nullptr;
        if (link) link->order = int(std::min(listed, 3L));
    }
}


// Why a file read to its end is refused, or nothing: a read that failed
// part way (the lines after it would be lost unseen).
std::string RefusalAtEnd(const PDBReadState& state, FILE* file) {
    if (!ferror(file)) return std::string();
    return "line " + std::to_string(state.lineNumber + 1) + ": the file could not be read.";
}

}  // namespace

// ================================================================ reading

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
        readPDBAtom(state, line);
    } else if (StartsWith(text, "CONECT")) {
        readPDBConect(state, line);
    } else if (StartsWith(text, "MODEL ")) {
        readPDBModel(state, line);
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
        while (state.refusal.empty() && gFGETS(text, sizeof text, file)) {
            if (++state.lineNumber == 1) {
                const size_t mark = ForeignByteOrderMark(text);
                memmove(text, text + mark, strlen(text + mark) + 1);
            }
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
    bool ok = fprintf(file, "HEADER\nREMARK OrvantaModel exported %s %s\n", date, clock) >= 0;
    for (int32_t i = 0; i < main->centreCount; ++i) main->centres[i]->serial = i + 1;
    std::vector<int> perElement(kAtomLUTRows + 1, 0);
    for (int32_t i = 0; ok && i < main->centreCount; ++i) {
        const _Center* atom = main->centres[i];
        std::string element = ForeignElementSymbol(atom->atomicNumber);
        for (char& c : element) c = char(toupper(static_cast<unsigned char>(c)));
        const int z = std::clamp(atom->atomicNumber, 0, kAtomLUTRows);
        ok = fprintf(file, "HETATM%5d %-4s UNK  0001    %8.3f%8.3f%8.3f  1.00  0.00          %2s%-2s\n", atom->serial,
                     PDBAtomName(element, ++perElement[size_t(z)]).c_str(), atom->x, atom->y, atom->z,
                     element.c_str(), PDBChargeColumns(atom).c_str()) >= 0;
    }
    for (int32_t i = 0; ok && i < main->centreCount; ++i) {
        const _Center* atom = main->centres[i];
        for (int32_t k = 0; ok && k < atom->linkCount; ++k) {
            const _Link* link = atom->links[k];
            const _Center* other = link->a == atom ? link->b : link->a;
            if (k % 4 == 0) ok = fprintf(file, k ? "\nCONECT%5d" : "CONECT%5d", atom->serial) >= 0;
            ok = ok && fprintf(file, "%5d", other ? other->serial : 0) >= 0;
        }
        if (ok && atom->linkCount > 0) ok = fputs("\n", file) >= 0;
    }
    ok = ok && fputs("END\n", file) >= 0;
    return ok ? 0 : -36;
}

int writePDB(_DocInfo* doc, CFStringRef name, const FSRef* folder) {
    _Molecule* molecule = doc ? static_cast<_Molecule*>(doc->data) : nullptr;
    if (!molecule || !molecule->main) return -50;
    std::string path;
    if (int status = ForeignTargetPath(folder, name, &path)) return status;
    return WriteForeignFile(path, 'pdb ', 'OvPr', [&](FILE* file) { return WritePDBText(file, molecule); });
}
