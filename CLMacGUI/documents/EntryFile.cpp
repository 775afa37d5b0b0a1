// Name-database entry files; see EntryFile.h.
#include "CLMacGUI/documents/EntryFile.h"

#include <strings.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/builder/Residues.h"
#include "CLMacGUI/documents/Card.h"
#include "CLMacGUI/documents/ExchangeFile.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/OVString.h"
#include "CLMacGUI/jobs/Archive.h"
#include "CLMacGUI/jobs/CalcSetup.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/properties/PropArchiveReader.h"
#include "CLMacGUI/properties/Properties.h"

namespace {

constexpr uint32_t kContentBlock = 0xBD0002D0;
constexpr uint32_t kNextEntry = 0xBD0002C0;
constexpr uint32_t kSectionEnd = 0xBD0002A0;
constexpr uint32_t kMoleculeSection = 0xBD0001B0;
constexpr uint32_t kGeometrySection = 0xBD0001D0;
constexpr uint32_t kCalcSection = 0xBD0001E0;
constexpr uint32_t kCellSection = 0xBD0001F0;
constexpr uint32_t kNamedText = 0xBD000200;
constexpr uint32_t kNamedTextName = 0xBD0001C0;
constexpr uint32_t kNamedTextBody = 0xBD0001A0;
constexpr uint32_t kEntryEnd = 0xBD000201;
constexpr uint32_t kNameRecord = 0xBD0000C0;
constexpr uint32_t kViewRecord = 0xBD000150;
constexpr uint32_t kCalcRecord = 0xBD0000B0;
constexpr uint32_t kAtomRecord = 0xBD000010;
constexpr uint32_t kBondRecord = 0xBD000020;
constexpr uint32_t kLigandRecord = 0xBD000030;
constexpr uint32_t kDistanceRecord = 0xBD000040;
constexpr uint32_t kAngleRecord = 0xBD000050;
constexpr uint32_t kDihedralRecord = 0xBD000060;
constexpr uint32_t kPointRecord = 0xBD000070;
constexpr uint32_t kPlaneRecord = 0xBD000080;
constexpr uint32_t kTransitionRecord = 0xBD000110;
constexpr uint32_t kNucleotideRecord = 0xBD000170;
constexpr uint32_t kPeptideRecord = 0xBD000180;
constexpr uint32_t kHBondRecord = 0xBD000330;
constexpr uint32_t kNOERecord = 0xBD000400;
constexpr uint8_t kAtomReference = 0x01;
constexpr int kMaxAnchors = 1024;
constexpr int kSectionArchive = 1, kSectionProparc = 2, kSectionOutput = 6, kSectionVOutput = 11;

_MoleculeList* ListOf(_Molecule* m) { return m && m->view ? m->view->list : nullptr; }

// The atom a reference names, or null.
_Center* Resolve(const std::vector<_Center*>& atoms, uint8_t kind, int32_t index) {
    if (kind != kAtomReference || index < 0 || size_t(index) >= atoms.size()) return nullptr;
    return atoms[size_t(index)];
}

_Center* NextAtom(CardRec* card, const std::vector<_Center*>& atoms, bool* readable = nullptr) {
    uint8_t kind = 0;
    int32_t index = 0;
    bool ok = CardGetReference(card, &kind, &index) == 0;
    if (readable) *readable = ok;
    return ok ? Resolve(atoms, kind, index) : nullptr;
}

void ReadAtom(_Molecule* m, CardRec* card, std::vector<_Center*>* atoms, int* status) {
    char label[256] = "";
    CardGetStringIntoFixedBuffer(card, label, sizeof label);
    int32_t flags = 0;
    int16_t z = 0, type = 0, geometry = 0, fragment = 0, folds = 0;
    double x = 0, y = 0, zz = 0;
    CardGetInteger(card, &flags);
    CardGetShort(card, &z);
    CardGetShort(card, &type);
    CardGetShort(card, &geometry);
    CardGetShort(card, &fragment);
    CardGetShort(card, &folds);
    CardGetDouble(card, &x);
    CardGetDouble(card, &y);
    CardGetDouble(card, &zz);
    if (z < 0 || z > 103) z = 0;
    _Center* atom = insertAtom(m, label[0] ? label : nullptr, z, geometry, flags & 1, x, y, zz);
    if (!atom) {
        *status = -108;
        return;
    }
    atoms->push_back(atom);
    if (flags & 2) atom->flags |= kCenterFrozen;
    else atom->flags &= ~kCenterFrozen;
    atom->foldCount = folds;
    int32_t zero;
    uint64_t model;
    int16_t numerator = 0, denominator = 0;
    CardGetInteger(card, &zero);
    CardGetUInteger64(card, &model);
    const bool hasNumerator = CardGetShort(card, &numerator) == 0;
    const bool hasDenominator = hasNumerator && CardGetShort(card, &denominator) == 0;
    if (hasNumerator && hasDenominator && denominator != 0) {
        atom->formalCharge = CFraction(numerator, denominator);
    } else if (hasNumerator) {
        atom->formalCharge = CFraction(numerator, 1);
    }
}

void ReadLigandPoint(_Molecule* m, CardRec* card, std::vector<_Center*>* atoms, int* status) {
    char label[256] = "";
    CardGetStringIntoFixedBuffer(card, label, sizeof label);
    int16_t count = 0;
    CardGetShort(card, &count);
    _Center* point = insertAtom(m, label[0] ? label : nullptr, 0, kGeometryLigandPoint, 0, 0, 0, 0);
    if (!point) {
        *status = -108;
        return;
    }
    point->flags = 0;
    const std::vector<_Center*> before = *atoms;
    atoms->push_back(point);
    for (int i = 0; i < count; ++i) {
        bool readable = false;
        _Center* atom = NextAtom(card, before, &readable);
        if (!readable) break;
        if (atom && !isBonded(point, atom)) insertLink(m, point, atom, 0);
    }
}

void ReadConstraint(_Molecule* m, CardRec* card, uint32_t id, const std::vector<_Center*>& atoms) {
    char label[256];
    CardGetStringIntoFixedBuffer(card, label, sizeof label);
    if (id == kNOERecord) {
        double value = 0;
        CardGetDouble(card, &value);
        _Center* a = NextAtom(card, atoms);
        _Center* b = NextAtom(card, atoms);
        if (a && b) insertConstraint(m, 0, 513, a, b, nullptr, nullptr, value, 0, 1, 0);
        return;
    }
    const int n = id == kDistanceRecord ? 2 : id == kAngleRecord ? 3 : 4;
    const int kind = id == kDistanceRecord ? 1 : id == kAngleRecord ? 2 : 4;
    double first = 0, second = 0, third = 0;
    CardGetDouble(card, &first);
    CardGetDouble(card, &second);
    _Center* c[4] = {};
    bool all = true;
    for (int i = 0; i < n; ++i) all = (c[i] = NextAtom(card, atoms)) != nullptr && all;
    CardGetDouble(card, &third);
    int32_t steps = 0;
    CardGetInteger(card, &steps);
    if (!all) return;
    insertConstraint(m, 0, kind + (steps >= 1 ? 256 : 0), c[0], c[1], c[2], c[3], first, third, steps, second);
}

void ReadAnchors(_Molecule* m, CardRec* card, uint32_t id, const std::vector<_Center*>& atoms) {
    char label[256];
    CardGetStringIntoFixedBuffer(card, label, sizeof label);
    int16_t count = 0;
    CardGetShort(card, &count);
    std::vector<_Center*> anchors;
    for (int i = 0; i < count; ++i) {
        bool readable = false;
        _Center* atom = NextAtom(card, atoms, &readable);
        if (!readable) break;
        if (atom && anchors.size() < size_t(kMaxAnchors)) anchors.push_back(atom);
    }
    if (anchors.empty()) return;
    if (id == kPointRecord) insertPoint(m, anchors.data(), int(anchors.size()));
    else insertPlane(m, anchors.data(), int(anchors.size()));
}

void ReadResidue(_Molecule* m, CardRec* card, uint32_t id, const std::vector<_Center*>& atoms) {
    char name[64] = "", second[64] = "";
    int16_t chainNumber = 0, secondary = 0, code = 0, count = 0;
    int32_t sequence = 0;
    CardGetStringIntoFixedBuffer(card, name, sizeof name);
    CardGetShort(card, &chainNumber);
    CardGetStringIntoFixedBuffer(card, second, sizeof second);
    CardGetShort(card, &secondary);
    CardGetInteger(card, &sequence);
    CardGetShort(card, &code);
    CardGetShort(card, &count);
    if (chainNumber > 26 || chainNumber < 0) chainNumber = 0;
    if (secondary > 3 || secondary < 0) secondary = 0;
    _resRec* residue = insertResidue(m, name);
    _Chain* chain = residue ? FindChainByID(m, chainNumber) : nullptr;
    if (!residue || !chain) return;
    residue->chain = chain;
    residue->sequence = sequence;
    residue->secondary = secondary;
    if (sequence >= chain->nextSequence) chain->nextSequence = sequence + 1;
    for (int i = 0; i < count; ++i) {
        bool readable = false;
        _Center* atom = NextAtom(card, atoms, &readable);
        if (!readable) break;
        if (atom) addSingleResidueCenter(residue, atom);
    }
    if (id == kPeptideRecord) {
        _pepRec* peptide = insertPeptide(m, PepNameToCode(second), residue);
        if (!peptide) return;
        _Center** keys[4] = {&peptide->ca, &peptide->c, &peptide->o, &peptide->n};
        for (_Center** key : keys)
            if (_Center* atom = NextAtom(card, atoms)) *key = atom;
    }
    // TODO(builder): insertNucleotide with the second text and the key
    // atoms O3*, O5*, O1P, O2P, P once nucleotide records exist; until then
    // the residue keeps its atoms without its nucleotide record.
}

// A named text as the molecule's cached section text with its end line.
int StoreNamedText(_Molecule* m, const std::string& name, OVString* body) {
    struct Kind {
        const char* name;
        const char* end;
        int section;
    };
    static const Kind kKinds[] = {{"Output", "ENDOUTPUT\n", kSectionOutput},
                                  {"Output2", "ENDVOUTPUT\n", kSectionVOutput},
                                  {"Archive", "ENDARCHIVE\n", kSectionArchive},
                                  {"PropertyArchive", "ENDPROPARC\n", kSectionProparc}};
    const Kind* kind = nullptr;
    for (const Kind& k : kKinds)
        if (name == k.name) kind = &k;
    if (!kind || GetOVStringLen(body) == 0) return 0;
    if (body->length > 0 && body->buffer[body->length - 1] != '\n' && body->buffer[body->length - 1] != '\r')
        AddCharsToOVString(&body, "\n", 1);
    AddCharsToOVString(&body, kind->end, int32_t(strlen(kind->end)));
    OVStringConvertLineTerminators(&body);
    if (SetOVString(&m->cachedSections[kind->section], body->buffer) != 0) return -108;
    const char* text = m->cachedSections[kind->section]->buffer;
    if (kind->section == kSectionArchive) {
        OVString* scratch = nullptr;
        int status = readArchive(m, text, &scratch, 1);
        DisposeOVString(&scratch);
        return status == 400 ? 0 : status;
    }
    if (kind->section == kSectionProparc) {
        int status = readOldProparcData(m, text);
        if (status == 0) {
            parseProperty(m, text);
            if (!m->archive.dipolePresent) CheckForMMDipoleProperty(m);
            ProparcMoveChargePropsFromMolToAtoms(m);
        }
        return status == 400 ? 0 : status;
    }
    return 0;
}

}  // namespace

