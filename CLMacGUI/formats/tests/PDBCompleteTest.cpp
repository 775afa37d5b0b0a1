// Completing what a PDB file leaves out: dictionary bonds, settled bond
// orders, hydrogens and waters, the file's questions, the summary and the
// hetero display; the committed files against RDKit and Open Babel.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "CLMacGUI/formats/PDBComplete.h"
#include "CLMacGUI/formats/ForeignText.h"
#include "CLMacGUI/formats/tests/PDBTestSupport.h"
#include "CLMacGUI/formats/tests/SaltFixtures.h"

namespace {

using PDBCompleteTest = PDBFixture;

constexpr DialogItemIndex kDecline = 1, kAccept = 2, kDeleteWaters = 3;

// A glycine whose CA lies at (dx, dy, 0).
std::string Glycine(char chain, int number, double dx, bool withOxt, const char* oxygen = " O  ", double dy = 0) {
    std::string text = PDBAtom(1, " N  ", "GLY", chain, number, dx - 1.46, dy, 0, "N") +
                       PDBAtom(2, " CA ", "GLY", chain, number, dx, dy, 0, "C") +
                       PDBAtom(3, " C  ", "GLY", chain, number, dx + 0.77, dy + 1.28, 0, "C") +
                       PDBAtom(4, oxygen, "GLY", chain, number, dx + 0.2, dy + 2.38, 0, "O");
    if (withOxt) text += PDBAtom(5, " OXT", "GLY", chain, number, dx + 2.03, dy + 1.2, 0, "O");
    return text;
}

TEST_F(PDBCompleteTest, TerminalOxtMakesADelocalisedCarboxylate) {
    readText(Glycine('A', 1, 0, true));
    _Link* co = GetLink(named("C"), named("O"));
    _Link* coxt = GetLink(named("C"), named("OXT"));
    ASSERT_TRUE(co && coxt);
    EXPECT_EQ(co->order, 5);
    EXPECT_EQ(coxt->order, 5);
    EXPECT_TRUE(isBonded(named("N"), named("CA")));
    EXPECT_TRUE(isBonded(named("CA"), named("C")));
}

TEST_F(PDBCompleteTest, OxtWithoutACarbonylOxygenKeepsItsOrderFromTheDistance) {
    readText(Glycine('A', 1, 0, true, " O1 "));
    _Link* coxt = GetLink(named("C"), named("OXT"));
    ASSERT_NE(coxt, nullptr);
    EXPECT_NE(coxt->order, 5);
    EXPECT_FALSE(isBonded(named("C"), named("O1"))) << "O1 is not in the glycine list";
}

// The peptide bond joins consecutive residues of one chain that lie close.
TEST_F(PDBCompleteTest, PeptideBondsOnlyWithinAChainAndWithinReach) {
    struct Case {
        char secondChain;
        double gap;  // the second N's distance from the first C
        bool bonded;
    } cases[] = {{'A', 1.33, true}, {'B', 1.33, false}, {'A', 3.5, false}};
    for (const Case& c : cases) {
        Reset();
        OVClearAlerts();
        // The second glycine's N lies gap beyond the first C along x.
        readText(Glycine('A', 1, 0, false) + Glycine(c.secondChain, 2, 0.77 + c.gap + 1.46, false, " O  ", 1.28));
        _Center* firstC = main()->centres[2];
        _Center* secondN = main()->centres[4];
        ASSERT_NEAR(GetCenterDistance(firstC, secondN), c.gap, 1e-3);
        EXPECT_EQ(isBonded(firstC, secondN) != 0, c.bonded) << c.secondChain << " " << c.gap;
    }
}

TEST_F(PDBCompleteTest, UnknownResiduesAreBondedOnlyWhenAminoAcidLike) {
    auto unk = [](const char* alpha) {
        return PDBAtom(1, " N  ", "UNK", 'A', 1, -1.46, 0, 0, "N") + PDBAtom(2, alpha, "UNK", 'A', 1, 0, 0, 0, "C") +
               PDBAtom(3, " C  ", "UNK", 'A', 1, 0.77, 1.28, 0, "C") + PDBAtom(4, " O  ", "UNK", 'A', 1, 0.2, 2.38, 0, "O");
    };
    readText(unk(" CA "));
    EXPECT_TRUE(isBonded(named("N"), named("CA")));
    EXPECT_TRUE(isBonded(named("CA"), named("C")));
    EXPECT_TRUE(isBonded(named("C"), named("O")));
    Reset();
    OVClearAlerts();
    readText(unk(" CX "));
    EXPECT_EQ(main()->linkCount, 0);
}

TEST_F(PDBCompleteTest, BondlessWatersAskForBondsThenForWaterHydrogens) {
    readText(PDBHetatm(1, " O  ", "HOH", ' ', 1, 0, 0, 0, "O"));
    const auto messages = alertMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Some bonds in \"file\" appear to be missing. Add these bonds now?");
    EXPECT_EQ(OVShownAlerts()[0].buttons[0], "Don't Add Bonds");
    EXPECT_EQ(OVShownAlerts()[0].buttons[1], "Add Bonds");
    EXPECT_EQ(messages[1], "Some water molecules in \"file\" need hydrogens. Add these hydrogens now?");
    EXPECT_EQ(OVShownAlerts()[1].buttons[2], "Delete Waters");
}

