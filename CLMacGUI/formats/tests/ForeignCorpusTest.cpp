// Files that Open Babel and RDKit write (SD and molfiles V2000 and V3000,
// mol2, PDB, XYZ) of charged and aromatic molecules in several atom orders
// (tools/formats/foreign_corpus.py), each read by our reader: the atoms in
// file order, the bonds, and bond orders and charges that are one of the
// written molecule's resonance and Kekule forms (aromatic and delocalised
// bonds may be read aromatic), hydrogens included as atoms; and the name
// lookup that each read runs uses the key of the molecule written.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/formats/ForeignFile.h"
#include "CLMacGUI/formats/NameDatabase.h"
#include "CLMacGUI/formats/PDBFile.h"
#include "CLMacGUI/formats/SmilesReader.h"
#include "CLMacGUI/formats/SmilesFile.h"
#include "CLMacGUI/formats/SmilesWriter.h"
#include "CLMacGUI/formats/SybylMol.h"
#include "CLMacGUI/formats/XYZFile.h"
#include "CLMacGUI/formats/tests/CisTransLabels.h"
#include "CLMacGUI/formats/tests/CorpusFolder.h"
#include "CLMacGUI/formats/tests/ForeignFixture.h"
#include "CLMacGUI/formats/tests/OwnCorpusKnown.h"
#include "CLMacGUI/formats/tests/OwnWrites.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/SybylTypes.h"
#include "platform/carbon/dialogs/Alerts.h"

namespace {

// One written file and the molecule it was written from.
struct CorpusFile {
    std::string writer, format, molecule, order;  // "obabel mol2 acetate 3"
    std::string smiles;                            // what the molecule was made from
    std::string text;
    std::vector<int> atoms;                        // atomic numbers, file order
    std::vector<std::pair<int, int>> bonds;        // atom indices
    std::vector<bool> aromatic;                    // per bond
    std::vector<std::pair<std::vector<int>, std::vector<int>>> forms;  // bond orders, charges
    // The corpus of our own writes: the radicals and mass numbers of the
    // molecule's atoms, RDKit's canonical text of it, the CRC-32 of each
    // file we wrote of it, and what the peers read of those files.
    std::map<int, int> radicals, isotopes;
    std::string key;
    std::map<std::string, std::string> crcs;  // format -> hexadecimal CRC-32
    struct PeerReading {
        std::string reader, format, text;
    };
    std::vector<PeerReading> readings;
    // A file of several molecules: how many it holds, and which of them
    // (from 0) the entry describes; 0 members for a file of one.
    int members = 0, member = 0;
    std::string label() const { return writer + " " + format + " " + molecule + " " + order; }
};

std::vector<int> Numbers(const std::string& text) {
    std::vector<int> out;
    std::istringstream in(text);
    for (int n; in >> n;) out.push_back(n);
    return out;
}

// What a reader read, in the corpus's words (OwnWrites.h, ReadingOf):
// "atoms Z... | bonds i-j:order... | charges i:q... | radicals i:n... |
// isotopes i:mass... | hydrogens i:n... | key TEXT", or "key TEXT" alone
// (a SMILES file, whose atoms come in the text's order).
struct Reading {
    bool graph = false;  // atoms and bonds in file order
    std::vector<int> atoms;
    std::map<std::pair<int, int>, int> orders;
    std::map<int, int> charges, radicals, isotopes, hydrogens;
    std::string key;
};

std::map<int, int> Sparse(const std::string& words) {
    std::map<int, int> out;
    std::istringstream in(words);
    for (std::string word; in >> word;) {
        int i = 0, value = 0;
        if (sscanf(word.c_str(), "%d:%d", &i, &value) == 2) out[i] = value;
    }
    return out;
}

Reading ParseReading(const std::string& text) {
    Reading r;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(" | ", at);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(at, end - at);
        const size_t blank = part.find(' ');
        const std::string name = part.substr(0, blank), rest = blank == std::string::npos ? "" : part.substr(blank + 1);
        if (name == "atoms") {
            r.graph = true;
            r.atoms = Numbers(rest);
        } else if (name == "bonds") {
            std::istringstream in(rest);
            for (std::string word; in >> word;) {
                int a = 0, b = 0, order = 0;
                if (sscanf(word.c_str(), "%d-%d:%d", &a, &b, &order) == 3) r.orders[{std::min(a, b), std::max(a, b)}] = order;
            }
        } else if (name == "charges") {
            r.charges = Sparse(rest);
        } else if (name == "radicals") {
            r.radicals = Sparse(rest);
        } else if (name == "isotopes") {
            r.isotopes = Sparse(rest);
        } else if (name == "hydrogens") {
            r.hydrogens = Sparse(rest);
        } else if (name == "key") {
            r.key = text.substr(at + 4);  // the rest of the line: a text may hold " | "
            break;
        }
        at = end + 3;
    }
    return r;
}

