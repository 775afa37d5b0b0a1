// Computational archive reader; see Archive.h.
#include "CLMacGUI/documents/Archive.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CLMacGUI/documents/MoleculeDirectory.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/model/FixedText.h"
#include "CLMacGUI/model/Keywords.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "kx/KXTokens.h"

namespace {

// Fills a molecule from the text of its computational archive, and reads the return code and
// message of a job. The loaders fetch the text from a document or a molecule folder and hand it to
// one reader, which first saves the present structure, then takes the level of theory from the
// third line, then walks the keyword blocks for geometry, orbitals, Hessian and energies. The
// saved structure lets a damaged archive be thrown away and the molecule rebuilt. The order
// matters: the theory must be known before an energy is stored, because it decides the unit and
// goes into the record.
constexpr int kLineSize = kSectionLineSize;

// Borrows what it points at: the archive text and the saved structure text must both outlive the
// reader.
struct ArchiveReader {
    _Molecule* molecule;
    const char* cursor;
    const char* end;
    FILE* document;  // the molecule's open document, or null
    const char* savedStructure;
    char line[kLineSize];

    // Moves the cursor on by one line and overwrites the line buffer, so a pointer into it shows
    // the new text after each call. Nonzero means the end of the data or an error.
    int next() { return MSEndOfSection(&cursor, end, line, kLineSize, kSectionArchive); }
};

// Needed because sscanf accepts "nan" as a number for %lf, so a damaged value would otherwise pass
// the field counts. The match ignores case and may be anywhere in the line.
bool hasNaN(const char* line) { return strcasestr(line, "nan") != nullptr; }

// Asks whether to drop a damaged archive. Cancel keeps what was read
// (-128); discarding gives the molecule back as it was, without archive.
int archiveDamage(ArchiveReader& r, const char* message) {
    _Molecule* m = r.molecule;
    std::string title = std::string("The computational archive for \"") + (m->name ? m->name : "") +
                        "\" appears to be corrupted.";
    std::string why = std::string(message) + "  Do you want to discard the archive?";
    int answer =
        OVModelAlert(kAlertNoteAlert, title.c_str(), why.c_str(), "Discard Archive", "Cancel", nullptr, 8);
    // Leaves before anything is reset, so coordinates and energies stored up to the damaged line
    // stay in the molecule.
    if (answer == kAlertResultCancel) return -128;
    // A copy is needed because the molecule's data is freed below. It starts as an initialised
    // table in case the molecule has none of its own.
    HeaderSectionRec keep[kSectionCount];
    initKeywordArrayPOSIX(keep);
    if (HeaderSectionRec* rows = MoleculeSectionTable(m)) {
        rows[kSectionArchive].offset = 0;
        rows[kSectionArchive].length = 0;
        // Copied after the archive row is zeroed, so the table put back later no longer lists the
        // archive.
        std::memcpy(keep, rows, sizeof keep);
        // The document forgets the archive too, unless it may not be written;
        // a header that cannot be written leaves the question for next time.
        if (r.document && m->doc && !m->doc->readOnly) WriteHeaderRecordPOSIX(r.document, rows);
    }
    m->calc.archiveTheory[0] = '\0';
    m->calc.archiveContents = 0;
    // The molecule is emptied and rebuilt here, so pointers taken from it earlier must not be used
    // afterwards. The callers keep to this by returning the result at once.
    freeMoleculeData(m);
    int status = initMolecule(m, 0);
    // The document's other sections stay where they are.
    if (status == 0 && m->sections) std::memcpy(MoleculeSectionTable(m), keep, sizeof keep);
    if (status == 0 && r.savedStructure) {
        int hessian = 0;
        ReadStructure(r.savedStructure, m->main, &hessian);
    }
    // A discard that succeeds gives 0, which the caller of the archive reader cannot tell from a
    // normal read.
    return status;
}

// The name of a level's method as the energy list shows it: the method
// word as written, without a spin prefix (UMP2 is MP2) but whole where its
// leading R or trailing parentheses belong to the name (RIMP2, RI-MP2,
// RM1, CCSD(T), QCISD(T)); "" for a word that is no method.
std::string levelMethodName(const char* method) {
    char prefix[kMethodPrefixSize] = "", suffix[kMethodSuffixSize] = "";
    if (IsMethod3(method, nullptr, prefix, suffix) <= 0) return "";
    std::string word(method, std::strcspn(method, " \t"));
    for (char& c : word) c = char(std::toupper(static_cast<unsigned char>(c)));
    // Cuts by the length of the prefix that IsMethod3 reported, not by looking at the letters:
    // UMP2 with prefix "U" gives "MP2", while a name reported without a prefix stays whole.
    return word.substr(std::strlen(prefix));
}

// Uses the theory name already stored in the molecule, so that must be set first. When no record
// can be made the energy is dropped silently and reading goes on.
void addEnergy(_Molecule* m, double value, const std::string& label, const char* basis) {
    _Energy* record = NewEnergy(m);
    if (!record) return;
    record->energy = value;
    SetupEnergyUnits(m->calc.archiveTheory, basis, label.c_str(), record);
}

// Whether the level has a correlated energy after its SCF energy.
bool isCorrelatedLevel(const char* method, int classWord) {
    // Either source is enough: the class bit from the parsed level, or the number IsWordMethod
    // gives the method word.
    const int theory = IsWordMethod(method);
    return (classWord & kLevelCorrelated) || theory == 5 || theory == 6 || theory == 7;
}

int readArchiveFrom(_Molecule* m, const char* text, OVString** structureText, int fromDatabase, FILE* document) {
    if (!text) return kArchiveNullText;
    if (!m || !m->main) return -50;
    CalcSetup& calc = m->calc;
    // Cleared before the first step that can fail, so an early return does not leave the previous
    // archive's theory and contents standing.
    calc.archiveContents = 0;
    calc.archiveTheory[0] = '\0';
    OVString* saved = nullptr;
    // Must come before any change to the molecule, since this text is what a discard rebuilds the
    // structure from.
    if (int status = SaveStructure(&saved, m->main, 1)) return status;
    // The copy lives to the end of the function, which lets the OVString be disposed on both paths
    // below while the reader keeps pointing at the text.
    std::string savedText = saved ? GetOVStringBuffer(saved) : "";
    if (structureText) {
        if (int status = SetOVString(structureText, savedText.c_str())) {
            DisposeOVString(&saved);
            return status;
        }
    }
    DisposeOVString(&saved);
    // The old energies have to go first: the loop below takes a non-null energy list as the sign
    // that this archive's energy was read.
    freeEnergy(m);

    ArchiveReader r{m, text, text + std::strlen(text), document, savedText.c_str(), {0}};
    // Leaves the third line in the buffer. An archive with fewer lines ends here with the line
    // reader's own status.
    for (int i = 0; i < 3; ++i)
        if (int status = r.next()) return status;
    // The line has fixed columns: the atom count in characters 0 to 3, the job state in 28 to 31,
    // and the method and basis words from 32 on.
    int atoms = archiveField(r.line, 0, 4);
    int jobState = archiveField(r.line, 28, 4);
    char method[kLineSize] = "", basis[kLineSize] = "";
    // The length test keeps the scan from starting beyond the end of a short line.
    if (std::strlen(r.line) > 32) sscanf(r.line + 32, "%1023s %1023s", method, basis);
    if (std::strlen(method) > 8) {
        // A long method word runs into the basis word.
        SetFixedText(basis, method + 8);
        // Cuts the method to its eight columns once the rest has been taken as the basis:
        // "QCISD(T)6-31G*" becomes "QCISD(T)" and "6-31G*".
        method[8] = '\0';
    }
    // No atoms means nothing more to read. The theory stays empty, and the job state keeps its
    // earlier value.
    if (atoms == 0) return 0;
    calc.archiveState = fromDatabase ? -88 : jobState;

    char reference[kLevelTextMax + 1] = "", methodName[kLevelTextMax + 1] = "", options[kLevelTextMax + 1] = "";
    int classWord = 0;
    parselevel_(method, basis, reference, methodName, options, &classWord, 0, 0, 0, 0, 0);
    // The class bits choose the name: no quantum bit means mechanics, then bit 4 means
    // semi-empirical. For the others IsMethod names the theory from the parsed method, or from the
    // word as written when the parsed one is not recognised.
    if (!(classWord & kLevelQuantum)) {
        SetFixedText(calc.archiveTheory, "Molecular Mechanics");
    } else if (classWord & 4) {
        SetFixedText(calc.archiveTheory, "Semi-Empirical");
    } else {
        char theory[kTheoryNameSize] = "";
        if (!IsMethod(methodName, theory)) IsMethod(method, theory);
        SetFixedText(calc.archiveTheory, theory);
    }
    const bool mechanics = std::strcmp(calc.archiveTheory, "Molecular Mechanics") == 0;

    _Structure* main = m->main;
    int real = 0;
    // Centres with atomic number 0 have no line in the archive. This count and the geometry loop
    // must skip the same centres, or the lines would be matched to the wrong atoms.
    for (int32_t i = 0; i < main->centreCount; ++i)
        if (main->centres[i]->atomicNumber != 0) ++real;
    if (atoms != real)
        return archiveDamage(r, "The number of atoms in this molecule does not agree with its computational archive.");

    // These flags allow an early stop: the WAVEFUNC, HESSIAN or ENERGY block that completes the
    // set of orbitals, Hessian and energy ends the loop, and later lines are not read.
    bool orbitals = false, hessian = false;
    int status;
    while ((status = r.next()) == 0) {
        const char* line = r.line;
        // The first letter is a quick filter and must be a capital, although the full comparison
        // ignores case. Lines that match no keyword fall through and are skipped.
        if (line[0] == 'G' && strncasecmp(line, "GEOMETRY", 8) == 0) {
            calc.archiveContents |= 1;
            for (int32_t i = 0; i < main->centreCount; ++i) {
                _Center* c = main->centres[i];
                if (c->atomicNumber == 0) continue;
                // Text that runs out inside the block returns the reader's status without asking
                // the user about damage.
                if (int s = r.next()) return s;
                if (hasNaN(r.line)) return archiveDamage(r, "NANs (Not a Number) were found in this archive.");
                int z = 0;
                double x, y, w;
                // Lines are paired with centres purely by order, so the atomic number is the check
                // that both lists still agree.
                if (sscanf(r.line, "%d %lf %lf %lf", &z, &x, &y, &w) != 4 || z != c->atomicNumber)
                    return archiveDamage(r, "The atomic numbers don't match their respective atoms between the "
                                            "molecule and the computational archive.");
                // The archive holds Bohr and the molecule Angstrom: 1.889726878 in the file
                // becomes 1.0 here.
                c->x = x / kBohrPerAngstrom;
                c->y = y / kBohrPerAngstrom;
                c->z = w / kBohrPerAngstrom;
            }
            // Runs once after the loop, when every real centre has its new position.
            UpdateLigandCoords(main);
        } else if (line[0] == 'O' && strncasecmp(line, "ORBITALS", 8) == 0) {
            // The engines' own archives name their orbital block so.
            calc.archiveContents |= 2;
            orbitals = true;
        } else if (line[0] == 'W' && std::strstr(line, "WAVEFUNC")) {
            calc.archiveContents |= 2;
            orbitals = true;
            char first[kLineSize], second[kLineSize];
            // The second word names the orbital set. Without one the field keeps what it had.
            if (sscanf(line, "%1023s %1023s", first, second) == 2) SetFixedText(calc.orbitalSetName, second);
            if (hessian && m->energies) break;
        } else if (line[0] == 'H' && std::strstr(line, "HESSIAN")) {
            calc.archiveContents |= 4;
            hessian = true;
            char first[kLineSize], second[kLineSize];
            if (sscanf(line, "%1023s %1023s", first, second) == 2) SetFixedText(calc.hessianName, second);
            if (orbitals && m->energies) break;
        } else if (line[0] == 'E' && std::strstr(line, "ENERGY")) {
            if (int s = r.next()) return s;
            if (hasNaN(r.line)) return archiveDamage(r, "NANs (Not a Number) were found in this archive.");
            // Fortran may write exponents with D, where sscanf would stop: "-1.5D+02" would read
            // as -1.5 instead of -150.
            for (char* p = r.line; *p; ++p)
                if (*p == 'd' || *p == 'D') *p = 'e';
            double values[2] = {0, 0};
            int n = sscanf(r.line, "%lf %lf", &values[0], &values[1]);
            if (n >= 1) {
                // Mechanics and semi-empirical engines write kcal/mol. Every
                // mechanics level counts, AMBER and CHARMM included.
                bool kcal = mechanics;
                for (const char* word : {"SYBYL", "MMFF", "MMFFaq", "AM1", "PM3", "MNDO"})
                    if (strcasestr(basis, word)) kcal = true;
                // A correlated level's first energy is its SCF energy; the
                // second, the level's own, is the molecule's energy.
                const bool correlated = isCorrelatedLevel(method, classWord) && n == 2;
                // The SCF energy under a correlated level names Hartree-Fock
                // in full: the basis alone would pass for the level's own.
                const std::string label = EnergyLevelLabel(method, basis);
                // For an MP2/6-31G* archive with the values -76.0 and -76.2, this stores -76.0 as
                // "HF/6-31G*" and the next line stores -76.2 as "MP2/6-31G*". With a single value
                // the level's own label is used. A kcal/mol value is scaled to hartrees, so 100
                // becomes 0.15936.
                addEnergy(m, kcal ? values[0] * kHartreePerKcal : values[0],
                          correlated ? "HF/" + std::string(basis) : label, basis);
                if (correlated) addEnergy(m, values[1], label, basis);
            }
            if (orbitals && hessian) break;
        }
    }
    // The end of the data is the normal way out, and an early break leaves status at 0. Other
    // values are read errors.
    if (status != 0 && status != kDocEndOfData) return status;
    // The derived geometry and the view are brought up to date only now, when no later line can
    // move an atom.
    orientLinks(main);
    RecalcBoundingSphere(m);
    OVModelFitView(m);
    return 0;
}

}  // namespace