TEST_F(PDBCompleteTest, WaterAnswers) {
    struct Case {
        DialogItemIndex answer;
        int atoms;
        int residues;
        const char* summary;  // "" for no summary
    } cases[] = {
        {kAccept, 3, 1, "Added 2 hydrogens.\nAdjusted 1 water molecules."},
        {kDeleteWaters, 0, 0, ""},
        {kDecline, 1, 1, ""},
    };
    for (const Case& c : cases) {
        Reset();
        OVClearAlerts();
        OVScriptAlertAnswer(kDecline);  // the bonds question
        OVScriptAlertAnswer(c.answer);
        readText(PDBHetatm(1, " O  ", "HOH", ' ', 1, 0, 0, 0, "O"));
        ASSERT_EQ(main()->centreCount, c.atoms) << c.answer;
        EXPECT_EQ(first->residueCount, c.residues) << c.answer;
        const auto alerts = OVShownAlerts();
        if (*c.summary) {
            ASSERT_EQ(alerts.size(), 3u);
            EXPECT_EQ(alerts[2].message, "The following modifications have been made to \"file\":");
            EXPECT_EQ(alerts[2].explanation, c.summary);
        } else {
            EXPECT_EQ(alerts.size(), 2u) << c.answer;
        }
        if (c.answer == kAccept) {
            _resRec* water = first->residues[0];
            ASSERT_EQ(water->centreCount, 3);
            EXPECT_STREQ(water->centres[1]->shortLabel, "1H");
            EXPECT_STREQ(water->centres[2]->shortLabel, "2H");
            EXPECT_NEAR(GetCenterDistance(water->centres[0], water->centres[1]), 1.0, 0.1);
        }
    }
}

// Orders settled from the neighbourhood of each tentative bond.
TEST_F(PDBCompleteTest, TentativeAromaticBondsSettle) {
    // Benzene with its hydrogens, every ring bond tentatively aromatic.
    std::vector<std::vector<double>> atoms;
    std::vector<std::vector<int>> bonds;
    for (int i = 0; i < 6; ++i) {
        const double a = i * M_PI / 3;
        atoms.push_back({6, 1.39 * cos(a), 1.39 * sin(a), 0});
    }
    for (int i = 0; i < 6; ++i) {
        const double a = i * M_PI / 3;
        atoms.push_back({1, 2.47 * cos(a), 2.47 * sin(a), 0});
        bonds.push_back({i, (i + 1) % 6, -5});
        bonds.push_back({i, i + 6, 1});
    }
    _Molecule* benzene = build(atoms, bonds);
    resolvePDBBondOrders(benzene);
    for (int32_t i = 0; i < benzene->main->linkCount; ++i) {
        const _Link* link = benzene->main->links[i];
        EXPECT_EQ(link->order, link->a->atomicNumber == 6 && link->b->atomicNumber == 6 ? 5 : 1);
    }
    // C=C-C: the tentative bond next to the double bond is single (1.48 apart).
    _Molecule* chain = build({{6, 0, 0, 0}, {6, 1.34, 0, 0}, {6, 2.08, 1.28, 0}}, {{0, 1, 2}, {1, 2, -5}});
    resolvePDBBondOrders(chain);
    EXPECT_EQ(chain->main->links[1]->order, 1);
}

