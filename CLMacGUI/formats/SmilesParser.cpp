// The SMILES parser of CSmilesReader: text to centres and links, with the
// error codes and positions listed in SmilesReader.h.
//
// Grammar (one character of look-ahead):
//   chain   := atom ring* suffix
//   suffix  := <end> | ')' | branch suffix | '.' chain | ';' chain | bond? chain
//   branch  := '(' ( branch suffix | bond? chain ) ')'
//   atom    := organic ligand? | '[' mass? symbol chiral? hcount? charge? class? ']' ligand?
//   class   := ':' digit+
//   ring    := bond? ( digit | '%' digit digit )
//   ligand  := '{' number ( ',' number )* '}'
// A chain continues atom after atom in a loop, so a long chain does not
// deepen the stack; only branches nest, up to kMaxBranchDepth.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "CLMacGUI/formats/SmilesReader.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

// Bond characters and their codes (10 and 11 are single bonds that carry
// the character as a cis/trans mark).
const char kBondChars[] = "~-=#!:\\/";
const int kBondCodes[] = {0, 1, 2, 3, 4, 5, 10, 11};
constexpr int kUntyped = 7;

// Symbols written without brackets in 3-character cells, and their atomic
// numbers: the organic subset and the wildcard '*'.
const char kOrganicCells[] = " B  C  N  O  F  P  S  CL BR I  * ";
const int kOrganicNumbers[] = {5, 6, 7, 8, 9, 15, 16, 17, 35, 53, 0};

// Bracket symbols: cell index = atomic number ('*' is 0).
const char kBracketCells[] =
    " *  H  HE"
    " LI BE B  C  N  O  F  NE"
    " NA MG AL SI P  S  CL AR"
    " K  CA SC TI V  CR MN FE CO NI CU ZN GA GE AS SE BR KR"
    " RB SR Y  ZR NB MO TC RU RH PD AG CD IN SN SB TE I  XE"
    " CS BA LA CE PR ND PM SM EU GD TB DY HO ER TM YB LU HF TA W  RE OS IR PT AU HG TL PB BI PO AT RN"
    " FR RA AC TH PA U  NP PU AM CM BK CF ES FM MD NO LR";

// Chirality classes after a single '@' ("@TH1", "@TB18", "@OH30") and the
// highest order number of each. Tetrahedral and allene classes read as '@'
// (1) or '@@' (2); only the tetrahedral one is built. The shapes of five
// and six neighbours and the square plane are read and not built (the
// builder's tetrahedral correction would distort them); every class but TH
// is reported as not kept (kSmilesConfigurationNotKept).
struct ChiralClass {
    char name[3];
    int highest;
    bool tetrahedral;
};
const ChiralClass kChiralClasses[] = {
    {"TH", 2, true}, {"AL", 2, true}, {"SP", 3, false}, {"TB", 20, false}, {"OH", 30, false},
    {"SQ", 9, false}, {"BP", 9, false},
};

// Branches nested deeper than this are refused (error 1) so that hostile
// text cannot exhaust the stack.
constexpr int kMaxBranchDepth = 1000;
// Ligand tags and charge numbers above this are refused (error 1).
constexpr int kMaxSmallNumber = 32767;
// Charge numbers from 32767 on are refused: 32767 marks an unset charge.
constexpr int kMaxChargeNumber = 32767;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Capitals as the C library's toupper gives them (the case rule of MakeUpper).
char upperByte(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Index of the whole 3-character cell equal to `key`, or -1. With
// twoLetters, cells whose symbol has one letter are not candidates, so a
// blank after an atom is never taken as part of its symbol.
int findCell(const char* cells, size_t length, const char* key, bool twoLetters) {
    for (size_t at = 0, index = 0; at + 3 <= length; at += 3, ++index) {
        if (twoLetters && cells[at + 2] == ' ') continue;
        if (cells[at] == key[0] && cells[at + 1] == key[1] && cells[at + 2] == key[2]) return static_cast<int>(index);
    }
    return -1;
}

}  // namespace

// ================================================================ state

void CSmilesReader::Reset(const std::string& text) {
    text_ = text;
    position_ = 0;
    pendingRings_.clear();
    pendingLigands_.clear();
    pendingLigandSet_.clear();
    marked_.clear();
    unkeptMarks_.clear();
    writtenAtoms_.clear();
    branchDepth_ = 0;
}

char CSmilesReader::GetToken() const { return AtEnd() ? 0 : text_[static_cast<size_t>(position_)]; }