// ============================================================== sections

int OVEntryReadMolecule(_Molecule* m, CardRec* card, MemFileRec* memFile) {
    uint32_t id = 0;
    while (CardReadMemFile(card, memFile, &id) && id != kSectionEnd && id != kCardEndOfData) {
        if (id == kViewRecord) continue;
        if (id != kNameRecord) return -50;
        char* raw = nullptr;
        if (CardGetWinStringAsMacString(card, &raw) == 0) {
            const std::string name = ExchangeSafeName(raw ? raw : "");
            _MoleculeList* list = ListOf(m);
            if (!name.empty() && list && MoleculeSetName(m, list, name.c_str()) == -48) {
                for (int attempt = 0; attempt < 1000; ++attempt) {
                    char* fresh = LabelGetNextFreeString(&list->labels, name.c_str());
                    int status = fresh ? MoleculeSetName(m, list, fresh) : -108;
                    free(fresh);
                    if (status != -48) break;
                }
            }
            // TODO(documents): MoleculeUpdateNameAliases refreshes the name
            // aliases once the molecule keeps them.
        }
        free(raw);
        char* second = nullptr;
        int missing = CardGetString(card, &second);
        free(second);
        if (missing) return 1;
        int32_t index;
        CardGetInteger(card, &index);
    }
    return 0;
}