TEST_F(PDBCompleteTest, HydrogensByGeometry) {
    // Acetone's carbonyl oxygen and carbon take none; propane's middle
    // carbon two, its ends three each.
    struct Case {
        const char* name;
        std::string text;
        int hydrogens;
    } cases[] = {
        {"acetone",
         PDBHetatm(1, " C1 ", "ACN", 'A', 1, 0, 0, 0, "C") + PDBHetatm(2, " C2 ", "ACN", 'A', 1, 1.51, 0, 0, "C") +
             PDBHetatm(3, " O  ", "ACN", 'A', 1, 2.12, 1.05, 0, "O") + PDBHetatm(4, " C3 ", "ACN", 'A', 1, 2.27, -1.31, 0, "C") +
             PDBConect({1, 2}) + PDBConect({2, 1, 3, 4}),
         6},
        {"propane",
         PDBHetatm(1, " C1 ", "PRP", 'A', 1, 0, 0, 0, "C") + PDBHetatm(2, " C2 ", "PRP", 'A', 1, 1.53, 0, 0, "C") +
             PDBHetatm(3, " C3 ", "PRP", 'A', 1, 2.03, 1.44, 0, "C") + PDBConect({2, 1, 3}),
         8},
    };
    for (const Case& c : cases) {
        Reset();
        OVClearAlerts();
        OVScriptAlertAnswer(kAccept);
        readText(c.text);
        EXPECT_EQ(hydrogens(), c.hydrogens) << c.name;
        ASSERT_FALSE(OVShownAlerts().empty());
        EXPECT_EQ(OVShownAlerts()[0].message, "Some hydrogens in \"file\" appear to be missing. Add these hydrogens now?");
        EXPECT_EQ(OVShownAlerts().back().explanation, "Added " + std::to_string(c.hydrogens) + " hydrogens.\n") << c.name;
    }
}

// The answers hold for the file; the summary counts the last model.
TEST_F(PDBCompleteTest, ModelsAskOnceAndTheSummaryCountsTheLast) {
    auto model = [](int number, const std::string& atoms) {
        return "MODEL     " + std::to_string(number) + "\n" + atoms + "ENDMDL\n";
    };
    const std::string third = PDBAtom(1, " N  ", "GLY", 'A', 1, -1.46, 0, 0, "N") + PDBAtom(2, " CA ", "GLY", 'A', 1, 0, 0, 0, "C");
    OVScriptAlertAnswer(kAccept);
    readText(model(1, Glycine('A', 1, 0, false)) + model(2, Glycine('A', 1, 0, true)) + model(3, third));
    ASSERT_EQ(list->count, 3);
    const auto alerts = OVShownAlerts();
    ASSERT_EQ(alerts.size(), 2u) << "one hydrogens question and the summary";
    // The third model: N wants 3 with one bond (two hydrogens), CA 4 (three).
    EXPECT_EQ(hydrogens(2), 5);
    EXPECT_EQ(alerts[1].explanation, "Added 5 hydrogens.\n");
    EXPECT_GT(hydrogens(0), 0);
}

TEST_F(PDBCompleteTest, HeteroGroupsShowAsBallsAndSpokesAmongRibbons) {
    const std::string ligand = "HET    LIG  A 100       2\n" + PDBHetatm(6, " C1 ", "LIG", 'A', 100, 5, 5, 5, "C") +
                               PDBHetatm(7, " O1 ", "LIG", 'A', 100, 6.43, 5, 5, "O") + PDBConect({6, 7});
    readText(Glycine('A', 1, 0, true) + ligand);
    EXPECT_EQ(main()->model, 5);
    EXPECT_EQ(main()->hydrogens, 0);
    EXPECT_EQ(main()->ribbonWord & 0x1u, 0x1u) << "ribbons on";
    EXPECT_EQ(main()->ribbonWord & 0xffff0000u, 0x20000u) << "coloured by secondary structure";
    EXPECT_EQ(named("C1")->model, 3);
    EXPECT_EQ(named("CA")->model, -1) << "the polymer keeps the structure's model";

    Reset();
    OVClearAlerts();
    const int32_t model = first->main->model;
    const uint32_t flags = first->main->ribbonWord;
    readText(Glycine('A', 1, 0, true));
    EXPECT_EQ(main()->model, model);
    EXPECT_EQ(main()->ribbonWord, flags);
}

