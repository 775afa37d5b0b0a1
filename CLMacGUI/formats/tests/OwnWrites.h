// Every file our writers make of one molecule, as the export makes them,
// for the corpus of our own writes: ForeignCorpusTest reads them back and
// compares them with the texts RDKit and Open Babel read
// (tools/formats/foreign_corpus.py --own, through the own_writes tool).
//
// Formats: "sdf" (molfile and "$$$$"), "mol2", "mol" (old Sybyl), "mmod"
// (MacroModel), "pdb", "xyz" (the counted list), "smi" (canonical SMILES
// and the name), "skc" and "tgf" (sketches); and two files made from the
// PDB file that state no bond orders: "pdb-single" (each CONECT partner
// named once) and "pdb-bare" (no CONECT records). The writers' date and
// time (the molfile's second line, the PDB remark) are written as a fixed
// text, so a text is the same whenever it is written.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/formats/ForeignFile.h"
#include "CLMacGUI/formats/ForeignText.h"
#include "CLMacGUI/formats/MDLsd.h"
#include "CLMacGUI/formats/MDLskc.h"
#include "CLMacGUI/formats/MacroModel.h"
#include "CLMacGUI/formats/PDBFile.h"
#include "CLMacGUI/formats/Radicals.h"
#include "CLMacGUI/formats/SmilesReader.h"
#include "CLMacGUI/formats/SmilesWriter.h"
#include "CLMacGUI/formats/SybylMol.h"
#include "CLMacGUI/formats/XYZFile.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/SybylTypes.h"
#include "platform/carbon/dialogs/Alerts.h"

struct OwnWrite {
    std::string format, text;
};

namespace own_writes {

// What body writes onto a memory file; empty when it fails.
template <typename Body>
std::string Written(Body body) {
    char* bytes = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&bytes, &size);
    if (!file) return "";
    const int status = body(file);
    fclose(file);
    std::string text(bytes ? bytes : "", size);
    free(bytes);
    return status == 0 ? text : "";
}

// What a CStream writer writes, through a scratch file.
template <typename Body>
std::string Streamed(Body body) {
    char path[] = "/tmp/ov_own_writes.XXXXXX";
    const int descriptor = mkstemp(path);
    if (descriptor < 0) return "";
    close(descriptor);
    std::string text;
    {
        CStream stream;
        if (stream.fopen(path, "wb")) {
            body(&stream);
            stream.fclose();
            if (FILE* in = fopen(path, "rb")) {
                char chunk[4096];
                for (size_t n; (n = fread(chunk, 1, sizeof chunk, in)) > 0;) text.append(chunk, n);
                fclose(in);
            }
        }
    }
    remove(path);
    return text;
}

// The text with its line `number` (from 1) replaced by `fixed`.
inline std::string FixLine(const std::string& text, size_t number, const std::string& fixed) {
    size_t begin = 0;
    for (size_t k = 1; k < number && begin != std::string::npos; ++k) {
        begin = text.find('\n', begin);
        if (begin != std::string::npos) ++begin;
    }
    if (begin == std::string::npos || begin >= text.size()) return text;
    const size_t end = text.find('\n', begin);
    return text.substr(0, begin) + fixed + (end == std::string::npos ? "" : text.substr(end));
}

// The PDB text with its remark's date and time left out.
inline std::string FixRemark(const std::string& text) {
    const size_t at = text.find("\nREMARK ");
    if (at == std::string::npos) return text;
    const size_t end = text.find('\n', at + 1);
    return text.substr(0, at) + "\nREMARK OrvantaModel exported" + text.substr(end);
}

// The PDB text with each CONECT record's partners named once, or without
// CONECT records.
inline std::string ConectSingle(const std::string& pdb, bool drop) {
    std::string out;
    size_t at = 0;
    while (at < pdb.size()) {
        size_t end = pdb.find('\n', at);
        if (end == std::string::npos) end = pdb.size();
        std::string line = pdb.substr(at, end - at);
        at = end + 1;
        if (line.compare(0, 6, "CONECT") == 0) {
            if (drop) continue;
            std::vector<std::string> seen;
            std::string kept = line.substr(0, 11);
            for (size_t k = 11; k + 5 <= line.size(); k += 5) {
                const std::string field = line.substr(k, 5);
                bool again = false;
                for (const std::string& s : seen) again = again || s == field;
                if (again) continue;
                seen.push_back(field);
                kept += field;
            }
            line = kept;
        }
        out += line + "\n";
    }
    return out;
}

}  // namespace own_writes