// A directional character is written from `first` to `second` (to the
// atom a ring-closure digit will name when `second` is still missing).
_Link* CSmilesReader::AddLink(_Molecule* molecule, _Center* first, _Center* second, int code) {
    int order = code == 10 || code == 11 ? 1 : code;
    _Link* link = insertLink(molecule, first, second, order);
    if (link && order != code) link->cisTransMark = code;
    return link;
}

// ============================================================== grammar

int CSmilesReader::Parse(_Molecule* molecule) {
    int status = Chain(molecule, nullptr, kUntyped);
    if (status == 0 && !AtEnd() && GetToken() == ')') return 64;
    return status;
}

int CSmilesReader::Chain(_Molecule* molecule, _Center* previous, int bondCode) {
    for (;;) {
        _Center* centre = nullptr;
        int status = Atom(molecule, &centre);
        if (status) return status;
        if (previous && !AddLink(molecule, previous, centre, bondCode)) return -108;
        if (centre->rsLabel) marked_.push_back({centre, centre->rsLabel, previous != nullptr, 0, molecule->main->centreCount});
        status = Ring(molecule, centre);
        if (status) return status;
        // The suffix either ends the chain or names the next atom's
        // predecessor and bond.
        bool more = false;
        status = ChainSuffex(molecule, centre, &more, &previous, &bondCode);
        if (status || !more) return status;
    }
}

int CSmilesReader::ChainSuffex(_Molecule* molecule, _Center* centre, bool* more, _Center** previous, int* bondCode) {
    *more = false;
    for (;;) {
        if (AtEnd()) return GenPendingLigands(molecule);
        char c = GetToken();
        if (c == ')') return 0;
        if (c == '(') {
            int status = Branch(molecule, centre);
            if (status) return status;
            continue;
        }
        *more = true;
        if (c == '.' || c == ';') {
            if (c == '.') {
                int status = GenPendingLigands(molecule);
                if (status) return status;
            }
            ++position_;
            *previous = nullptr;
            *bondCode = kUntyped;
            return 0;
        }
        *previous = centre;
        return Bond(bondCode);
    }
}

int CSmilesReader::Branch(_Molecule* molecule, _Center* centre) {
    if (AtEnd()) return 2;
    if (GetToken() != '(') return 8;
    if (branchDepth_ >= kMaxBranchDepth) return 1;
    ++position_;
    if (AtEnd()) return 2;
    ++branchDepth_;
    int status;
    if (GetToken() == '(') {
        status = Branch(molecule, centre);
        bool more = false;
        _Center* previous = nullptr;
        int code = kUntyped;
        if (status == 0) status = ChainSuffex(molecule, centre, &more, &previous, &code);
        if (status == 0 && more) status = Chain(molecule, previous, code);
    } else {
        int code = kUntyped;
        Bond(&code);
        status = Chain(molecule, centre, code);
    }
    --branchDepth_;
    if (status) return status;
    if (AtEnd()) return 2;
    if (GetToken() != ')') return 16;
    ++position_;
    return 0;
}

int CSmilesReader::Bond(int* code) {
    *code = kUntyped;
    if (AtEnd()) return 0;
    const char* at = std::strchr(kBondChars, GetToken());
    if (!at || !*at) return 0;
    *code = kBondCodes[at - kBondChars];
    ++position_;
    return 0;
}

int CSmilesReader::Atom(_Molecule* molecule, _Center** centre) {
    if (AtEnd()) return 2;
    if (GetToken() != '[') {
        int status = Symbol(molecule, centre, false);
        if (status) return status;
        // A bare wildcard is "[*]": it implies no hydrogens.
        if ((*centre)->atomicNumber == 0) (*centre)->explicitHydrogens = 0;
        return Ligand(*centre);
    }
    ++position_;
    int mass = -1;
    int status = MassNumber(&mass);
    if (status) return status;
    status = Symbol(molecule, centre, true);
    if (status) return status;
    _Center* atom = *centre;
    if (mass >= 0) atom->isotope = mass;
    const int markAt = position_;
    bool builtClass = true;
    status = Chiral(&atom->rsLabel, &builtClass);
    if (status) return status;
    if (!builtClass)
        unkeptMarks_.push_back({atom, static_cast<int32_t>(writtenAtoms_.size()),
                                text_.substr(static_cast<size_t>(markAt), static_cast<size_t>(position_ - markAt))});
    HCount(&atom->explicitHydrogens);
    status = Charge(&atom->formalCharge);
    if (status) return status;
    status = AtomClass();
    if (status) return status;
    if (AtEnd()) return 2;
    if (GetToken() != ']') return 32;
    ++position_;
    return Ligand(atom);
}

