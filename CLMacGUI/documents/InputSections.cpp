// The input and propin sections of a molecule document (see
// InputSections.h).
#include "CLMacGUI/documents/InputSections.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "CLMacGUI/documents/MoleculeDirectory.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/model/InputText.h"
#include "CLMacGUI/model/Keywords.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Propin.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/documents/DocumentFiles.h"

namespace {

// Reads the input and property-input sections of molecule documents and picks keywords out of
// them. Section text is located through a table of offsets and lengths, taken from the molecule
// when it holds one, otherwise parsed from the file's header. The keyword routines append to a
// caller's string; the loaders pass the checked property block on to the molecule. A property
// input that is absent counts as success when loading, but is reported as an error when its
// keywords are asked for.
constexpr int kNotFound = 401;

// Runs of separators count as one, so no empty word comes out and blank lines vanish when
// splitting at "\n".
std::vector<std::string> words(const char* text, const char* separators) {
    std::vector<std::string> out;
    std::string copy = text ? text : "";
    char* save = nullptr;
    for (char* w = strtok_r(copy.data(), separators, &save); w; w = strtok_r(nullptr, separators, &save))
        out.emplace_back(w);
    return out;
}

bool startsWithNoCase(const std::string& word, const char* prefix) {
    return strncasecmp(word.c_str(), prefix, std::strlen(prefix)) == 0;
}

// Reads a whole section of an open single-file document.
int readSection(_Molecule* molecule, FILE* file, int section, std::string* text) {
    HeaderSectionRec table[kSectionCount];
    initKeywordArrayPOSIX(table);
    // The copy keeps the molecule's own table out of reach of the calls below.
    if (molecule && molecule->sections) std::memcpy(table, molecule->sections->rows, sizeof table);
    else if (int s = ParseHeaderRecordPOSIX(file, table)) return s;
    char* body = nullptr;
    const int status = MakeSectionBufPOSIX(file, table, section, &body);
    // When no buffer comes back, *text keeps what it had.
    if (status == 0 && body) *text = body;
    std::free(body);
    return status;
}

}  // namespace

// Builds the keyword text without property and graph words. If neither SOPT nor OPT is present,
// SOPT goes in front: with no such words, "HF 3-21G" becomes "SOPT HF 3-21G". The table is always
// parsed from the file here, not taken from the molecule.
int GetInputFileKeywords(_Molecule* molecule, FILE* file, OVString** out) {
    if (!out) return kDocNullBuffer;
    if (!molecule || molecule->docType != kDocTypeMolecule || !file) return kDocNoData;
    if (int status = SetOVString(out, "")) return status;
    HeaderSectionRec table[kSectionCount];
    if (int status = ParseHeaderRecordPOSIX(file, table)) return status;
    char* body = nullptr;
    if (int status = MakeSectionBufPOSIX(file, table, kSectionInput, &body)) return status;
    std::string joined = JoinedInputKeywords(body);
    std::free(body);

    int status = 0;
    if (!FindOptionKeyword(joined.c_str(), "SOPT") && !FindOptionKeyword(joined.c_str(), "OPT"))
        status = AddToOVString(out, "SOPT");
    std::string word;
    // Runs one step past the end, where a made-up blank closes the last word; without it "HF OPT"
    // would lose OPT.
    for (size_t i = 0; !status && i <= joined.size(); ++i) {
        char ch = i < joined.size() ? joined[i] : ' ';
        if (ch != ' ' && ch != '\t') {
            word += ch;
            continue;
        }
        if (!word.empty() && !IsProp(word.c_str()) && !IsWordGraph(word.c_str())) {
            status = AddToOVString(out, " ");
            if (!status) status = AddToOVString(out, word.c_str());
        }
        word.clear();
    }
    // Nothing partial: a failed append leaves the text empty.
    if (status) SetOVString(out, "");
    return status;
}

// Reads the exact byte count given in the table. After a failed seek or read, text still has the
// full section length, so callers must go by the status.
int ReadWholeSection(FILE* file, const HeaderSectionRec table[kSectionCount], int index, std::string* text) {
    text->clear();
    if (!file || index < 0 || index >= kSectionCount) return -50;
    const HeaderSectionRec& row = table[index];
    if (row.offset <= 0 || row.length <= 0) return kDocNoData;
    text->assign(size_t(row.length), '\0');
    if (fseeko(file, off_t(row.offset), SEEK_SET) != 0) return -36;
    // A short read is an I/O error if the stream says so; otherwise the table promises more bytes
    // than the file holds.
    if (fread(&(*text)[0], 1, text->size(), file) != text->size()) return ferror(file) ? -36 : kDocFileTooSmall;
    return 0;
}