std::vector<CorpusFile> ReadCorpus(const char* name = "foreign_corpus.txt.gz") {
    std::string all;
    gzFile packed = gzopen((std::string(OV_TEST_DATA_DIR) + "/" + name).c_str(), "rb");
    if (!packed) return {};
    char chunk[65536];
    for (int n; (n = gzread(packed, chunk, sizeof chunk)) > 0;) all.append(chunk, size_t(n));
    gzclose(packed);
    std::vector<CorpusFile> files;
    std::istringstream in(all);
    std::string line;
    bool inText = false;
    while (std::getline(in, line)) {
        if (line.rfind("@@@ expect", 0) == 0) {
            inText = false;
        } else if (line.rfind("@@@ ", 0) == 0) {
            files.emplace_back();
            std::istringstream head(line.substr(4));
            head >> files.back().writer >> files.back().format >> files.back().molecule >> files.back().order;
            inText = true;
        } else if (files.empty()) {
            continue;
        } else if (inText) {
            files.back().text += line + "\n";
        } else if (line.rfind("smiles ", 0) == 0) {
            files.back().smiles = line.substr(7);
        } else if (line.rfind("atoms ", 0) == 0) {
            files.back().atoms = Numbers(line.substr(6));
        } else if (line.rfind("bonds ", 0) == 0) {
            std::istringstream bonds(line.substr(6));
            for (std::string bond; bonds >> bond;) {
                int a = 0, b = 0, flag = 0;
                sscanf(bond.c_str(), "%d-%d:%d", &a, &b, &flag);
                files.back().bonds.emplace_back(std::min(a, b), std::max(a, b));
                files.back().aromatic.push_back(flag != 0);
            }
        } else if (line.rfind("form ", 0) == 0) {
            const size_t bar = line.find('|');
            files.back().forms.emplace_back(Numbers(line.substr(5, bar - 5)), Numbers(line.substr(bar + 1)));
        } else if (line.rfind("radicals", 0) == 0) {
            files.back().radicals = Sparse(line.substr(8));
        } else if (line.rfind("isotopes", 0) == 0) {
            files.back().isotopes = Sparse(line.substr(8));
        } else if (line.rfind("key ", 0) == 0) {
            files.back().key = line.substr(4);
        } else if (line.rfind("members ", 0) == 0) {
            files.back().members = atoi(line.c_str() + 8);
        } else if (line.rfind("member ", 0) == 0) {
            files.back().member = atoi(line.c_str() + 7);
        } else if (line.rfind("crc ", 0) == 0) {
            std::istringstream words(line.substr(4));
            std::string format, crc;
            words >> format >> crc;
            files.back().crcs[format] = crc;
        } else if (line.rfind("read ", 0) == 0) {
            std::istringstream words(line.substr(5));
            CorpusFile::PeerReading reading;
            words >> reading.reader >> reading.format;
            std::getline(words >> std::ws, reading.text);
            files.back().readings.push_back(reading);
        }
    }
    return files;
}

// Empty when the reading has the file's atoms (in file order), bonds, and
// bond orders and charges of one of the molecule's forms, else what differs.
std::string GraphDifference(const Reading& r, const CorpusFile& file) {
    if (r.atoms.size() != file.atoms.size())
        return std::to_string(r.atoms.size()) + " atoms for " + std::to_string(file.atoms.size());
    for (size_t i = 0; i < r.atoms.size(); ++i)
        if (r.atoms[i] != file.atoms[i]) return "atom " + std::to_string(i) + " is element " + std::to_string(r.atoms[i]);
    if (r.orders.size() != file.bonds.size())
        return std::to_string(r.orders.size()) + " bonds for " + std::to_string(file.bonds.size());
    for (const auto& bond : file.bonds)
        if (!r.orders.count(bond)) return "no bond " + std::to_string(bond.first) + "-" + std::to_string(bond.second);
    std::vector<int> charges(r.atoms.size(), 0);
    for (const auto& [i, q] : r.charges)
        if (size_t(i) < charges.size()) charges[size_t(i)] = q;
    // A bond may be read aromatic (5) where it is aromatic or
    // delocalised: single in one form and double in another (the two
    // C-O of a carboxylate).
    std::vector<bool> delocalised(file.bonds.size(), false);
    for (size_t k = 0; k < file.bonds.size(); ++k)
        for (const auto& form : file.forms) delocalised[k] = delocalised[k] || form.first[k] != file.forms[0].first[k];
    for (const auto& [formOrders, formCharges] : file.forms) {
        bool same = formCharges == charges;
        for (size_t k = 0; same && k < file.bonds.size(); ++k) {
            const int read = r.orders.at(file.bonds[k]);
            same = read == formOrders[k] || (read == 5 && (file.aromatic[k] || delocalised[k]));
        }
        if (same) return "";
    }
    std::string text = "bond orders or charges of no form:";
    for (size_t i = 0; i < charges.size(); ++i)
        if (charges[i]) text += " atom " + std::to_string(i) + " " + std::to_string(charges[i]);
    for (size_t k = 0; k < file.bonds.size(); ++k)
        if (r.orders.at(file.bonds[k]) != 1)
            text += " " + std::to_string(file.bonds[k].first) + "-" + std::to_string(file.bonds[k].second) + ":" +
                    std::to_string(r.orders.at(file.bonds[k]));
    return text;
}

