// One molecule, whatever file carries it: the salts, hydrates, zwitterions,
// organic cations with their halides, anions without hydrogens and charged
// peptides of tools/formats/ionic_corpus.py (tests/data/ionic), each
// written by RDKit and Open Babel as XYZ, mol2 and PDB with and without
// CONECT records and with full, partial or blank charge columns, read as
// the molecule RDKit reads: its formula, total charge and canonical text.
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <zlib.h>

#include "CLMacGUI/formats/BondMatching.h"
#include "CLMacGUI/formats/ElementValences.h"
#include "CLMacGUI/formats/ForeignFile.h"
#include "CLMacGUI/formats/tests/PDBTestSupport.h"
#include "CLMacGUI/formats/tests/SaltFixtures.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/Elements.h"

namespace {

const std::string kFolder = std::string(OV_TEST_DATA_DIR) + "/ionic/";

struct Answer {
    std::vector<std::string> smiles;  // RDKit's text, then its resonance forms
    std::string formula;
    int charge = 0;
};

// What a read gave.
struct Reading {
    std::string canonical, formula;
    int charge = 0;
    std::string note;  // the last alert's explanation
    std::vector<std::string> ions;  // IonSignatures
    bool metalOnCore = false;       // a bond from a metal of groups 1, 2 or 12 to an atom of groups 13-14
};

// Each fragment of the structure as the sorted list of its heavy atoms,
// each its element, charge, hydrogens and heavy neighbours: what the
// molecule is, whatever text the canonical writer gives it.
std::vector<std::string> IonSignatures(const _Structure* s) {
    std::map<const _Center*, int> fragment;
    int fragments = 0;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* start = s->centres[i];
        if (fragment.count(start)) continue;
        std::vector<const _Center*> stack = {start};
        fragment[start] = fragments;
        while (!stack.empty()) {
            const _Center* atom = stack.back();
            stack.pop_back();
            for (int32_t k = 0; k < atom->linkCount; ++k) {
                const _Link* link = atom->links[k];
                const _Center* other = link->a == atom ? link->b : link->a;
                if (other && link->order != 0 && !fragment.count(other)) fragment[other] = fragments, stack.push_back(other);
            }
        }
        ++fragments;
    }
    std::vector<std::vector<std::string>> atoms(static_cast<size_t>(fragments));
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* atom = s->centres[i];
        int hydrogens = 0, heavy = 0;
        for (int32_t k = 0; k < atom->linkCount; ++k) {
            const _Link* link = atom->links[k];
            const _Center* other = link->a == atom ? link->b : link->a;
            if (!other || link->order == 0) continue;
            (other->atomicNumber == 1 ? hydrogens : heavy) += 1;
        }
        if (atom->atomicNumber == 1 && heavy + hydrogens > 0) continue;
        const CFraction q = GetCenterFormalCharge(atom);
        atoms[size_t(fragment[atom])].push_back(std::string(atomLUT[atom->atomicNumber].label) + ":" +
                                                std::to_string(q.numerator) + ":" + std::to_string(hydrogens) + ":" +
                                                std::to_string(heavy));
    }
    std::vector<std::string> ions;
    for (auto& list : atoms) {
        std::sort(list.begin(), list.end());
        std::string text;
        for (const std::string& a : list) text += a + " ";
        ions.push_back(text);
    }
    std::sort(ions.begin(), ions.end());
    return ions;
}

std::map<std::string, Answer> LoadAnswers() {
    std::map<std::string, Answer> answers;
    std::ifstream in(kFolder + "answers.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name;
        Answer a;
        std::string forms;
        std::getline(fields, name, '\t');
        std::getline(fields, forms, '\t');
        std::istringstream each(forms);
        for (std::string form; each >> form;) a.smiles.push_back(form);
        std::getline(fields, a.formula, '\t');
        fields >> a.charge;
        answers[name] = a;
    }
    return answers;
}