int loadPropin(_Molecule* molecule, FILE* file) {
    HeaderSectionRec table[kSectionCount];
    initKeywordArrayPOSIX(table);
    if (molecule && molecule->sections) std::memcpy(table, molecule->sections->rows, sizeof table);
    else if (int s = ParseHeaderRecordPOSIX(file, table)) return s;
    std::string text, block, refusal;
    const int status = ReadWholeSection(file, table, kSectionPropInput, &text);
    // A document without a property input is normal and leaves the molecule as it is.
    if (status == kDocNoData) return 0;
    if (status) return status;
    // Any refusal becomes the one code; the explanation in refusal is not passed on.
    if (!ReadPropertySection(text.data(), text.size(), &block, &refusal)) return kDocEndOfData;
    return readFEPropin(molecule, block.c_str());
}

int loadORVANTAPropin(_Molecule* molecule, const char* inputPath) {
    char* text = nullptr;
    int status = MakeORVANTASectionBuffer(inputPath, kSectionPropInput, &text);
    std::string block, refusal;
    if (status == 0)
        status = ReadPropertySection(text, strlen(text), &block, &refusal) ? readFEPropin(molecule, block.c_str())
                                                                            : kDocEndOfData;
    std::free(text);
    return status == kDocNoData || status == -43 ? 0 : status;  // no propin: nothing to apply
}

// Looks for text as a plain, case-sensitive substring, so "OPT" is also found inside "SOPT".
// Returns 0 when found and 401 when the section was read but lacks it; a null text also gives 401.
int FindKeywordInSection(_Molecule* molecule, int section, const char* text) {
    if (!molecule || molecule->docType != kDocTypeMolecule || !molecule->doc) return kDocNoData;
    FILE* file = molecule->doc->stream;
    bool opened = false;
    if (!file) {
        char path[PATH_MAX];
        if (!molecule->doc->file ||
            FSRefMakePath(molecule->doc->file, reinterpret_cast<UInt8*>(path), sizeof path) != noErr)
            return kDocNoData;
        file = std::fopen(path, "rb");
        if (!file) return kDocNoData;
        opened = true;
    }
    std::string body;
    // For a file opened here the molecule is withheld, so the section table comes from that file's
    // own header.
    int status = readSection(opened ? nullptr : molecule, file, section, &body);
    if (opened) std::fclose(file);
    if (status) return status;
    return text && body.find(text) != std::string::npos ? 0 : kNotFound;
}

int GetPropinFileKeywords(_Molecule* molecule, FILE* file, OVString** out) {
    if (!out) return -50;
    if (*out) ClearOVString(*out);
    if (!molecule || molecule->docType != kDocTypeMolecule || !file) return kDocNoData;
    std::string body;
    if (int s = readSection(molecule, file, kSectionPropInput, &body)) return s;
    std::vector<std::string> lines;
    // The lines are collected first so that the steps below can look ahead by index; a trailing CR
    // is cut from each.
    for (const std::string& line : words(body.c_str(), "\n")) {
        lines.push_back(line);
        if (!lines.back().empty() && lines.back().back() == '\r') lines.back().pop_back();
    }
    // The first line is the begin keyword; the text ends at the end keyword.
    size_t i = 1;
    // Must be asked after each step of i, since it also keeps lines[i] within range.
    auto atEnd = [&] { return i >= lines.size() || PropertyMarkerLine(lines[i], "ENDPROPIN", nullptr); };
    if (atEnd()) return kDocEndOfData;
    std::string work;
    int status = 0;
    // Leading "C " lines are joined with the first line after them: "C A", "C B", "D" become "A B
    // D". Reaching the end before that last line is an error.
    while (startsWithNoCase(lines[i], "C ")) {
        work += lines[i].substr(2);
        if (!work.empty()) work += ' ';
        ++i;
        if (atEnd()) {
            status = kDocEndOfData;
            break;
        }
    }
    if (status == 0) work += lines[i];
    bool rewritten = false;
    {
        std::vector<char> buffer(work.begin(), work.end());
        buffer.push_back('\0');
        // Either of POP and MULPOP brings in both, appended at the end of the text. The search
        // works on a separate NUL-ended buffer, from which the text is taken back.
        if (FindOptionKeyword(buffer.data(), "POP") || FindOptionKeyword(buffer.data(), "MULPOP")) {
            FindOptionKeyword(buffer.data(), "POP", 1);
            FindOptionKeyword(buffer.data(), "MULPOP", 1);
            work = buffer.data();
            work += " POP MULPOP";
            rewritten = true;
        }
    }
    // Text that ended among the "C " lines is still used if it asked for POP or MULPOP.
    if (status && !rewritten) return status;
    status = 0;
    for (const std::string& word : words(work.c_str(), " ")) {
        if (!IsProp(word.c_str())) continue;
        // Each accepted word goes in with a space before it; a failed append ends the loop and its
        // status is returned.
        if ((status = AddToOVString(out, (" " + word).c_str()))) break;
    }
    return status;
}