class ForeignCorpus : public ForeignFixture {
  protected:
    void SetUp() override {
        ForeignFixture::SetUp();
        OVClearAlerts();
    }
    // The file read by the reader of its format into the first molecule;
    // the reader's status and why.
    int readFile(const CorpusFile& file, std::string* why) {
        if (file.format == "v2000" || file.format == "v3000" || file.format == "sdf" || file.format == "sdf3")
            return read(file.text, 'sdf ', why) ? 0 : -1;
        buffer = file.text;
        FILE* stream = fmemopen(&buffer[0], buffer.size(), "r");
        if (!stream) return -999;
        int status;
        if (file.format == "mol2") status = ReadSybylMol2File(first, stream, why);
        else if (file.format == "xyz") status = ReadXYZInto(list, first, stream, why);
        else status = readPDBFull(first, stream, why);
        fclose(stream);
        return status;
    }
    // The file read as a document of its format is opened: SD texts
    // through the stream the dispatch opens, the others through the
    // reader table; a PDB file without CONECT records with "Add Bonds"
    // answered.
    int readAsOpened(const CorpusFile& file) {
        if (file.format.rfind("sdf", 0) == 0) return read(file.text, 'sdf ') ? 0 : -1;
        _DocInfo document{};
        document.type = file.format == "mol2"   ? 'Syb2'
                        : file.format == "xyz"  ? 'xyz '
                        : file.format == "mmod" ? 'Macr'
                                                : 'pdb ';
        if (file.format == "pdb-bare") OVScriptAlertAnswer(2);  // "Add Bonds"
        buffer = file.text;
        FILE* stream = fmemopen(&buffer[0], buffer.size(), "r");
        if (!stream) return -999;
        const int status = ReadForeignFile(&document, first, stream);
        fclose(stream);
        return status;
    }
    // The first molecule as our mol2 writer writes it (charges stated).
    std::string mol2OfFirst() {
        SybylTyping typing;
        int untypedAtoms = 0, untypedBonds = 0;
        if (TypeSybylStructure(first, &typing, &untypedAtoms, &untypedBonds, true) < 0) return "";
        for (int& type : typing.atomTypes)
            if (type <= 0) type = kSybylDummy;
        char* text = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&text, &size);
        if (!out) return "";
        const int status = WriteSybylMol2Text(out, first, typing, -1);
        fclose(out);
        std::string written(text, size);
        free(text);
        return status == 0 ? written : "";
    }
    // Empty when the first molecule is the file's molecule, else what differs.
    std::string difference(const CorpusFile& file) const { return GraphDifference(ParseReading(ReadingOf(first)), file); }
};

// Open Babel writes a carboxylate's two C-O bonds "ar", both oxygens
// O.co2, and the charge in a UNITY_ATOM_ATTR record on one oxygen: the
// double bond goes to the other one in every atom order. One step on,
// what was read is exported as mol2 and read back the same.
TEST_F(ForeignCorpus, EveryWrittenFileReadsAsTheWrittenMolecule) {
    const std::vector<CorpusFile> files = ReadCorpus();
    ASSERT_GE(files.size(), 2100u);
    std::map<std::string, std::pair<int, int>> tally;  // writer and format -> (read right, files)
    std::vector<std::string> wrong;
    for (const CorpusFile& file : files) {
        Reset();
        OVClearAlerts();
        std::string why;
        const int status = readFile(file, &why);
        std::string difference = status != 0 ? "status " + std::to_string(status) + " " + why : this->difference(file);
        if (difference.empty()) {
            const std::string exported = mol2OfFirst();
            Reset();
            CorpusFile again = file;
            again.format = "mol2";
            again.text = exported;
            const int back = readFile(again, &why);
            difference = back != 0 ? "our mol2 export reads with status " + std::to_string(back) + " " + why
                                    : this->difference(file);
            if (!difference.empty()) difference = "our mol2 export: " + difference;
        }
        auto& [right, all] = tally[file.writer + " " + file.format];
        ++all;
        if (difference.empty()) ++right;
        else wrong.push_back(file.label() + ": " + difference);
    }
    std::string summary;
    for (const auto& [kind, counts] : tally)
        summary += kind + " " + std::to_string(counts.first) + "/" + std::to_string(counts.second) + "\n";
    for (size_t i = 0; i < wrong.size() && i < 400; ++i) summary += wrong[i] + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << files.size() << " read wrong\n" << summary;
}