int CSmilesReader::MassNumber(int* number) {
    *number = -1;
    if (AtEnd()) return 2;
    char c = GetToken();
    if (c < '1' || c > '9') return 0;
    int value = 0;
    while (!AtEnd() && isDigit(GetToken())) {
        value = value * 10 + (GetToken() - '0');
        if (value > kSmilesMaxMassNumber) return 1;
        ++position_;
    }
    *number = value;
    return 0;
}

int CSmilesReader::Symbol(_Molecule* molecule, _Center** centre, bool bracket) {
    if (AtEnd()) return 2;
    const char* cells = bracket ? kBracketCells : kOrganicCells;
    const size_t cellsLength = bracket ? sizeof kBracketCells - 1 : sizeof kOrganicCells - 1;
    const char written = GetToken();
    // Keys are compared in capitals: " XY" (two letters first), then " X ".
    char key[3] = {' ', upperByte(written), ' '};
    int index = -1;
    int width = 2;
    if (position_ + 2 <= static_cast<int>(text_.size())) {
        key[2] = upperByte(text_[static_cast<size_t>(position_) + 1]);
        index = findCell(cells, cellsLength, key, true);
    }
    if (index < 0) {
        key[2] = ' ';
        index = findCell(cells, cellsLength, key, false);
        width = 1;
    }
    if (index < 0) return 4;
    int atomicNumber = bracket ? index : kOrganicNumbers[index];
    bool lowerCase = upperByte(written) != written;
    _Center* atom = insertAtom(molecule, nullptr, atomicNumber, lowerCase ? kGeometryTrigonal : kGeometryNone, 0,
                               0.0, 0.0, 0.0);
    if (!atom) return -108;
    writtenAtoms_.push_back({atom, position_, lowerCase});
    position_ += width;
    *centre = atom;
    return 0;
}

int CSmilesReader::Chiral(int* label, bool* builtClass) {
    *label = 0;
    *builtClass = true;
    if (AtEnd() || GetToken() != '@') return 0;
    *label = 1;
    ++position_;
    if (!AtEnd() && GetToken() == '@') {
        while (!AtEnd() && GetToken() == '@') {
            *label = *label == 1 ? 2 : 1;
            ++position_;
        }
        return 0;
    }
    const ChiralClass* named = nullptr;
    if (position_ + 2 <= static_cast<int>(text_.size())) {
        const std::string name = text_.substr(static_cast<size_t>(position_), 2);
        for (const ChiralClass& k : kChiralClasses)
            if (name == k.name) named = &k;
    }
    if (!named) {
        // A bare order digit after '@' is passed over, as it always was.
        if (!AtEnd() && GetToken() >= '1' && GetToken() <= '9') ++position_;
        return 0;
    }
    position_ += 2;
    *builtClass = named == &kChiralClasses[0];
    int order = 0, digits = 0;
    for (; digits < 2 && !AtEnd() && isDigit(GetToken()); ++digits, ++position_)
        order = order * 10 + (GetToken() - '0');
    if (digits == 0) return 0;  // "@TH" alone: the class says nothing more
    if (order == 0 || order > named->highest) return 1;
    *label = named->tetrahedral ? order : 0;
    return 0;
}

int CSmilesReader::HCount(int* count) {
    *count = 0;
    if (AtEnd() || GetToken() != 'H') return 0;
    *count = 1;
    ++position_;
    if (!AtEnd() && isDigit(GetToken())) {
        *count = GetToken() - '0';
        ++position_;
    }
    return 0;
}