TEST(PDBDictionary, ItemsOfTheTable) {
    char type, flag, a[5], b[5];
    auto count = [&](const char* residue) {
        int n = 0;
        while (GetPDBDictBondItem(residue, n, &type, &flag, a, b)) ++n;
        return n;
    };
    const std::map<std::string, int> sizes = {
        {"ALA", 14}, {"ARG", 35}, {"GLY", 12}, {"ILE", 28}, {"THR", 23}, {"TRP", 32}, {"VAL", 20},
        {"C", 39},   {"G", 42},   {"T", 40},   {"A", 41},   {"U", 46},   {"UNK", 38}, {"gly", 12},
    };
    for (const auto& [name, size] : sizes) EXPECT_EQ(count(name.c_str()), size) << name;
    EXPECT_EQ(count("HOH"), 0);
    ASSERT_EQ(GetPDBDictBondItem("TRP", 3, &type, &flag, a, b), 1);
    EXPECT_STREQ(a, "C");
    EXPECT_STREQ(b, "HC");
    ASSERT_EQ(GetPDBDictBondItem("ALA", 4, &type, &flag, a, b), 1);
    EXPECT_EQ(flag, '-');
    EXPECT_STREQ(a, "N");
    EXPECT_STREQ(b, "C");
    ASSERT_EQ(GetPDBDictBondItem("G", 0, &type, &flag, a, b), 1);
    EXPECT_STREQ(b, "N9");
    ASSERT_EQ(GetPDBDictBondItem("C", 0, &type, &flag, a, b), 1);
    EXPECT_STREQ(b, "N1");
    ASSERT_EQ(GetPDBDictBondItem("UNK", 0, &type, &flag, a, b), 1);
    EXPECT_EQ(flag, '!');
    EXPECT_EQ(type, '*');
}

}  // namespace

namespace {

// The committed files against RDKit's and Open Babel's readings of their
// first model (tools/formats/pdb_fixtures.py).
struct Reference {
    int rdkitAtoms = 0, rdkitBonds = 0, obabelBonds = 0, obabelHydrogens = 0;
};

std::map<std::string, Reference> References() {
    std::map<std::string, Reference> out;
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/pdb/pdb_references.txt");
    std::string line, file;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        int a = 0, b = 0;
        words >> key;
        if (key == "file") words >> file;
        else if (words >> a >> b) {
            if (key == "rdkit") out[file].rdkitAtoms = a, out[file].rdkitBonds = b;
            if (key == "obabel") out[file].obabelBonds = b;
            if (key == "obabel_h") out[file].obabelHydrogens = b;
        }
    }
    return out;
}

// Answers: "Add Bonds" and "Add Hydrogens" (waters too) when accept, else
// every question declined.
void AnswerAll(bool accept) {
    if (accept)
        OVSetAlertPresenter([](const OVAlertRecord&) -> DialogItemIndex { return kAccept; });
    else
        OVSetAlertPresenter([](const OVAlertRecord& alert) -> DialogItemIndex {
            return alert.buttons.size() > 1 && alert.buttons[1] == "Add Bonds" ? kAccept : kDecline;
        });
}