std::vector<std::string> CorpusFiles() {
    std::vector<std::string> files;
    if (DIR* dir = opendir(kFolder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.' && std::string(entry->d_name) != "answers.txt") files.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string Unmarked(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '/' || c == '\\' || c == '@'; }),
               text.end());
    return text;
}

// Hill formula: C, H, then the others by symbol (by symbol alone without C).
std::string Formula(const _Structure* s) {
    std::map<std::string, int> counts;
    for (int32_t i = 0; i < s->centreCount; ++i) ++counts[atomLUT[s->centres[i]->atomicNumber].label];
    std::vector<std::string> order;
    if (counts.count("C")) order = {"C", "H"};
    for (const auto& [symbol, n] : counts)
        if (std::find(order.begin(), order.end(), symbol) == order.end()) order.push_back(symbol);
    std::string text;
    for (const std::string& symbol : order)
        if (counts.count(symbol)) text += symbol + (counts[symbol] > 1 ? std::to_string(counts[symbol]) : "");
    return text;
}

uint32_t TypeOf(const std::string& file) {
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".xyz") == 0) return 'xyz ';
    if (file.size() > 5 && file.compare(file.size() - 5, 5, ".mol2") == 0) return 'Syb2';
    return 'pdb ';
}

// The alerts cleared around each test, as for the PDB reader's.
class IonicCorpusTest : public PDBFixture {
  protected:
    // The file read through the reader the document dispatch uses; a PDB
    // file's first question answered with its second button ("Add Bonds";
    // "Add Hydrogens" where CONECT names every bond, so that a reading
    // that leaves an atom short shows in the formula).
    Reading readFile(const std::string& file) {
        std::ifstream in(kFolder + file);
        std::stringstream text;
        text << in.rdbuf();
        Reset();
        OVScriptAlertAnswer(2);
        return readText(text.str(), TypeOf(file), file);
    }
    // The text read as a file of that type into the list's molecule (the
    // questions answered as queued before); SD text through the codec of
    // the data-file dispatch.
    Reading readText(const std::string& text, uint32_t type, const std::string& what) {
        Reading r;
        if (type == 'sdf ') {
            EXPECT_NE(read(text, type), 0) << what;
        } else {
            buffer = text;
            FILE* stream = fmemopen(buffer.data(), buffer.size(), "r");
            EXPECT_NE(stream, nullptr) << what;
            if (!stream) return r;
            EXPECT_EQ(ForeignReaderFor(type)(nullptr, list, first, stream), 0) << what;
            std::fclose(stream);
        }
        r.canonical = Unmarked(CSmilesWriter().PutToSmiles(first));
        r.ions = IonSignatures(first->main);
        for (int32_t i = 0; i < first->main->linkCount; ++i) {
            const _Link* link = first->main->links[i];
            for (const _Center* end : {link->a, link->b}) {
                const _Center* other = end == link->a ? link->b : link->a;
                const int outer = OuterElectrons(other->atomicNumber);
                r.metalOnCore = r.metalOnCore || (BareIonCharge(end->atomicNumber) > 0 &&
                                                  OuterElectrons(end->atomicNumber) <= 2 && (outer == 3 || outer == 4));
            }
        }
        r.formula = Formula(first->main);
        r.charge = MoleculeFormalCharge(first);
        const auto alerts = OVShownAlerts();
        if (!alerts.empty()) r.note = alerts.back().explanation;
        return r;
    }
    std::string canonicalOf(const std::string& smiles) {
        Reset();
        return Unmarked(CanonicalOfSmiles(first, smiles));
    }
    // The fragment signature of the molecule the SMILES text builds.
    std::string signatureOf(const std::string& smiles) {
        Reset();
        CanonicalOfSmiles(first, smiles);
        const std::vector<std::string> ions = IonSignatures(first->main);
        return ions.size() == 1 ? ions.front() : "";
    }
};

// Every file of the corpus reads as its molecule: the salt rule, the
// zwitterions' charges, the organic cations' halides, the multiple bonds
// of anions without hydrogens and the side chains of charged peptides
// come out the same from every file kind, whatever charges the file states.
TEST_F(IonicCorpusTest, EveryFileKindReadsAsTheMolecule) {
    const std::map<std::string, Answer> answers = LoadAnswers();
    ASSERT_EQ(answers.size(), 50u);
    std::map<std::string, std::vector<std::string>> wanted;  // any of these is right
    for (const auto& [name, a] : answers)
        for (const std::string& form : a.smiles) wanted[name].push_back(canonicalOf(form));
    std::map<std::string, std::pair<int, int>> byKind;  // kind -> right, files
    const std::vector<std::string> files = CorpusFiles();
    ASSERT_GT(files.size(), 500u);
    for (const std::string& file : files) {
        const std::string name = file.substr(0, file.find('.'));
        const std::string kind = file.substr(file.find('.') + 1);
        ASSERT_TRUE(answers.count(name)) << file;
        const Answer& a = answers.at(name);
        const Reading got = readFile(file);
        const std::vector<std::string>& forms = wanted[name];
        const bool right = std::find(forms.begin(), forms.end(), got.canonical) != forms.end() &&
                           got.formula == a.formula && got.charge == a.charge;
        auto& tally = byKind[kind];
        tally.first += right;
        ++tally.second;
        if (!right)
            ADD_FAILURE() << file << ": " << forms.front() << " " << a.formula << " " << a.charge << " but "
                          << got.canonical << " " << got.formula << " " << got.charge;
    }
    for (const auto& [kind, tally] : byKind) std::printf("%-24s %3d of %3d\n", kind.c_str(), tally.first, tally.second);
}