std::string EnergyLevelLabel(const char* method, const char* basis) {
    const std::string name = levelMethodName(method);
    if (name.empty()) {
        char label[kPrettyLevelMax + 1] = "";
        prettyprintmethod_(method, basis, label, 0, 0, 0);
        return label;
    }
    // Tested before the Hartree-Fock case, so HF with an empty basis is labelled "HF" and not an
    // empty string.
    if (!basis[0] || strcasecmp(basis, name.c_str()) == 0) return name;
    if (name == "HF") return basis;
    return name + "/" + basis;
}

int archiveField(const char* text, int offset, int length) {
    char field[16] = {0};
    // The field holds at most 15 characters and a terminator; a longer request gives 0, as does
    // text that is not a number.
    if (!text || offset < 0 || length <= 0 || length >= int(sizeof field)) return 0;
    size_t n = std::strlen(text);
    // Asking for 4 characters from offset 2 of "  12" builds "12" and two blanks, and gives 12.
    for (int i = 0; i < length; ++i) field[i] = size_t(offset + i) < n ? text[offset + i] : ' ';
    return std::atoi(field);
}

int readArchive(_Molecule* molecule, const char* text, OVString** structureText, int fromDatabase) {
    // Without an open document, discarding a damaged archive changes only the molecule in memory
    // and rewrites no file header.
    return readArchiveFrom(molecule, text, structureText, fromDatabase, nullptr);
}