// The name database knows a structure by its canonical SMILES. A molecule
// read from any file, whatever its writer and format (XYZ through the
// bonds and charges perceived), has the canonical SMILES of the molecule
// the file was written from, so the lookup after the read finds its name.
TEST_F(ForeignCorpus, EveryWrittenFileHasTheLookupKeyOfItsMolecule) {
    const std::vector<CorpusFile> files = ReadCorpus();
    ASSERT_GE(files.size(), 2000u);
    CSmilesWriter writer;
    std::map<std::string, std::string> keys;  // SMILES -> canonical SMILES
    // SMILES -> the mirror-blind key of its build with every configuration
    // stated, where the SMILES leaves some open (a file states them all).
    std::map<std::string, std::string> statedKeys;
    std::map<std::string, std::pair<int, int>> tally;
    std::vector<std::string> wrong;
    int resonanceForms = 0, statedOpenStereo = 0;
    for (const CorpusFile& file : files) {
        ASSERT_FALSE(file.smiles.empty()) << file.label();
        if (!keys.count(file.smiles)) {
            Reset();
            CSmilesReader reader;
            std::string errorText;
            int errorPosition = 0;
            ASSERT_EQ(reader.GetFromSmiles(first, file.smiles, &errorText, &errorPosition), 0) << file.smiles;
            keys[file.smiles] = writer.PutToSmiles(first);
            ASSERT_FALSE(keys[file.smiles].empty()) << file.smiles;
            for (int32_t i = 0; i < first->main->centreCount; ++i)
                first->main->centres[i]->flags &= ~(kCenterStereoOpen | kCenterDoubleBondOpen);
            const std::string stated = writer.PutToSmiles(first);
            if (stated != keys[file.smiles]) statedKeys[file.smiles] = CNameDatabase::StereoFilter(stated);
        }
        // Through the data-file dispatch, as a document of the file's type
        // is opened (SD files through the stream the dispatch opens on
        // their path).
        Reset();
        OVClearAlerts();
        const uint32_t type = file.format == "mol2" ? 'Syb2' : file.format == "xyz" ? 'xyz ' : file.format == "pdb" ? 'pdb ' : 'sdf ';
        int status;
        if (type == 'sdf ') {
            status = read(file.text, type) ? 0 : -1;
        } else {
            _DocInfo document{};
            document.type = type;
            buffer = file.text;
            FILE* stream = fmemopen(&buffer[0], buffer.size(), "r");
            ASSERT_NE(stream, nullptr);
            status = ReadForeignFile(&document, first, stream);
            fclose(stream);
        }
        // The key the read itself looked up (empty when no lookup ran).
        const char* looked = GetOVStringBuffer(first->nameDB.names[0]);
        const std::string key = status != 0 ? "status " + std::to_string(status) : looked ? looked : "no lookup";
        auto& [right, all] = tally[file.writer + " " + file.format];
        ++all;
        if (key == keys[file.smiles]) ++right;
        // The SMILES leaves a centre open (lactate), the file states one of
        // its configurations.
        else if (statedKeys.count(file.smiles) && CNameDatabase::StereoFilter(key) == statedKeys[file.smiles])
            ++right, ++statedOpenStereo;
        // XYZ files carry neither bonds nor charges: the perceived charge of
        // an imidazolium lands on either nitrogen by the atom order, and the
        // canonical text tells those two resonance forms apart.
        else if (file.format == "xyz" && file.molecule == "methylimidazolium") ++resonanceForms;
        else wrong.push_back(file.label() + ": " + key + " for " + keys[file.smiles]);
    }
    std::string summary;
    for (const auto& [kind, counts] : tally)
        summary += kind + " " + std::to_string(counts.first) + "/" + std::to_string(counts.second) + "\n";
    for (size_t i = 0; i < wrong.size() && i < 200; ++i) summary += wrong[i] + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << files.size() << " have another key\n" << summary;
    EXPECT_EQ(resonanceForms, 4);
    EXPECT_GT(statedOpenStereo, 0);
}

// SMILES that RDKit and Open Babel write of molecules with cis/trans
// double bonds, canonical and in random atom orders (both put a mark on a
// bond written after its double-bond atom in some orders: 'C(\\Cl)=C/C'),
// read as a SMILES file of each writer: every text builds the isomer it
// was written of (RDKit's labels), and every text of a molecule, of both
// writers, gives one canonical text.
TEST_F(ForeignCorpus, EverySmilesTextBuildsTheWrittenIsomer) {
    struct Text {
        std::string molecule, text, labels;
    };
    std::map<std::string, std::vector<Text>> byWriter;
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/foreign_smiles.txt");
    ASSERT_TRUE(in);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string writer, molecule, order, text, labels;
        std::getline(fields, writer, '\t');
        std::getline(fields, molecule, '\t');
        std::getline(fields, order, '\t');
        std::getline(fields, text, '\t');
        std::getline(fields, labels);
        byWriter[writer].push_back({molecule, text, labels});
    }
    ASSERT_EQ(byWriter.size(), 2u);
    CSmilesWriter canonical;
    std::map<std::string, std::string> keys;  // molecule -> canonical text
    std::vector<std::string> wrong;
    for (const auto& [writer, texts] : byWriter) {
        Reset();
        OVClearAlerts();
        std::string file;
        for (const Text& t : texts) file += t.text + "\n";
        FILE* stream = fmemopen(&file[0], file.size(), "r");
        ASSERT_NE(stream, nullptr);
        OVScriptAlertAnswer(3);  // don't optimise
        EXPECT_EQ(ReadSmilesFile(list, stream, first), 0) << writer;
        std::fclose(stream);
        ASSERT_EQ(list->count, int32_t(texts.size())) << writer;
        for (size_t k = 0; k < texts.size(); ++k) {
            _Molecule* m = list->molecules[k];
            const std::string differs = CisTransLabelsDiffer(m, ParseCisTransLabels(texts[k].labels));
            if (!differs.empty()) wrong.push_back(writer + " " + texts[k].text + ":" + differs);
            const std::string key = canonical.PutToSmiles(m);
            auto [first, added] = keys.emplace(texts[k].molecule, key);
            if (key != first->second)
                wrong.push_back(writer + " " + texts[k].text + ": " + key + ", another text " + first->second);
        }
    }
    EXPECT_EQ(keys.size(), 92u);
    std::string summary;
    for (size_t i = 0; i < wrong.size() && i < 40; ++i) summary += wrong[i] + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong\n" << summary;
}

}  // namespace

namespace {

// Empty when a reading of one of our files is the molecule written: its
// graph and one of its forms, its radicals and mass numbers, and no
// hydrogen added to an atom; a SMILES file's reading is judged by its key
// alone (by the caller).
std::string OwnDifference(const Reading& r, const CorpusFile& file) {
    if (!r.graph) return "";
    const std::string graph = GraphDifference(r, file);
    if (!graph.empty()) return graph;
    for (const auto& [atom, added] : r.hydrogens)
        if (added) return "hydrogens added to atom " + std::to_string(atom);
    auto words = [](const std::map<int, int>& values) {
        std::string text;
        for (const auto& [i, v] : values) text += " " + std::to_string(i) + ":" + std::to_string(v);
        return text.empty() ? std::string(" none") : text;
    };
    if (r.radicals != file.radicals) return "radicals" + words(r.radicals) + " for" + words(file.radicals);
    if (r.isotopes != file.isotopes) return "mass numbers" + words(r.isotopes) + " for" + words(file.isotopes);
    return "";
}

std::string Crc(const std::string& text) {
    char hex[16];
    snprintf(hex, sizeof hex, "%08lx", crc32(0L, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size())));
    return hex;
}