// Every committed file read with bonds perceived agrees with RDKit's atoms
// and bonds but where a reason says otherwise; the hydrogens grown are
// compared with "obabel -h", each difference with its reason.
TEST_F(PDBCompleteTest, CommittedFilesAgainstRDKitAndOpenBabel) {
    struct Case {
        const char* file;
        int extraBonds;      // ours minus RDKit's, with "Add Bonds"
        int hydrogens;       // grown with every question accepted
        const char* reason;  // of the differences from RDKit's bonds and Open Babel's hydrogens
    } cases[] = {
        {"1ubq.pdb", 0, 707,
         "hydrogens (Open Babel 745): 50 fewer on carbons, as two-bonded carbons at 112 degrees or more count as "
         "trigonal (glycine CA, stretched CH2); 7 more on Lys NZ (charged, three each) and 4 on Arg NE, which "
         "Open Babel leaves bare; none on the C-terminal OXT"},
        {"1a0q.pdb", 0, 3036,
         "hydrogens (Open Babel 3313): 303 fewer on carbons (as 1ubq); Arg NE, Trp NE1 and His NE2 get theirs "
         "(24 more), His ND1 none (2 fewer); six on the free valences of the two zincs its LINK records bond; "
         "the third zinc, without bonds, is Zn2+, and the two carboxylate oxygens that balance it (Glu 2 OE2, "
         "Asp 27 OD1) take none"},
        {"1d3z.pdb", 0, 1,
         "hydrogens (Open Babel 12, on the carboxylates): the file carries every other hydrogen, so its bare "
         "carboxylate oxygens read as O- (as from an XYZ file of the same atoms) beside its NH3+ and "
         "guanidinium groups, and take none"},
        {"2jo4.pdb", 34, 0,
         "bonds: 26 H-H, 5 C-H and 3 N-H pairs 0.24-0.84 A apart (the file's collapsed methyl and ammonium "
         "hydrogens) are bonded by the distance rule, which RDKit skips; hydrogens: those atoms are then "
         "satisfied, where Open Babel adds 20"},
        {"5dpv.pdb", 0, 1973,
         "hydrogens (Open Babel 2260): Open Babel puts 230 on backbone oxygens named O and 2 on Br; we put 43 "
         "fewer on carbons (as 1ubq), 31 more on Lys NZ and 24 on Arg NH1/NH2 (charged), and two on each of 37 "
         "waters where Open Babel protonates 20"},
        {"1C9_renamed.pdb", 0, 12, "hydrogens (Open Babel 13): the N-H on N2 where Open Babel puts it on N3; one CH fewer"},
        {"3m11_AKI.pdb", 0, 27, "hydrogens (Open Babel 29): two fewer on carbons read trigonal"},
        {"4uzh_JVE.pdb", 0, 15, "hydrogens (Open Babel 13): N25 taken for an amine with its H, and one more CH"},
        {"docked_2c6e_AKI_pH74_netcharge1.pdb", 0, 23, "hydrogens (Open Babel 24): one fewer on a carbon"},
    };
    const auto references = References();
    for (const Case& c : cases) {
        ASSERT_TRUE(references.count(c.file)) << c.file;
        const Reference& ref = references.at(c.file);
        Reset();
        OVClearAlerts();
        AnswerAll(false);
        readFile(c.file);
        EXPECT_EQ(main()->centreCount, ref.rdkitAtoms) << c.file;
        EXPECT_EQ(main()->linkCount - ref.rdkitBonds, c.extraBonds) << c.file << ": " << c.reason;
        const int given = hydrogens();
        Reset();
        OVClearAlerts();
        AnswerAll(true);
        readFile(c.file);
        EXPECT_EQ(hydrogens() - given, c.hydrogens) << c.file << " (Open Babel " << ref.obabelHydrogens << "): " << c.reason;
    }
    OVSetAlertPresenter(nullptr);
}

// Declining the bonds question keeps the dictionary's and CONECT's bonds.
TEST_F(PDBCompleteTest, DeclinedBondsKeepTheDictionaryBonds) {
    AnswerAll(false);
    OVScriptAlertAnswer(kDecline);
    readFile("1ubq.pdb");
    OVSetAlertPresenter(nullptr);
    EXPECT_EQ(main()->linkCount, 608) << "every bond of 1ubq's residues is in the dictionary";
    EXPECT_EQ(OVShownAlerts()[0].message, "Some bonds in \"file\" appear to be missing. Add these bonds now?");
}

}  // namespace

namespace {

// One charged molecule as RDKit or Open Babel wrote it
// (tools/formats/pdb_charge_fixtures.py), with their readings.
struct ChargedReading {
    std::string file, smiles;
    std::map<int, int> charges;  // file atom index -> formal charge
    int hydrogens = 0;
};

std::vector<ChargedReading> LoadChargedReadings() {
    std::vector<ChargedReading> rows;
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/pdb/charged/charged_readings.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        ChargedReading r;
        std::string charges, hydrogens;
        std::getline(fields, r.file, '\t');
        std::getline(fields, r.smiles, '\t');
        std::getline(fields, charges, '\t');
        std::getline(fields, hydrogens, '\t');
        std::istringstream pairs(charges);
        for (std::string pair; pairs >> pair;) r.charges[std::stoi(pair)] = std::stoi(pair.substr(pair.find(':') + 1));
        r.hydrogens = std::stoi(hydrogens);
        rows.push_back(r);
    }
    return rows;
}

}  // namespace