int loadArchive(_Molecule* molecule, FILE* file) {
    if (!file) return -38;
    if (!molecule) return -50;
    HeaderSectionRec table[kSectionCount];
    if (int status = ParseHeaderRecordPOSIX(file, table)) return status;
    if (table[kSectionArchive].length <= 0) return 0;
    char* body = nullptr;
    int status = MakeSectionBufPOSIX(file, table, kSectionArchive, &body);
    if (status == kDocNoData) return 0;
    if (status) return status;
    OVString* saved = nullptr;
    // The open file goes along so that a discard can also clear the archive's row in its header.
    status = readArchiveFrom(molecule, body, &saved, 0, file);
    DisposeOVString(&saved);
    // The reader's cursor runs through this buffer, so it can be freed only after reading has
    // finished.
    std::free(body);
    return status;
}

int loadORVANTAArchive(_Molecule* molecule, const char* inputPath) {
    if (!molecule || !inputPath) return -50;
    char* text = nullptr;
    int status = MakeORVANTASectionBuffer(inputPath, kSectionArchive, &text);
    if (status == -43 || status == kDocNoData) return 0;  // no archive is no error
    if (status) return status;
    OVString* saved = nullptr;
    status = readArchive(molecule, text, &saved, 0);
    DisposeOVString(&saved);
    std::free(text);
    return status;
}