int OVEntryReadGeometry(_Molecule* m, CardRec* card, MemFileRec* memFile) {
    std::vector<_Center*> atoms;
    int status = 0;
    uint32_t id = 0;
    for (;;) {
        if (!CardReadMemFile(card, memFile, &id) || id == kCardInvalid) return 0;
        if (id == kSectionEnd || id == kCardEndOfData) break;
        switch (id) {
        case kAtomRecord: ReadAtom(m, card, &atoms, &status); break;
        case kLigandRecord: ReadLigandPoint(m, card, &atoms, &status); break;
        case kBondRecord: {
            char label[64];
            CardGetStringIntoFixedBuffer(card, label, sizeof label);
            _Center* a = NextAtom(card, atoms);
            _Center* b = NextAtom(card, atoms);
            int16_t order = 0, folds = 0;
            CardGetShort(card, &order);
            CardGetShort(card, &folds);
            if (a && b && a != b && !isBonded(a, b)) {
                _Link* link = insertLink(m, a, b, order < 0 || order > 7 ? 1 : order);
                if (link) link->foldCount = folds;
            }
            break;
        }
        case kHBondRecord: {
            char text[64];
            CardGetStringIntoFixedBuffer(card, text, sizeof text);
            _Center* a = NextAtom(card, atoms);
            _Center* b = NextAtom(card, atoms);
            if (a && b && a != b && !isBonded(a, b)) insertLink(m, a, b, 0);
            break;
        }
        case kDistanceRecord:
        case kAngleRecord:
        case kDihedralRecord:
        case kNOERecord: ReadConstraint(m, card, id, atoms); break;
        case kPointRecord:
        case kPlaneRecord: ReadAnchors(m, card, id, atoms); break;
        case kPeptideRecord:
        case kNucleotideRecord: ReadResidue(m, card, id, atoms); break;
        case kTransitionRecord:
            // TODO(builder): NewTransition from the record's references once
            // reaction arrows exist; until then the record is passed over.
            break;
        default: break;  // display settings, 0xBD000320 and others
        }
    }
    if (m->main) orientLinks(m->main);
    return status == -108 ? status : 0;
}

