// Name-database entry files; see EntryFile.h.
#include "CLMacGUI/documents/EntryFile.h"

#include <strings.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/documents/Card.h"
#include "CLMacGUI/documents/ExchangeFile.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/PCGeometry.h"
#include "CLMacGUI/documents/Archive.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/documents/PropArchiveReader.h"
#include "CLMacGUI/model/Properties.h"

namespace {

// Rebuilds one molecule from a precomputed entry. OVEntryFileRead opens the file and seeks to the
// entry, PCStorageGetFromStream looks for the first content block, PCStorageExpandToMemFile
// inflates it, and PCStorageGetFromUncompressedMem hands the sections to their readers. The
// readers share one card and one memory cursor, so each must leave the cursor where the next
// record begins. A nonzero status ends the entry, and what was stored in the molecule by then
// stays. The token list at the end is independent of this: a growing array of strings with a
// cursor.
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
constexpr int kSectionArchive = 1, kSectionProparc = 2, kSectionOutput = 6, kSectionVOutput = 11;

// Null for a molecule without a view, which the callers take to mean that there is no list to name
// it in.
_MoleculeList* ListOf(_Molecule* m) { return m && m->view ? m->view->list : nullptr; }

// An entry file is named by one path component.
bool PlainFileBase(const char* fileBase) {
    // The base is pasted into a path, so separators, the two dot names and control characters are
    // refused. Bytes from 0x80 up pass, which lets UTF-8 names through: "2/7" and ".." fail,
    // "a..b" does not.
    if (!fileBase) return false;
    const std::string base = fileBase;
    if (base.empty() || base.find('/') != std::string::npos || base == "." || base == "..") return false;
    for (unsigned char c : base)
        if (c < 0x20) return false;
    return true;
}

// A named text as the molecule's cached section text with its end line.
int StoreNamedText(_Molecule* m, const std::string& name, OVString* body) {
    struct Kind {
        const char* name;
        const char* end;
        int section;
    };
    // Each row ties an entry's text name, matched with case, to the end line the cached text must
    // close with and to its slot in cachedSections.
    static const Kind kKinds[] = {{"Output", "ENDOUTPUT\n", kSectionOutput},
                                  {"Output2", "ENDVOUTPUT\n", kSectionVOutput},
                                  {"Archive", "ENDARCHIVE\n", kSectionArchive},
                                  {"PropertyArchive", "ENDPROPARC\n", kSectionProparc}};
    const Kind* kind = nullptr;
    for (const Kind& k : kKinds)
        if (name == k.name) kind = &k;
    // An unknown name or an empty text gives 0, so it does not stop the rest of the entry.
    if (!kind || GetOVStringLen(body) == 0) return 0;
    // The end line must stand on a line of its own: "abc" gets a line feed first, a text that
    // already ends in a line feed or carriage return does not.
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
        // Status 400 counts as success for both the archive and the property reader; any other
        // nonzero status ends the entry.
        return status == 400 ? 0 : status;
    }
    if (kind->section == kSectionProparc) {
        int status = readOldProparcData(m, text);
        if (status == 0) {
            parseProperty(m, text);
            // Asked only while the archive holds no dipole. The charges are moved to the atoms
            // last, after parseProperty has gone through the whole text.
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
            // A molecule without a list skips the naming. Status -48 means that the list already
            // uses the name.
            if (!name.empty() && list && MoleculeSetName(m, list, name.c_str()) == -48) {
                // Tries free names derived from the wanted one until the list accepts one; the
                // 1000 tries bound the loop. A failed allocation gives -108 and so ends it as
                // well.
                for (int attempt = 0; attempt < 1000; ++attempt) {
                    char* fresh = LabelGetNextFreeString(&list->labels, name.c_str());
                    int status = fresh ? MoleculeSetName(m, list, fresh) : -108;
                    free(fresh);
                    if (status != -48) break;
                }
            }
            MoleculeUpdateNameAliases(m);
        }
        free(raw);
        // The second string and the integer after it are read and dropped. A record without the
        // string ends the section, and with it the entry, with status 1.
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
    return ReadGeometryRecords(m, card, memFile, kGeometryOfEntry);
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
        // The keywords are translated after charge and multiplicity are stored, so anything the
        // line sets comes last.
        if (keywords && keywords->buffer) XlateORVANTAKeywordsLine(m, keywords->buffer, nullptr);
        DisposeOVString(&keywords);
        DisposeOVString(&second);
    }
    return 0;
}