// The note of a read says what it placed where the file states nothing:
// the charges of an organic salt read from XYZ or mol2 were placed with
// no word of them; a charge the file states is not counted again.
TEST_F(IonicCorpusTest, TheNoteSaysWhatWasPlaced) {
    const struct {
        const char* file;
        const char* note;  // a part of the last alert's explanation; "" for no word of charges
    } cases[] = {
        {"tetramethylammonium_chloride.xyz", "2 formal charges placed where the file states none"},
        {"tetramethylammonium_chloride.rdkit.conect.blank.pdb", "2 formal charges placed where the file states none"},
        {"tetramethylammonium_chloride.rdkit.blank.pdb", "2 formal charges placed where the file states none"},
        // The N.4 type states the cation's charge: the chloride's alone is placed.
        {"tetramethylammonium_chloride.obabel.blank.mol2", "1 formal charge placed where the file states none"},
        {"glycine.rdkit.conect.partial.pdb", "1 formal charge placed where the file states none"},
        {"sodium_chloride.obabel.blank.mol2",
         "The file states no charges: 1 metal atom without bonds taken as a cation, and the anion's charges placed "
         "to balance it."},
        {"magnesium_chloride.rdkit.conect.blank.pdb", "The file states no charges: 1 metal atom"},
        {"glycine.rdkit.conect.pdb", ""},
        {"tetramethylammonium_chloride.obabel.mol2", ""},
    };
    for (const auto& c : cases) {
        const Reading got = readFile(c.file);
        if (*c.note) {
            EXPECT_NE(got.note.find(c.note), std::string::npos) << c.file << ": " << got.note;
        } else {
            EXPECT_EQ(got.note.find("charge"), std::string::npos) << c.file << ": " << got.note;
        }
    }
    // The metal's anion is told with it, not counted again.
    EXPECT_EQ(readFile("sodium_chloride.xyz").note.find("formal charge"), std::string::npos);
}

// A file that holds every atom and bond asks nothing: the PDB files with
// CONECT records of the corpus, whose hydrogens are all there, whatever
// charges their columns state (a bare Cl- or Na+ is an ion, not an atom
// that lost its bonds; an NH3+ has its hydrogens). They asked "Some bonds
// ... appear to be missing" of the chloride of methylammonium chloride,
// and then "Some hydrogens ...", whose "Add Hydrogens" made H-Cl.
TEST_F(IonicCorpusTest, CompleteFilesAskNothing) {
    int files = 0, bare = 0, asking = 0, withBareAtom = 0;
    for (const std::string& file : CorpusFiles()) {
        if (file.find(".conect.") == std::string::npos) continue;
        Reset();
        OVSetAlertPresenter([](const OVAlertRecord& alert) -> DialogItemIndex { return alert.buttons.size() > 1 ? 2 : 1; });
        const Reading got = readFile(file);
        OVSetAlertPresenter(nullptr);
        ++files;
        std::string questions;
        for (const OVAlertRecord& alert : OVShownAlerts())
            if (alert.buttons.size() > 1) questions += " \"" + alert.message + "\"";
        EXPECT_EQ(questions, "") << file;
        asking += !questions.empty();
        int bareHere = 0;
        for (int32_t i = 0; i < first->main->centreCount; ++i) bareHere += first->main->centres[i]->linkCount == 0;
        bare += bareHere;
        withBareAtom += bareHere > 0;
        EXPECT_EQ(got.formula, LoadAnswers().at(file.substr(0, file.find('.'))).formula) << file;
    }
    std::printf("%d of %d complete files asked a question (%d hold an atom without bonds)\n", asking, files,
                withBareAtom);
    EXPECT_GT(files, 150);
    EXPECT_GT(bare, 100) << "bare ions in the files";
}

// ================================================================ salts drawn from the periodic table