int OVEntryReadCalcSettings(_Molecule* m, CardRec* card, MemFileRec* memFile) {
    uint32_t id = 0;
    while (CardReadMemFile(card, memFile, &id) && id != kSectionEnd && id != kCardEndOfData) {
        if (id != kCalcRecord) return -50;
        OVString* keywords = nullptr;
        OVString* second = nullptr;
        CardGetOVString(card, &keywords);
        CardGetOVString(card, &second);
        int32_t charge = 0, multiplicity = 1;
        CardGetInteger(card, &charge);
        CardGetInteger(card, &multiplicity);
        m->calc.charge = charge;
        m->calc.multiplicity = multiplicity;
        if (keywords && keywords->buffer) XlateORVANTAKeywordsLine(m, keywords->buffer, nullptr);
        DisposeOVString(&keywords);
        DisposeOVString(&second);
    }
    return 0;
}

int OVEntryReadCellRules() { return 0; }

int PCStorageGetFromUncompressedMem(_Molecule* m, CardRec* card, MemFileRec* memFile) {
    uint32_t id = 0;
    while (CardReadMemFile(card, memFile, &id)) {
        int status = 0;
        switch (id) {
        case kCardInvalid:
        case kCardEndOfData:
        case kEntryEnd:
        case kNextEntry: return 0;
        case kMoleculeSection: status = OVEntryReadMolecule(m, card, memFile); break;
        case kGeometrySection:
            status = OVEntryReadGeometry(m, card, memFile);
            if (status == 0 && m->main) {
                loadVDWRadius(m->main);
                fillLabels(m->main);
                verifyFragments(m);
                boundMolecule(m);
            }
            break;
        case kCalcSection: status = OVEntryReadCalcSettings(m, card, memFile); break;
        case kCellSection: status = OVEntryReadCellRules(); break;
        case kNamedText: {
            if (!CardReadMemFile(card, memFile, &id) || id != kNamedTextName) break;
            char* name = nullptr;
            CardGetString(card, &name);
            const std::string text = name ? name : "";
            free(name);
            if (!CardReadMemFile(card, memFile, &id) || id != kNamedTextBody) break;
            OVString* body = nullptr;
            CardGetOVString(card, &body);
            status = body ? StoreNamedText(m, text, body) : 0;
            DisposeOVString(&body);
            break;
        }
        default: break;
        }
        if (status) return status;
    }
    return 0;
}