std::string JobRetCodeMessage(const char* text) {
    if (!text) return "";
    const char* cursor = text;
    const char* end = text + std::strlen(text);
    char line[kLineSize];
    // Called to step over the code line; its text is overwritten by the second call. Only a real
    // read error stops here.
    const int first = MSEndOfSection(&cursor, end, line, kLineSize, kSectionRetCode);
    if (first && first != kDocEndOfData) return "";
    return MSEndOfSection(&cursor, end, line, kLineSize, kSectionRetCode) == 0 ? line : "";
}

bool DocumentJobReturn(const char* path, int* code, std::string* message) {
    // Both results are cleared before anything can fail, so a false return leaves them at 0 and
    // empty. Either pointer may be null.
    if (code) *code = 0;
    if (message) message->clear();
    FILE* file = path ? std::fopen(path, "r") : nullptr;
    if (!file) return false;
    HeaderSectionRec table[kSectionCount];
    char* buffer = nullptr;
    // The steps run in order and stop at the first failure. The buffer is then still null unless
    // the section reader set it, and freeing null does nothing.
    bool read = ParseHeaderRecordPOSIX(file, table) == 0 &&
                MakeSectionBufPOSIX(file, table, kSectionRetCode, &buffer) == 0 && buffer;
    if (read) {
        // The first line's first integer, as GetJobRetCode reads it.
        const char* cursor = buffer;
        char line[kLineSize];
        const int status = MSEndOfSection(&cursor, buffer + std::strlen(buffer), line, kLineSize, kSectionRetCode);
        int value = 0;
        // An end-of-data status still counts when the line holds text, so a section made of one
        // last line is read.
        read = (status == 0 || (status == kDocEndOfData && line[0])) && sscanf(line, "%d", &value) == 1;
        if (read && code) *code = value;
        if (read && message) *message = JobRetCodeMessage(buffer);
    }
    std::free(buffer);
    std::fclose(file);
    return read;
}

int GetJobRetCode(_Molecule* molecule, const char* text) {
    if (!text) return kArchiveNullText;
    if (!molecule) return -50;
    const char* cursor = text;
    const char* end = text + std::strlen(text);
    char line[kLineSize];
    int status = MSEndOfSection(&cursor, end, line, kLineSize, kSectionRetCode);
    if (status && status != kDocEndOfData) return status;
    if (status == kDocEndOfData && !line[0]) return status;
    int code = 0, second = 0;
    // The stored code is left unchanged when the line does not begin with an integer; the message
    // is set in either case.
    if (sscanf(line, "%d %d", &code, &second) >= 1) molecule->jobRetCode = code;
    SetFixedText(molecule->jobMessage, JobRetCodeMessage(text).c_str());
    return 0;
}