// Consumes nothing: the section's records reach the caller's default case and are skipped there
// one by one.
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
            // These steps work on the whole structure, so they wait until the geometry section has
            // been read without error; the radii are loaded before the molecule is bounded.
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
            // A name record must follow at once, then a body record. If either is absent the text
            // is dropped with status 0 and the loop goes on after the record just read.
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
    // A block of 100 compressed bytes may state at most 103200 expanded ones, and the 64 MiB cap
    // holds besides. The product is formed in 64 bits because 1032 times a large size does not fit
    // in 32.
    if (int64_t(expanded) > int64_t(compressed) * 1032 || expanded > kEntryExpandLimit) return kEntryBadBlock;
    std::vector<uint8_t> input(static_cast<size_t>(compressed));
    if (CardGetBinary(card, input.data(), compressed)) return kEntryBadBlock;
    uint8_t* output = static_cast<uint8_t*>(malloc(size_t(expanded)));
    if (!output) return -108;
    uLongf produced = uLongf(expanded);
    // A stream that needs more room than stated makes uncompress fail. One that yields less is
    // accepted, and the end below is set from the produced count, so readers stop before the
    // unfilled bytes.
    int z = uncompress(output, &produced, input.data(), uLong(compressed));
    if (z != Z_OK) {
        free(output);
        return z == Z_MEM_ERROR ? -108 : kEntryBadBlock;
    }
    *buffer = output;
    // memFile only points into the buffer; the caller must keep the buffer until the records are
    // read.
    memFile->start = memFile->cursor = output;
    memFile->end = output + produced;
    return 0;
}

int PCStorageGetFromStream(_Molecule* m, CardRec* card, FILE* file) {
    uint32_t id = 0;
    while (CardRead(card, file, &id)) {
        // Meeting the next entry before a content block means an entry without content, which is
        // no error.
        if (id == kCardInvalid || id == kCardEndOfData || id == kNextEntry) return 0;
        if (id != kContentBlock) continue;
        MemFileRec memory{};
        uint8_t* buffer = nullptr;
        int status = PCStorageExpandToMemFile(card, &memory, &buffer);
        if (status == 0) status = PCStorageGetFromUncompressedMem(m, card, &memory);
        // Released only now because the records were read out of it; after a failed expansion it
        // is null, which free accepts.
        free(buffer);
        return status;
    }
    return 0;
}

int OVEntryFileRead(const char* directory, const char* fileBase, int64_t offset, _Molecule* m) {
    if (!m || !directory || !PlainFileBase(fileBase)) return -50;
    const std::string path = std::string(directory) + "/" + fileBase + ".oventry";
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return -43;
    int status = 0;
    CardRec* card = NewCard();
    // Failures from here on fall through to the clean-up below, so the card and the file are
    // released on every path.
    if (!card) status = -108;
    else if (offset < 0 || fseeko(file, offset, SEEK_SET) != 0) status = -39;
    else status = PCStorageGetFromStream(m, card, file);
    DisposeCard(&card);
    fclose(file);
    return status;
}

int OVEntryFileToOmol(const char* directory, const char* fileBase, int64_t offset, _Molecule* m) {
    if (!m || !directory || !PlainFileBase(fileBase)) return -50;
    // Looked up before the data are freed, because the list is reached through the molecule's
    // view.
    _MoleculeList* list = ListOf(m);
    freeMoleculeData(m);
    if (!list) return -50;
    // The old name goes back to the list first, so the entry can take the same name again without
    // meeting itself as a duplicate.
    if (m->name) releaseLabel(&list->labels, m->name);
    if (initMolecule(m, 0) != 0) return -108;
    return OVEntryFileRead(directory, fileBase, offset, m);
}

// =============================================================== tokens

TokenList* NewTokenList() { return static_cast<TokenList*>(calloc(1, sizeof(TokenList))); }

// When memory runs out the token is dropped without notice and the tokens already held stay
// intact.
void TokenListAddToken(TokenList** list, const char* token) {
    if (!list || !token) return;
    if (!*list && !(*list = NewTokenList())) return;
    TokenList* l = *list;
    // Room grows by ten: the first token makes the capacity 10, the eleventh finds count 10 and
    // makes it 20. The array goes through a local so that a failed realloc does not lose the old
    // one.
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

// The cursor moves before the test, so token 0 is not returned from a new list. If only tokens 1
// and 3 of four begin with a line feed, two calls return them and the third gives null.
const char* GetNextTokenValue(TokenList* list) {
    if (!list) return nullptr;
    while (list->cursor + 1 < list->count) {
        ++list->cursor;
        if (list->tokens[list->cursor][0] == '\n') return list->tokens[list->cursor];
    }
    return nullptr;
}

// With k 0 this is the token under the cursor itself. The sum is formed in 64 bits so that a large
// k cannot wrap round to a valid index.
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