int CSmilesReader::Charge(CFraction* charge) {
    enum { kStart = 0, kMinus = 1, kMinus2 = 2, kPlus = 3, kPlus2 = 4, kDigits = 5, kSlash = 6, kDenominator = 7 };
    int state = kStart;
    int sign = 1, n = 0, m = 0;
    charge->numerator = kFormalChargeUnset;
    charge->denominator = 1;
    auto set = [charge](int numerator, int denominator) { *charge = CFraction(numerator, denominator); };
    for (; !AtEnd(); ++position_) {
        char c = GetToken();
        if (c == ' ' || c == '\t') continue;
        bool digit = isDigit(c);
        switch (state) {
            case kStart:
                if (c == '+') {
                    set(1, 1);
                    state = kPlus;
                } else if (c == '-') {
                    set(-1, 1);
                    sign = -1;
                    state = kMinus;
                } else {
                    return 0;
                }
                break;
            case kMinus:
            case kPlus:
                if (c == (state == kMinus ? '-' : '+')) {
                    *charge += CFraction(state == kMinus ? -1 : 1, 1);
                    state = state == kMinus ? kMinus2 : kPlus2;
                } else if (digit) {
                    n = c - '0';
                    state = kDigits;
                } else {
                    return 0;
                }
                break;
            case kMinus2:
            case kPlus2:
                if (c != (state == kMinus2 ? '-' : '+')) return 0;
                *charge += CFraction(state == kMinus2 ? -1 : 1, 1);
                // A run of signs is held to the range of written charges.
                if (charge->numerator >= kMaxChargeNumber || charge->numerator <= -kMaxChargeNumber) return 1;
                break;
            case kDigits:
                if (digit) {
                    n = n * 10 + (c - '0');
                    if (n >= kMaxChargeNumber) return 1;
                } else if (c == '/') {
                    state = kSlash;
                } else if (c == '+' || c == '-') {
                    return 0;
                } else {
                    set(sign * n, 1);
                    return 0;
                }
                break;
            case kSlash:
                if (digit) {
                    m = c - '0';
                    state = kDenominator;
                } else if (c == '+' || c == '-') {
                    return 0;
                } else {
                    set(sign * n, 1);
                    return 1;
                }
                break;
            case kDenominator:
                if (digit) {
                    m = m * 10 + (c - '0');
                    if (m > kMaxSmallNumber) return 1;
                } else if (c == '+' || c == '-') {
                    return 0;
                } else {
                    // A zero denominator names no charge.
                    if (m == 0) return 1;
                    set(sign * n, m);
                    return 0;
                }
                break;
        }
    }
    if (state == kDigits || state == kSlash) set(sign * n, 1);
    if (state == kDenominator) {
        if (m == 0) return 1;
        set(sign * n, m);
    }
    return 0;
}

// An atom class (":" and a number: "[CH3:1]", "[*:2]") tags an atom for
// whoever wrote the text (the atom maps of a reaction); it says nothing of
// the molecule, so it is read and passed over.
int CSmilesReader::AtomClass() {
    if (AtEnd() || GetToken() != ':') return 0;
    ++position_;
    if (AtEnd()) return 2;
    if (!isDigit(GetToken())) return 1;
    while (!AtEnd() && isDigit(GetToken())) ++position_;
    return 0;
}

int CSmilesReader::Ligand(_Center* centre) {
    if (AtEnd() || GetToken() != '{') return 0;
    do {
        ++position_;  // the '{' or ','
        if (AtEnd()) return 2;
        if (!isDigit(GetToken())) return 1;
        int tag = 0;
        while (!AtEnd() && isDigit(GetToken())) {
            tag = tag * 10 + (GetToken() - '0');
            if (tag > kMaxSmallNumber) return 1;
            ++position_;
        }
        if (AtEnd()) return 2;
        std::pair<int, _Center*> pair(tag, centre);
        if (pendingLigandSet_.insert(pair).second) pendingLigands_.push_back(pair);
    } while (GetToken() == ',');
    if (GetToken() != '}') return 128;
    ++position_;
    return 0;
}

int CSmilesReader::GenPendingLigands(_Molecule* molecule) {
    // Atoms by tag, so that tying is linear in what the text asks for; the
    // number of ties is counted before any is made.
    std::unordered_map<int, std::vector<_Center*>> byTag;
    for (const auto& tagged : pendingLigands_) byTag[tagged.first].push_back(tagged.second);
    size_t ties = 0;
    for (const auto& dummy : pendingLigands_)
        if (dummy.second->atomicNumber == 0) ties += byTag[dummy.first].size() - 1;
    if (ties > static_cast<size_t>(kSmilesMaxLigandLinks)) {
        pendingLigands_.clear();
        pendingLigandSet_.clear();
        return kSmilesTooManyLigandLinks;
    }
    for (const auto& dummy : pendingLigands_) {
        if (dummy.second->atomicNumber != 0) continue;
        dummy.second->geometry = kGeometryLigandPoint;
        for (_Center* tagged : byTag[dummy.first]) {
            if (tagged == dummy.second) continue;
            if (isBonded(tagged, dummy.second)) continue;  // no second bond between one pair
            AddLink(molecule, tagged, dummy.second, 0);
        }
    }
    pendingLigands_.clear();
    pendingLigandSet_.clear();
    return 0;
}