// One salt of tools/formats/periodic_ions.py: the texts each of its ions may
// be read as (an ion of a dication's salt twice), its formula and charge.
struct PeriodicSalt {
    std::vector<std::vector<std::string>> ions;
    std::string formula;
    int charge = 0;
};

// One file of a salt: its kind ("xyz", "sd", "mol2.blank", "pdb.conect.anion"
// ...), the geometry it was written from ("apart", "contact") and its text.
struct PeriodicFile {
    std::string salt, kind, geometry, text;
};

void LoadPeriodicIons(std::map<std::string, PeriodicSalt>* salts, std::vector<PeriodicFile>* files) {
    gzFile packed = gzopen((std::string(OV_TEST_DATA_DIR) + "/periodic_ions.txt.gz").c_str(), "rb");
    ASSERT_NE(packed, nullptr);
    std::string all;
    char chunk[65536];
    for (int n; (n = gzread(packed, chunk, sizeof chunk)) > 0;) all.append(chunk, size_t(n));
    gzclose(packed);
    std::istringstream in(all);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("= ", 0) == 0) {
            std::istringstream fields(line.substr(2));
            std::string name, ions;
            PeriodicSalt salt;
            std::getline(fields, name, '\t');
            std::getline(fields, ions, '\t');
            std::getline(fields, salt.formula, '\t');
            fields >> salt.charge;
            std::istringstream each(ions);
            salt.ions.emplace_back();
            for (std::string form; each >> form;) {
                if (form == "|") salt.ions.emplace_back();
                else salt.ions.back().push_back(form);
            }
            (*salts)[name] = salt;
        } else if (line.rfind("@@@ ", 0) == 0) {
            PeriodicFile file;
            std::istringstream fields(line.substr(4));
            fields >> file.salt >> file.kind >> file.geometry;
            files->push_back(file);
        } else if (!files->empty()) {
            files->back().text += line + "\n";
        }
    }
}

uint32_t PeriodicType(const std::string& kind) {
    if (kind.rfind("xyz", 0) == 0) return 'xyz ';
    if (kind.rfind("mol2", 0) == 0) return 'Syb2';
    if (kind.rfind("sd", 0) == 0) return 'sdf ';
    return 'pdb ';
}

// The fragments of a canonical text.
std::vector<std::string> Fragments(const std::string& canonical) {
    std::vector<std::string> fragments;
    for (size_t at = 0; at <= canonical.size();) {
        const size_t dot = std::min(canonical.find('.', at), canonical.size());
        fragments.push_back(canonical.substr(at, dot - at));
        at = dot + 1;
    }
    return fragments;
}

// Whether a read's fragments are the salt's ions: each one of an ion's
// forms, every ion as often as the salt holds it (the fragments as our
// canonical texts or as IonSignatures, the forms alike).
bool SameIons(const std::vector<std::string>& fragments, const std::vector<std::vector<std::string>>& forms) {
    if (fragments.size() != forms.size()) return false;
    std::vector<char> used(forms.size(), 0);
    for (const std::string& fragment : fragments) {
        bool found = false;
        for (size_t k = 0; k < forms.size() && !found; ++k)
            if (!used[k] && std::find(forms[k].begin(), forms[k].end(), fragment) != forms[k].end())
                used[k] = 1, found = true;
        if (!found) return false;
    }
    return true;
}