// The charges of columns 79-80 count when hydrogens are judged: a file
// that holds every hydrogen (zwitterions, nitro groups, quaternary
// ammonium, carboxylates, N-oxides from both toolkits) asks nothing and
// keeps each charge as RDKit and Open Babel read it (nitromethane asked
// for hydrogens, and Add Hydrogens put one on its O-).
TEST_F(PDBCompleteTest, StatedChargesCountWhenHydrogensAreJudged) {
    const std::vector<ChargedReading> rows = LoadChargedReadings();
    ASSERT_EQ(rows.size(), 20u);
    for (const ChargedReading& r : rows) {
        Reset();
        OVClearAlerts();
        OVScriptAlertAnswer(kAccept);
        readFile("charged/" + r.file);
        for (const std::string& message : alertMessages())
            EXPECT_EQ(message.find("appear to be missing"), std::string::npos) << r.file << ": " << message;
        EXPECT_EQ(hydrogens(), r.hydrogens) << r.file;
        for (int32_t i = 0; i < main()->centreCount; ++i) {
            const CFraction q = GetCenterFormalCharge(main()->centres[i]);
            const int charge = q.numerator == kFormalChargeUnset ? 0 : q.numerator;
            const auto stated = r.charges.find(i);
            EXPECT_EQ(charge, stated == r.charges.end() ? 0 : stated->second) << r.file << " atom " << i;
        }
    }
}

// Where hydrogens are missing they are still asked for, and grown as the
// charges allow: glycine's zwitterion without its hydrogens gets three on
// the NH3+, two on the CH2 and none on the carboxylate's O-.
TEST_F(PDBCompleteTest, ChargedAtomsShortOfHydrogensStillAskForThem) {
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/pdb/charged/glycine_zwitterion_rdkit.pdb");
    std::string text, line;
    while (std::getline(in, line))
        if (line.compare(0, 6, "HETATM") == 0 && line.substr(76, 2) != " H") text += line + "\n";
    text += PDBConect({1, 2}) + PDBConect({2, 3}) + PDBConect({3, 4, 4, 5});
    OVScriptAlertAnswer(kAccept);
    readText(text);
    ASSERT_FALSE(OVShownAlerts().empty());
    EXPECT_EQ(OVShownAlerts()[0].message, "Some hydrogens in \"file\" appear to be missing. Add these hydrogens now?");
    EXPECT_EQ(hydrogens(), 5);
    for (int32_t i = 0; i < main()->centreCount; ++i) {
        const _Center* atom = main()->centres[i];
        if (atom->atomicNumber != 8) continue;
        for (int32_t k = 0; k < atom->linkCount; ++k)
            EXPECT_NE((atom->links[k]->a == atom ? atom->links[k]->b : atom->links[k]->a)->atomicNumber, 1)
                << "no hydrogen on a carboxylate oxygen";
    }
}

// Salts in PDB files without CONECT records and with blank charge columns
// read as ions, with or without a hydrogen on the anion (sodium acetate
// read as "CC([O])=O.[Na]"); the summary says so, and the ions' charges
// ask for no hydrogen.
TEST_F(PDBCompleteTest, SaltsWithoutStatedChargesReadAsBalancedIons) {
    const std::vector<SaltFile> salts = LoadSaltFiles(first);
    ASSERT_EQ(salts.size(), 12u);
    for (const SaltFile& salt : salts) {
        ASSERT_FALSE(salt.canonical.empty()) << salt.smiles;
        Reset();
        OVClearAlerts();
        OVScriptAlertAnswer(kAccept);  // the bonds the file leaves out
        readText(SaltFileText(salt.name + ".pdb"));
        EXPECT_EQ(CSmilesWriter().PutToSmiles(first), salt.canonical) << salt.name;
        const auto alerts = OVShownAlerts();
        ASSERT_FALSE(alerts.empty()) << salt.name;
        for (const auto& alert : alerts)
            EXPECT_EQ(alert.message.find("hydrogens"), std::string::npos) << salt.name << ": " << alert.message;
        EXPECT_NE(alerts.back().explanation.find("The file states no charges: " + ForeignCount(salt.cations, "metal atom")),
                  std::string::npos)
            << salt.name << ": " << alerts.back().explanation;
    }
}