int CSmilesReader::Ring(_Molecule* molecule, _Center* centre) {
    enum { kStart = 0, kPercent = 1, kAfterBond = 2, kPercentDigit = 3 };
    int state = kStart;
    int code = kUntyped;
    int tens = 0;
    for (;;) {
        if (AtEnd()) {
            if (state == kPercent || state == kPercentDigit) return 2;
            if (state == kAfterBond) --position_;
            return 0;
        }
        char c = GetToken();
        const char* bond = c ? std::strchr(kBondChars, c) : nullptr;
        bool digit = isDigit(c);
        switch (state) {
            case kStart:
            case kAfterBond:
                if (bond && state == kStart) {
                    code = kBondCodes[bond - kBondChars];
                    state = kAfterBond;
                } else if (c == '%') {
                    state = kPercent;
                } else if (digit) {
                    int status = GenerateRingClosure(molecule, centre, c - '0', code);
                    if (status) return status;
                    code = kUntyped;
                    state = kStart;
                } else if (bond) {
                    return 1;
                } else {
                    // A bond character not followed by a ring number belongs
                    // to the next atom.
                    if (state == kAfterBond) --position_;
                    return 0;
                }
                break;
            case kPercent:
                if (!digit) return 1;
                tens = c - '0';
                state = kPercentDigit;
                break;
            case kPercentDigit: {
                if (!digit) return 1;
                int status = GenerateRingClosure(molecule, centre, tens * 10 + (c - '0'), code);
                if (status) return status;
                code = kUntyped;
                state = kStart;
                break;
            }
        }
        ++position_;
    }
}

int CSmilesReader::GenerateRingClosure(_Molecule* molecule, _Center* centre, int number, int bondCode) {
    auto pending = pendingRings_.find(number);
    if (pending == pendingRings_.end()) {
        _Link* half = AddLink(molecule, centre, nullptr, bondCode);
        if (!half) return -108;
        pendingRings_[number] = half;
        return 0;
    }
    _Link* link = pending->second;
    if (link->a == centre) return 256;
    // A closure between atoms already bonded would make a second bond.
    if (isBonded(link->a, centre)) return 1;
    // Both digits may name the bond, but not two different ones:
    // "C=1CCCCC#1" says double and triple ('/' and '\\' are single).
    const int closing = bondCode == 10 || bondCode == 11 ? 1 : bondCode;
    if (bondCode != kUntyped && link->order != kUntyped && closing != link->order) return 1;
    if (addLinkToCenter(link, centre)) return -108;
    link->b = centre;
    orientLink(link);
    if (bondCode != kUntyped) {
        link->order = bondCode == 10 || bondCode == 11 ? 1 : bondCode;
        link->cisTransMark = 0;
        // The closing digit's character is written from this centre back
        // to the one that opened the ring (as values of the bond, as it
        // stands).
        if (link->order != bondCode) {
            if (bondValueMarks_) link->cisTransMark = bondCode;
            else SetCisTransMarkFrom(link, centre, bondCode);
        }
    }
    pendingRings_.erase(pending);
    return 0;
}

// ============================================================= results

int CSmilesReader::DeleteIncompleteLinks(_Molecule* molecule, std::string* errorText) {
    errorText->clear();
    if (pendingRings_.empty()) return 0;
    *errorText = "Ring closure code ";
    for (const auto& pending : pendingRings_) {
        char number[24];
        std::snprintf(number, sizeof number, "\"%d\" ", pending.first);
        *errorText += number;
        removeLink(molecule, pending.second);
    }
    pendingRings_.clear();
    *errorText += "not matched.";
    return 512;
}

void CSmilesReader::DumpErrors(int code, std::string* errorText) {
    switch (code) {
        case 1: *errorText += "Syntax error."; break;
        case 2: *errorText += "Smiles string unexpectedly ended."; break;
        case 4: *errorText += "Atomic symbol expected."; break;
        case 8: *errorText += "\"(\" expected."; break;
        case 16: *errorText += "\")\" expected."; break;
        case 32: *errorText += "\"]\" expected."; break;
        case 64: *errorText += "\")\" not expected."; break;
        case 128: *errorText += " \"}\" expected."; break;
        case 256: *errorText += "Ring closure to the atom that opened it."; break;
        case kSmilesTooManyLigandLinks: *errorText += "Too many ligand links."; break;
        case kSmilesStereoNotBuilt: *errorText += "A marked stereo centre could not be built as written."; break;
        case kSmilesImpossibleAtom: *errorText += "No molecule has this atom as written."; break;
        case kSmilesAtomsMeet: *errorText += "The 3-D structure could not be built without atoms meeting."; break;
        case kSmilesConfigurationNotKept:
            *errorText += "Only tetrahedral centres and double bonds are built with their configuration;";
            break;
        default: break;
    }
}