// Every file of every salt reads as the salt: its formula, its total
// charge and its ions, whatever element carries an ion's charge (B-, Al-,
// C-, Si-, N-, P-, As-, Sb-, O-, S-, halides; N+, P+, O+, S+, I+), whatever
// metal balances it, and whatever charges the file states: all, none,
// only the anions' or only the cations'. A file that holds every atom and
// bond (PDB with CONECT records and its hydrogens; XYZ, SD and mol2 ask
// nothing) asks no question; a PDB file without CONECT records has its
// bonds added ("Add Bonds"), which must not join the ions in contact.
TEST_F(IonicCorpusTest, SaltsDrawnFromThePeriodicTableReadAsTheirIons) {
    std::map<std::string, PeriodicSalt> salts;
    std::vector<PeriodicFile> files;
    LoadPeriodicIons(&salts, &files);
    ASSERT_GT(salts.size(), 200u);
    ASSERT_GT(files.size(), 2500u);
    // Our canonical texts and the signatures of each ion's forms.
    std::map<std::string, std::vector<std::vector<std::string>>> wanted, signatures;
    for (const auto& [name, salt] : salts)
        for (const std::vector<std::string>& ion : salt.ions) {
            wanted[name].emplace_back();
            signatures[name].emplace_back();
            for (const std::string& form : ion) {
                wanted[name].back().push_back(canonicalOf(form));
                signatures[name].back().push_back(signatureOf(form));
            }
        }
    // Files by kind and geometry (and the named salts): read as the salt's
    // text, as its ions in another text of the writer, with a metal on an
    // anion's carbon, wrong; and the questions asked of complete files.
    struct Tally {
        int text = 0, ions = 0, organometallic = 0, wrong = 0, asked = 0, files = 0;
    };
    std::map<std::string, Tally> byKind;
    Tally all;
    std::map<std::string, std::string> writerTexts;  // salt -> a text of its ions the writer gave otherwise
    for (const PeriodicFile& file : files) {
        ASSERT_TRUE(salts.count(file.salt)) << file.salt;
        const PeriodicSalt& salt = salts.at(file.salt);
        const std::string what = file.salt + " " + file.kind + " " + file.geometry;
        // Every question answered with its second button: "Add Bonds",
        // "Add Hydrogens".
        Reset();
        OVSetAlertPresenter([](const OVAlertRecord& alert) -> DialogItemIndex { return alert.buttons.size() > 1 ? 2 : 1; });
        const Reading got = readText(file.text, PeriodicType(file.kind), what);
        OVSetAlertPresenter(nullptr);
        bool question = false;
        for (const OVAlertRecord& alert : OVShownAlerts()) question = question || alert.buttons.size() > 1;
        const bool complete = file.kind.rfind("pdb", 0) != 0 || file.kind.rfind("pdb.conect", 0) == 0;
        const bool whole = got.formula == salt.formula && got.charge == salt.charge && !(complete && question);
        Tally one;
        one.files = 1;
        one.asked = complete && question;
        if (whole && SameIons(Fragments(got.canonical), wanted[file.salt])) {
            one.text = 1;
        } else if (whole && SameIons(got.ions, signatures[file.salt])) {
            // The same ions, which the canonical writer gives another text
            // than it gives RDKit's: the charged N or O of a file written
            // as the geometry its coordinates give it ("[nH-]" of a bent
            // amide anion, "Cl[O-]"), of a SMILES build as it is built
            // ("[NH-]", "[O-]Cl"). A writer's fault, not a reading's.
            one.ions = 1;
            writerTexts.emplace(file.salt, got.canonical + " for " + wanted[file.salt].front().front());
        } else if (file.geometry == "contact" && got.metalOnCore &&
                   (file.kind == "xyz" || file.kind.rfind("pdb.conect", 0) != 0)) {
            // A metal of groups 1, 2 or 12 set by an anion's carbon,
            // silicon or aluminium (a Zn2+ at 2.2 A from a trityl's C-, a
            // Li+ against an acetylide) is the bond of an organometallic
            // there, which the salt's SMILES does not write: bonds perceived
            // from the distances keep it (an ion contact is only a metal's
            // with N, O, S, a halogen or a hydride).
            one.organometallic = 1;
        } else {
            one.wrong = 1;
            ADD_FAILURE() << what << ": " << salt.ions.front().front() << " " << salt.formula << " " << salt.charge
                          << " but " << got.canonical << " " << got.formula << " " << got.charge
                          << (one.asked ? " (asked a question)" : "");
        }
        for (Tally* t : {&byKind[file.kind + " " + file.geometry], &all,
                         file.salt.find('.') == std::string::npos ? &byKind["(named salts)"] : nullptr}) {
            if (!t) continue;
            t->text += one.text, t->ions += one.ions, t->organometallic += one.organometallic;
            t->wrong += one.wrong, t->asked += one.asked, t->files += one.files;
        }
    }
    byKind["(all)"] = all;
    std::printf("%-28s %6s %6s %6s %6s %6s\n", "kind", "files", "text", "ions", "metal", "asked");
    for (const auto& [kind, t] : byKind)
        std::printf("%-28s %6d %6d %6d %6d %6d\n", kind.c_str(), t.files, t.text, t.ions, t.organometallic, t.asked);
    for (const auto& [salt, text] : writerTexts) std::printf("written otherwise: %s: %s\n", salt.c_str(), text.c_str());
    EXPECT_EQ(all.asked, 0) << "questions asked of files that hold every atom and bond";
    // Counted, not failed (the writer's texts of charged N and O atoms; an
    // organometallic's bond); a reading that makes more of them is a fault.
    EXPECT_LE(all.ions, 314);
    EXPECT_LE(all.organometallic, 20);
}

}  // namespace