bool Listed(const char* words, const std::string& word) {
    std::istringstream in(words);
    for (std::string w; in >> w;)
        if (w == word) return true;
    return false;
}

// "" where a row of kKnownReadings names the reading, else the difference.
std::string Unexplained(const std::string& reader, const std::string& format, const CorpusFile& file,
                        const std::string& difference) {
    if (difference.empty()) return difference;
    for (const KnownReading& known : kKnownReadings)
        if (reader == known.reader && Listed(known.formats, format) && Listed(known.molecules, file.molecule)) return "";
    return difference;
}

struct Tally {
    std::map<std::string, std::pair<int, int>> counts;  // reader and format -> (right, read)
    std::vector<std::string> wrong;
    void add(const std::string& kind, const std::string& label, const std::string& difference) {
        auto& [right, all] = counts[kind];
        ++all;
        if (difference.empty()) ++right;
        else wrong.push_back(kind + " " + label + ": " + difference);
    }
    std::string summary(size_t lines) const {
        std::string text;
        for (const auto& [kind, c] : counts) text += kind + " " + std::to_string(c.first) + "/" + std::to_string(c.second) + "\n";
        for (size_t i = 0; i < wrong.size() && i < lines; ++i) text += wrong[i] + "\n";
        return text;
    }
};

}  // namespace

// Every molecule of the corpus of our own writes (tools/formats/
// foreign_corpus.py --own: each ring kind as a parent and a substituted
// form, heteroaromatics, functional and charged groups, isotopes, radicals,
// R/S and E/Z, in four atom orders) written by each of our writers and
// read back by our readers is the molecule written: its atoms in order,
// bonds, orders and charges of one of its forms, radicals, mass numbers
// and canonical text (stereo included). The files are the ones the peers
// read: each equals, byte for byte, what was committed with their readings.
TEST_F(ForeignCorpus, OurWritesReadBackAsTheWrittenMolecule) {
    const std::vector<CorpusFile> files = ReadCorpus("own_corpus.txt.gz");
    ASSERT_GE(files.size(), 1300u);
    Tally tally;
    std::vector<std::string> stale;
    for (const CorpusFile& file : files) {
        Reset();
        ASSERT_TRUE(read(file.text, 'sdf ')) << file.label();
        const std::string key = CSmilesWriter().PutToSmiles(first);
        const std::vector<OwnWrite> writes = OwnWrites(list, first);
        for (const OwnWrite& w : writes)
            if (Crc(w.text) != file.crcs.at(w.format)) stale.push_back(file.molecule + " " + file.order + " " + w.format);
        for (const OwnWrite& w : writes) {
            Reset();
            std::string why;
            const int status = ReadOwnWrite(list, first, w, &why);
            const Reading r = ParseReading(ReadingOf(first));
            // A SMILES file's atoms come in the text's order: its reading
            // is judged by its canonical text alone.
            std::string difference = status != 0        ? "status " + std::to_string(status) + " " + why
                                     : w.format == "smi" ? ""
                                                         : OwnDifference(r, file);
            if (difference.empty() && r.key != key) difference = "canonical text " + r.key + " for " + key;
            tally.add("ours " + w.format, file.molecule + " " + file.order, Unexplained("ours", w.format, file, difference));
        }
    }
    EXPECT_TRUE(stale.empty()) << stale.size() << " files differ from the committed ones (the writers changed: run "
                               << "tools/formats/foreign_corpus.py --own), first " << (stale.empty() ? "" : stale[0]);
    EXPECT_TRUE(tally.wrong.empty()) << tally.wrong.size() << " read back wrong\n" << tally.summary(300);
}

// What RDKit and Open Babel read of those files (committed with them) is
// the molecule written, but where the table of the peers' known misreadings
// says otherwise, with the reason.
TEST_F(ForeignCorpus, PeersReadOurWritesAsTheWrittenMolecule) {
    const std::vector<CorpusFile> files = ReadCorpus("own_corpus.txt.gz");
    ASSERT_GE(files.size(), 1300u);
    Tally tally;
    for (const CorpusFile& file : files)
        for (const CorpusFile::PeerReading& reading : file.readings) {
            std::string difference;
            if (reading.text.rfind("none", 0) == 0) {
                difference = reading.text;
            } else {
                const Reading r = ParseReading(reading.text);
                difference = OwnDifference(r, file);
                if (difference.empty() && r.key != file.key) difference = "canonical text " + r.key + " for " + file.key;
            }
            tally.add(reading.reader + " " + reading.format, file.molecule + " " + file.order,
                      Unexplained(reading.reader, reading.format, file, difference));
        }
    EXPECT_TRUE(tally.wrong.empty()) << tally.wrong.size() << " read wrong\n" << tally.summary(300);
}