// The files of the list's molecule m (the list holding m alone, as the
// sketch and XYZ list writers write every molecule of a list).
inline std::vector<OwnWrite> OwnWrites(_MoleculeList* list, _Molecule* m) {
    using namespace own_writes;
    std::vector<OwnWrite> out;
    std::string molfile;
    if (MolfileText(m, &molfile) == 0)
        out.push_back({"sdf", FixLine(molfile, 2, "  Orvanta 01012700003D") + "$$$$\n"});
    SybylTyping mol2Typing, typing;
    int untypedAtoms = 0, untypedBonds = 0;
    if (TypeSybylStructure(m, &mol2Typing, &untypedAtoms, &untypedBonds, true) >= 0 &&
        TypeSybylStructure(m, &typing, &untypedAtoms, &untypedBonds) >= 0) {
        // Untyped atoms as the writers write them after the user's OK.
        for (SybylTyping* t : {&mol2Typing, &typing})
            for (int& type : t->atomTypes)
                if (type <= 0) type = kSybylDummy;
        out.push_back({"mol2", Written([&](FILE* f) { return WriteSybylMol2Text(f, m, mol2Typing, -1); })});
        out.push_back({"mol", Written([&](FILE* f) { return WriteSybylMolText(f, m, typing); })});
    }
    std::vector<int> types, bondTypes;
    if (xtoMacroModel(m->main, &types, &bondTypes, &untypedAtoms, &untypedBonds) >= 0)
        out.push_back({"mmod", Written([&](FILE* f) { return WriteMacroModelText(f, m, types, bondTypes, "own", -1); })});
    const std::string pdb = FixRemark(Written([&](FILE* f) { return WritePDBText(f, m); }));
    out.push_back({"pdb", pdb});
    out.push_back({"xyz", Written([&](FILE* f) { return WriteXYZJmolText(f, list); })});
    std::string smiles;
    if (CSmilesWriter().PutToSmiles(m, &smiles) == 0)
        out.push_back({"smi", smiles + "\t" + (m->name ? m->name : "") + "\n"});
    out.push_back({"skc", Streamed([&](CStream* s) { return CMDLskc().WriteSKCList(s, list); })});
    out.push_back({"tgf", Streamed([&](CStream* s) { return CMDLskc().WriteTGFList(s, list); })});
    out.push_back({"pdb-single", ConectSingle(pdb, false)});
    out.push_back({"pdb-bare", ConectSingle(pdb, true)});
    return out;
}

// Reads one of our files into first (a member of list) with the reader of
// its format, as the file is opened; "pdb-bare" with "Add Bonds" answered,
// every other question with its default. 0, or the reader's status with
// why. The alerts of the read stay in OVShownAlerts.
inline int ReadOwnWrite(_MoleculeList* list, _Molecule* first, const OwnWrite& file, std::string* why) {
    OVClearAlerts();
    std::string text = file.text;
    if (file.format == "sdf" || file.format == "skc" || file.format == "tgf") {
        CStream stream;
        stream.fopen(text.data(), "rb", int32_t(text.size()));
        const uint32_t type = file.format == "sdf" ? 'sdf ' : file.format == "skc" ? 'skc ' : 'tgf ';
        return ReadMDLStream(list, first, &stream, type, why) ? 0 : -1;
    }
    if (file.format == "smi") {
        CSmilesReader reader;
        int position = 0;
        const int status = reader.GetFromSmiles(first, text.substr(0, text.find('\t')), why, &position);
        return status == kSmilesStereoNotBuilt ? 0 : status;
    }
    FILE* stream = fmemopen(&text[0], text.size(), "r");
    if (!stream) return -999;
    int status = -999;
    if (file.format == "mol2") status = ReadSybylMol2File(first, stream, why);
    else if (file.format == "mol") status = ReadSybylMolFile(first, stream, why);
    else if (file.format == "mmod") status = ReadMacroModelFile(first, stream, why);
    else if (file.format == "xyz") status = ReadXYZInto(list, first, stream, why);
    else if (file.format.compare(0, 3, "pdb") == 0) {
        if (file.format == "pdb-bare") OVScriptAlertAnswer(2);  // "Add Bonds"
        status = readPDBFull(first, stream, why);
    }
    fclose(stream);
    return status;
}

// What a reader read, in the corpus's words (atoms numbered from 0 in
// structure order):
//   atoms Z... | bonds i-j:order... | charges i:q... | radicals i:n... |
//   isotopes i:mass... | key <canonical SMILES>
// orders as stored (5 aromatic); charges, radicals (RadicalElectronsByAtom)
// and mass numbers other than the element's default only where present.
inline std::string ReadingOf(_Molecule* m) {
    const _Structure* s = m->main;
    std::string atoms = "atoms", bonds = "bonds", charges = "charges", radicals = "radicals", isotopes = "isotopes";
    const std::vector<int> unpaired = RadicalElectronsByAtom(m);
    for (int32_t i = 0; i < s->centreCount; ++i) {
        _Center* c = s->centres[i];
        c->serial = i;
        atoms += " " + std::to_string(c->atomicNumber);
        const CFraction q = GetCenterFormalCharge(c);
        if (q.numerator != 0 && q.denominator == 1) charges += " " + std::to_string(i) + ":" + std::to_string(q.numerator);
        if (unpaired[size_t(i)]) radicals += " " + std::to_string(i) + ":" + std::to_string(unpaired[size_t(i)]);
        if (c->isotope != ForeignDefaultMass(c->atomicNumber))
            isotopes += " " + std::to_string(i) + ":" + std::to_string(c->isotope);
    }
    for (int32_t k = 0; k < s->linkCount; ++k) {
        const _Link* l = s->links[k];
        if (!l->a || !l->b || l->order == 0) continue;
        bonds += " " + std::to_string(l->a->serial) + "-" + std::to_string(l->b->serial) + ":" + std::to_string(l->order);
    }
    std::string key;
    CSmilesWriter().PutToSmiles(m, &key);
    return atoms + " | " + bonds + " | " + charges + " | " + radicals + " | " + isotopes + " | key " + key;
}