int PCStorageExpandToMemFile(CardRec* card, MemFileRec* memFile, uint8_t** buffer) {
    *buffer = nullptr;
    int32_t expanded = 0, compressed = 0;
    if (CardGetInteger(card, &expanded) || CardGetInteger(card, &compressed)) return kEntryBadBlock;
    const int64_t left = int64_t(card->bodyLength) - card->position;
    if (expanded <= 0 || compressed <= 0 || compressed > left) return kEntryBadBlock;
    if (int64_t(expanded) > int64_t(compressed) * 1032 || expanded > kEntryExpandLimit) return kEntryBadBlock;
    std::vector<uint8_t> input(static_cast<size_t>(compressed));
    if (CardGetBinary(card, input.data(), compressed)) return kEntryBadBlock;
    uint8_t* output = static_cast<uint8_t*>(malloc(size_t(expanded)));
    if (!output) return -108;
    uLongf produced = uLongf(expanded);
    int z = uncompress(output, &produced, input.data(), uLong(compressed));
    if (z != Z_OK) {
        free(output);
        return z == Z_MEM_ERROR ? -108 : kEntryBadBlock;
    }
    *buffer = output;
    memFile->start = memFile->cursor = output;
    memFile->end = output + produced;
    return 0;
}

int PCStorageGetFromStream(_Molecule* m, CardRec* card, FILE* file) {
    uint32_t id = 0;
    while (CardRead(card, file, &id)) {
        if (id == kCardInvalid || id == kCardEndOfData || id == kNextEntry) return 0;
        if (id != kContentBlock) continue;
        MemFileRec memory{};
        uint8_t* buffer = nullptr;
        int status = PCStorageExpandToMemFile(card, &memory, &buffer);
        if (status == 0) status = PCStorageGetFromUncompressedMem(m, card, &memory);
        free(buffer);
        return status;
    }
    return 0;
}

int OVEntryFileToOmol(const char* directory, const char* fileBase, int64_t offset, _Molecule* m) {
    if (!m || !directory || !fileBase) return -50;
    const std::string base = fileBase;
    if (base.empty() || base.find('/') != std::string::npos || base == "." || base == "..") return -50;
    for (unsigned char c : base)
        if (c < 0x20) return -50;
    _MoleculeList* list = ListOf(m);
    freeMoleculeData(m);
    if (!list) return -50;
    if (m->name) releaseLabel(&list->labels, m->name);
    if (initMolecule(m, 0) != 0) return -108;
    const std::string path = std::string(directory) + "/" + base + ".oventry";
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return -43;
    int status = 0;
    CardRec* card = NewCard();
    if (!card) status = -108;
    else if (offset < 0 || fseeko(file, offset, SEEK_SET) != 0) status = -39;
    else status = PCStorageGetFromStream(m, card, file);
    DisposeCard(&card);
    fclose(file);
    return status;
}

// =============================================================== tokens

TokenList* NewTokenList() { return static_cast<TokenList*>(calloc(1, sizeof(TokenList))); }

void TokenListAddToken(TokenList** list, const char* token) {
    if (!list || !token) return;
    if (!*list && !(*list = NewTokenList())) return;
    TokenList* l = *list;
    if (l->count + 1 > l->capacity) {
        char** grown = static_cast<char**>(realloc(l->tokens, sizeof(char*) * size_t(l->count + 10)));
        if (!grown) return;
        l->tokens = grown;
        l->capacity = l->count + 10;
    }
    char* copy = strdup(token);
    if (!copy) return;
    l->tokens[l->count++] = copy;
}

void DisposeTokenList(TokenList** list) {
    if (!list || !*list) return;
    for (int32_t i = 0; i < (*list)->count; ++i) free((*list)->tokens[i]);
    free((*list)->tokens);
    free(*list);
    *list = nullptr;
}

const char* GetNextTokenValue(TokenList* list) {
    if (!list) return nullptr;
    while (list->cursor + 1 < list->count) {
        ++list->cursor;
        if (list->tokens[list->cursor][0] == '\n') return list->tokens[list->cursor];
    }
    return nullptr;
}

const char* PreviewFutureTokenValue(const TokenList* list, int32_t k) {
    if (!list || k < 0 || int64_t(list->cursor) + k >= list->count) return nullptr;
    return list->tokens[list->cursor + k];
}

int32_t TokenListFindTokenOffset(const TokenList* list, const char* text) {
    if (!list || !text) return -1;
    for (int32_t i = 0; i < list->count; ++i)
        if (strcasecmp(list->tokens[i], text) == 0) return i;
    return -1;
}