// Files of several molecules as Open Babel writes them (mol2, SD, PDB of
// molecules one after another, XYZ frames, MacroModel structures) and SD
// records glued without "$$$$" (RDKit V2000 and V3000, Open Babel): every
// molecule of the file is read, in file order, each into a molecule of
// the list, and each is the molecule written
// (tools/formats/multi_unstated_corpus.py).
TEST_F(ForeignCorpus, EveryMoleculeOfAFileIsRead) {
    const std::vector<CorpusFile> files = ReadCorpus("multi_unstated_corpus.txt.gz");
    Tally tally;
    int entries = 0;
    for (const CorpusFile& file : files) {
        if (file.members == 0) continue;
        ++entries;
        Reset();
        OVClearAlerts();
        const int status = readAsOpened(file);
        std::string difference;
        if (status != 0) difference = "status " + std::to_string(status);
        else if (list->count != file.members)
            difference = std::to_string(list->count) + " molecules for " + std::to_string(file.members);
        else
            difference = GraphDifference(ParseReading(ReadingOf(list->molecules[file.member])), file);
        tally.add(file.writer + " " + file.format, file.molecule + " " + std::to_string(file.member), difference);
    }
    EXPECT_EQ(entries, 60);
    EXPECT_TRUE(tally.wrong.empty()) << tally.wrong.size() << " read wrong\n" << tally.summary(100);
}

// Files that state no bond orders (PDB without CONECT records or with each
// partner named once, XYZ) of N-methyl amides, polyenes and polyene
// esters, CO2 and CS2, organometallics and penicillin sodium salts, as
// RDKit and Open Babel write them: the orders placed are the molecule's
// (C=O of every amide, alternating doubles, no triple bond, no carbon of
// five bonds, the tin's chloride kept), and the read says that it placed
// them.
TEST_F(ForeignCorpus, OrdersTheFileDoesNotStateArePlacedAndNoted) {
    const std::vector<CorpusFile> files = ReadCorpus("multi_unstated_corpus.txt.gz");
    Tally tally;
    int entries = 0;
    for (const CorpusFile& file : files) {
        if (file.members != 0) continue;
        ++entries;
        Reset();
        OVClearAlerts();
        const int status = readAsOpened(file);
        std::string difference = status != 0 ? "status " + std::to_string(status)
                                              : GraphDifference(ParseReading(ReadingOf(first)), file);
        bool multiple = false;
        for (int32_t i = 0; i < first->main->linkCount; ++i) multiple = multiple || first->main->links[i]->order >= 2;
        bool noted = false;
        for (const OVAlertRecord& alert : OVShownAlerts())
            noted = noted || (alert.message + alert.explanation).find("states no bond orders") != std::string::npos;
        if (difference.empty() && multiple && !noted) difference = "no note says the orders were placed";
        tally.add(file.writer + " " + file.format, file.molecule, difference);
    }
    EXPECT_EQ(entries, 90);
    EXPECT_TRUE(tally.wrong.empty()) << tally.wrong.size() << " read wrong\n" << tally.summary(100);
}