// Where the valences place no sound orders in a file without hydrogens on
// carbons, the distances' orders stand, less those no stated charge could
// hold: a thiosulfate whose columns state O-, O-, Na+ and Na+ (its S-O3
// and S-S lengths those of single bonds) gave both O- a double bond, an
// impossible "O=S(=[O-])(=[O-])[S-]".
TEST_F(PDBCompleteTest, GuessedOrdersKeepStatedChargesPossible) {
    const std::string text =
        "HETATM    1  O1  UNL     1      -0.427   1.238  -0.560  1.00  0.00           O1-\n"
        "HETATM    2  S1  UNL     1      -0.006  -0.008   0.050  1.00  0.00           S  \n"
        "HETATM    3  O2  UNL     1      -0.753  -1.104  -0.537  1.00  0.00           O1-\n"
        "HETATM    4  O3  UNL     1      -0.322   0.067   1.637  1.00  0.00           O  \n"
        "HETATM    5  S2  UNL     1       2.039  -0.261  -0.353  1.00  0.00           S  \n"
        "HETATM    6 NA1  UNL     1      -1.500   3.800  -1.500  1.00  0.00          NA1+\n"
        "HETATM    7 NA2  UNL     1      -2.000  -3.600  -1.500  1.00  0.00          NA1+\n"
        "END\n";
    OVScriptAlertAnswer(kAccept);  // "Add Bonds"
    readText(text);
    int total = 0;
    for (int32_t i = 0; i < main()->centreCount; ++i) {
        const _Center* atom = main()->centres[i];
        total += CenterHasFormalCharge(atom) ? atom->formalCharge.numerator : 0;
        if (atom->atomicNumber != 8 || atom->formalCharge.numerator != -1) continue;
        ASSERT_EQ(atom->linkCount, 1) << atom->shortLabel;
        EXPECT_EQ(atom->links[0]->order, 1) << atom->shortLabel << ": a stated O- takes no double bond";
    }
    EXPECT_EQ(total, 0);
}

// A metal or a halogen without bonds is an ion whatever its charge columns
// say: "Add Hydrogens" gave a bare Cl its H-Cl and a bare Li or Zn four
// hydrogens.
TEST_F(PDBCompleteTest, BareIonsTakeNoHydrogens) {
    std::string text;
    int serial = 1;
    for (const char* element : {"CL", "BR", "LI", "NA", "ZN", "MG", "FE"}) {
        text += PDBHetatm(serial, element, element, 'A', serial, 5.0 * serial, 0, 0, element);
        ++serial;
    }
    AnswerAll(true);
    readText(text);
    OVSetAlertPresenter(nullptr);
    EXPECT_EQ(hydrogens(), 0);
    EXPECT_EQ(main()->linkCount, 0);
}

// A file that states any charge keeps its charges as stated: its metal
// atoms are not made cations by a charge the bonds do not explain (a -1
// stated on the methyl carbon of an acetate, four bonds).
TEST_F(PDBCompleteTest, StatedChargesAreNotBalancedAgain) {
    std::string text = SaltFileText("sodium_acetate.pdb");
    const size_t carbon = text.find("HETATM    1");
    ASSERT_NE(carbon, std::string::npos);
    const size_t end = text.find('\n', carbon);
    ASSERT_EQ(end - carbon, 78u) << "the line ends with its element";
    text.insert(end, "1-");  // a stated charge, even a wrong one, stands
    OVScriptAlertAnswer(kAccept);
    readText(text);
    for (int32_t i = 0; i < main()->centreCount; ++i) {
        const _Center* atom = main()->centres[i];
        if (atom->atomicNumber != 11) continue;
        EXPECT_TRUE(!CenterHasFormalCharge(atom) || atom->formalCharge.numerator == 0);
    }
}