namespace {

// What a canonical text must keep of a molecule, in an order of its own:
// each atom as element, charge, mass number, bonds and hydrogens, and each
// bond as the words of its two atoms (Kekule and aromatic orders alike).
std::string MoleculeWords(const _Molecule* m) {
    auto atomWord = [](const _Center* c) {
        int hydrogens = 0;
        for (int32_t k = 0; k < c->linkCount; ++k) {
            const _Link* l = c->links[k];
            const _Center* e = l->a == c ? l->b : l->a;
            hydrogens += e && e->atomicNumber == 1;
        }
        const int charge = c->formalCharge.numerator == kFormalChargeUnset ? 0 : c->formalCharge.numerator;
        return std::to_string(c->atomicNumber) + "q" + std::to_string(charge) + "/" +
               std::to_string(c->formalCharge.denominator) + "m" + std::to_string(c->isotope) + "b" +
               std::to_string(c->linkCount) + "h" + std::to_string(hydrogens);
    };
    std::vector<std::string> atoms, bonds;
    const _Structure* s = m->main;
    for (int32_t i = 0; i < s->centreCount; ++i) atoms.push_back(atomWord(s->centres[i]));
    for (int32_t i = 0; i < s->linkCount; ++i) {
        const _Link* l = s->links[i];
        if (!l->a || !l->b) continue;
        std::string a = atomWord(l->a), b = atomWord(l->b);
        if (b < a) std::swap(a, b);
        bonds.push_back(a + "-" + b + (l->order == 0 ? "~" : ""));
    }
    std::sort(atoms.begin(), atoms.end());
    std::sort(bonds.begin(), bonds.end());
    std::string out;
    for (const std::string& a : atoms) out += a + " ";
    out += "|";
    for (const std::string& b : bonds) out += " " + b;
    return out;
}

class CanonicalReadBack : public ForeignCorpus {
  protected:
    void TearDown() override {
        if (again) freeMolecule(again, pools);
        again = nullptr;
        ForeignCorpus::TearDown();
    }
    // Empty when the canonical text of `m` reads back as the same molecule
    // (atoms, charges, bonds) with the same canonical text; else what went
    // wrong. Molecules beyond the writer's limit give no text and pass.
    std::string readsBack(_Molecule* m) {
        std::string text;
        if (writer.PutToSmiles(m, &text) != 0 || text.empty()) return "";
        if (!again) {
            if (addMolecule(&again, pools) != 0 || initMolecule(again, 1) != 0) return "no scratch molecule";
        }
        freeMoleculeData(again);
        if (initMolecule(again, 0) != 0) return "no scratch molecule";
        CSmilesReader reader;
        std::string errorText;
        int errorPosition = 0;
        const int status = reader.GetFromSmiles(again, text, &errorText, &errorPosition);
        if (status != 0 && status != kSmilesAtomsMeet)
            return text + " is refused (" + std::to_string(status) + "): " + errorText;
        const std::string before = MoleculeWords(m), after = MoleculeWords(again);
        if (before != after) return text + " reads back as another molecule:\n  " + before + "\n  " + after;
        const std::string second = writer.PutToSmiles(again);
        if (second != text) return text + " reads back with the text " + second;
        return "";
    }
    CSmilesWriter writer;
    _Molecule* again = nullptr;
};

// Texts the writer made and the reader refused: a sulphur written "[S]"
// with ':' links in a ring fused at a bridge nitrogen (imidazo[2,1-b]thiazole
// "c2c[n]1c(:[S]:cc1)n2", its substituted and benzo-fused forms), and the
// "[nH]" amine of an ethylenediamine chelate ring at Cu or Co.
TEST_F(CanonicalReadBack, FusedAromaticSulphurAndChelateAminesReadBack) {
    const char* texts[] = {
        "c1cn2ccsc2n1",           "Cc1cn2ccsc2n1",          "c1ccc2c(c1)sc1nccn12",  "Cc1csc2nc(cn12)-c1ccccc1",
        "c1cn2c(n1)sc1ccccc12",   "C1=CN2C=CSC2=N1",        "C1CN[Cu]N1",           "C1CN[Cu]2(N1)NCCN2",
        "C1CN[Cu+2]2(N1)NCCN2",   "C1CN[Co]2(N1)(NCCN2)NCCN", "C1CN[Co+3]23(N1)(NCCN2)NCCN3",
    };
    for (const char* text : texts) {
        Reset();
        CSmilesReader reader;
        std::string errorText;
        int errorPosition = 0;
        ASSERT_EQ(reader.GetFromSmiles(first, text, &errorText, &errorPosition), 0) << text << ": " << errorText;
        EXPECT_EQ(readsBack(first), "") << text;
    }
}

// Double bonds the reader cannot place: it places those a text leaves
// unwritten one to an atom, up to the atom's usual valence, so a double
// bond of a nitrogen of two (C=N+=N, azides, diazo groups) or of more bond
// valence (a neutral N of five bonds: the Kekule N-oxides drawn N(=O)=C, a
// nitrile of N(=C)#C) is written. "n[n+]c" read back with one or two more
// hydrogens and unpaired electrons, "O=[n]1ccccc1" as the charge-separated
// N-oxide. A wildcard in a ring of aromatic atoms is one of them, Kekule
// or aromatic: one text for both forms.
TEST_F(CanonicalReadBack, DoubleBondsTheReaderCannotPlaceAreWritten) {
    const struct {
        const char* text;
        const char* same;  // another form of the molecule, one text with it ("" none)
    } cases[] = {
        {"C=[N+]=N", ""},
        {"N=[N+]=N", ""},
        {"CN=[N+]=N", ""},
        {"CC=[N+]=NC", ""},
        {"C=[N+]=C", ""},
        {"C=[N+]=[N-]", "[N-]=[N+]=C"},
        {"[N-]=[N+]=NC", "CN=[N+]=[N-]"},
        {"[N-]=[N+]=Nc1ccccc1", ""},
        {"C1=CC=CN(=O)=C1", "O=N1=CC=CC=C1"},
        {"O=N1=CC=CC2=CC=CC=C12", ""},
        {"O=N1=CN=CC=C1", ""},
        {"CC1=CC=CN(=O)=C1", ""},
        {"C=N(=O)C", ""},
        {"N(=C)#C", ""},
        {"N(C)(C)(C)=C", ""},
        {"*1ccccc1", "*1=CC=CC=C1"},
        {"*1cccc1", "*1C=CC=C1"},
        {"c1cc*cc1C", "CC1=C*=CC=C1"},
        {"*1ccc2ccccc2c1", "*1=CC2=CC=CC=C2C=C1"},
        {"*1=CC=C1", "*1C=CC=1"},
    };
    std::string text;
    for (const auto& c : cases) {
        Reset();
        CSmilesReader reader;
        std::string errorText;
        int errorPosition = 0;
        ASSERT_EQ(reader.GetFromSmiles(first, c.text, &errorText, &errorPosition), 0) << c.text << ": " << errorText;
        EXPECT_EQ(readsBack(first), "") << c.text;
        ASSERT_EQ(writer.PutToSmiles(first, &text), 0) << c.text;
        if (!*c.same) continue;
        Reset();
        reader = CSmilesReader();
        ASSERT_EQ(reader.GetFromSmiles(first, c.same, &errorText, &errorPosition), 0) << c.same << ": " << errorText;
        EXPECT_EQ(writer.PutToSmiles(first), text) << c.text << " and " << c.same;
    }
}

// Every text the canonical writer makes reads back as the molecule it was
// made of: every file of the foreign corpus and of the corpus of our own
// writes, every file of the ionic and salt corpora (salts, zwitterions,
// organic cations, charged peptides), every SD record of the fixtures, and
// every SMILES of the committed lists, built to 3-D (imidazo[2,1-b]thiazole's
// "c2c[n]1c(:[S]:cc1)n2" was refused: its written aromatic sulphur left the
// conjugated system unplaced).
TEST_F(CanonicalReadBack, EveryCanonicalTextReadsBackAsItsMolecule) {
    std::vector<std::string> wrong;
    std::set<std::string> sources;
    int molecules = 0;
    auto check = [&](const std::string& source, _Molecule* m) {
        ++molecules;
        const std::string why = readsBack(m);
        if (!why.empty()) wrong.push_back(source + ": " + why);
    };
    for (const char* corpus : {"foreign_corpus.txt.gz", "own_corpus.txt.gz"}) {
        const std::vector<CorpusFile> files = ReadCorpus(corpus);
        ASSERT_GE(files.size(), 1000u) << corpus;
        for (const CorpusFile& file : files) {
            Reset();
            OVClearAlerts();
            std::string why;
            if (readFile(file, &why) != 0) continue;  // the read itself is judged elsewhere
            check(file.label(), first);
        }
    }
    // The ionic and salt corpora, each file through the reader its kind
    // opens with, a PDB file's question answered "Add Bonds" or "Add
    // Hydrogens".
    int ionicFiles = 0;
    for (const char* folder : {"ionic", "salts"}) {
        for (const auto& [name, text] : ReadCorpusFolder(std::string(OV_TEST_DATA_DIR) + "/" + folder)) {
            const size_t dot = name.rfind('.');
            const std::string kind = dot == std::string::npos ? "" : name.substr(dot + 1);
            const uint32_t type = kind == "xyz" ? 'xyz ' : kind == "mol2" ? 'Syb2' : kind == "pdb" ? 'pdb ' : 0;
            if (!type) continue;
            Reset();
            OVClearAlerts();
            OVScriptAlertAnswer(2);
            buffer = text;
            FILE* stream = fmemopen(&buffer[0], buffer.size(), "r");
            ASSERT_NE(stream, nullptr) << name;
            const int status = ForeignReaderFor(type)(nullptr, list, first, stream);
            fclose(stream);
            if (status != 0) continue;  // judged by the ionic corpus tests
            ++ionicFiles;
            check(std::string(folder) + "/" + name, first);
        }
    }
    EXPECT_GT(ionicFiles, 600);
    // SD fixtures with their hydrogens (records drawn without them read as
    // radicals, which are not what their texts mean).
    const int sdRecords = ForEachSDRecord({"mdl/cdk2.sdf", "mdl/cdk2_v3000.sdf", "mdl/egfr_10.sdf", "xyz_charged.sdf",
                                           "xyz_perception.sdf"},
                                          [&](const char* file, const std::string& name) { check(std::string(file) + " " + name, first); });
    EXPECT_GT(sdRecords, 100);
    // SMILES lists: the texts are the fields that parse as SMILES; the
    // columns of names, stereo labels and readings do not read and are
    // skipped. Fields of several texts hold them apart by blanks.
    const std::string data = std::string(OV_TEST_DATA_DIR) + "/";
    struct List {
        std::string path;
        std::vector<int> columns;  // tab-separated fields holding texts; empty: all from the first
        bool blankSeparated = false;
    } lists[] = {
        {data + "smiles_reference.txt", {0}},
        {data + "random_orders.txt", {}},
        {data + "stereo_orders.txt", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {data + "ez_orders.txt", {1}},
        {data + "foreign_smiles.txt", {3}},
        {data + "natural_product_orders.txt", {0}},
        {data + "stereo_reference.txt", {0}},
        {data + "stereo_build_orders.txt", {0}},
        {data + "strained_stereoisomer_orders.txt", {0}},
        {data + "legal_forms.txt", {0, 1}},
        {data + "smiles_hydrogen_counts.txt", {0}},
        {data + "open_stereo_orders.txt", {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}},
        {data + "pseudo_asymmetric_orders.txt", {0, 2, 3, 4, 5, 6, 7}},
        {data + "ionic/answers.txt", {1}, true},
        {data + "salts/salts.txt", {1}},
        {std::string(OV_SOURCE_DIR) + "/tools/smiles/3d_input.smi", {0}},
    };
    CSmilesReader reader;
    for (const List& list : lists) {
        std::ifstream in(list.path);
        ASSERT_TRUE(in) << list.path;
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::vector<std::string> fields;
            std::istringstream split(line);
            for (std::string f; std::getline(split, f, '\t');) fields.push_back(f);
            std::vector<int> columns = list.columns;
            if (columns.empty())
                for (size_t k = 0; k < fields.size(); ++k) columns.push_back(int(k));
            std::vector<std::string> texts;
            for (int k : columns) {
                if (size_t(k) >= fields.size()) continue;
                std::istringstream words(fields[size_t(k)]);
                if (!list.blankSeparated) texts.push_back(fields[size_t(k)]);
                else
                    for (std::string word; words >> word;) texts.push_back(word);
            }
            for (const std::string& text : texts) {
                if (text.empty() || !sources.insert(text).second) continue;
                Reset();
                reader = CSmilesReader();
                std::string errorText;
                int errorPosition = 0;
                // Texts built as they are written (the impossible bornanes
                // of the stereo lists are refused, as they should be).
                if (reader.GetFromSmiles(first, text, &errorText, &errorPosition) != 0) continue;
                check(list.path.substr(list.path.rfind('/') + 1) + " " + text, first);
            }
        }
    }
    EXPECT_GT(molecules, 17000);
    std::string summary;
    for (size_t i = 0; i < wrong.size() && i < 60; ++i) summary += wrong[i] + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << molecules << " do not read back\n" << summary;
}

}  // namespace
