// The parsed and typed graph against RDKit's sanitised MolFromSmiles on the
// committed reference list (tools/smiles/make_reference.py): elements,
// charges, isotopes, hydrogen counts, connectivity, and bond orders up to
// the choice of Kekule structure.
//
// Bond orders: a bond RDKit does not call aromatic must have RDKit's order.
// A bond in an RDKit-aromatic ring may be aromatic here (order 5) or have
// either Kekule order; each atom's bond valence must then agree with
// RDKit's, an aromatic bond counting 1 or, for one bond of an atom, 2.
// Hydrogens: a bracket atom's written count must be RDKit's; an organic
// atom's count follows from its standard valence and bond valence.
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CLMacGUI/formats/SmilesWriter.h"
#include "CLMacGUI/formats/tests/SmilesFixture.h"
#include "geometry/ElementSymbols.h"

namespace {

struct RefAtom {
    int z, charge, isotope, bracket, hydrogens;
};
struct RefBond {
    int i, j, order, aromatic;
};
struct RefEntry {
    std::string smiles;
    std::vector<RefAtom> atoms;
    std::vector<RefBond> bonds;
};

std::vector<RefEntry> loadReference() {
    std::vector<RefEntry> entries;
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/smiles_reference.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        RefEntry e;
        std::string atoms, bonds;
        std::getline(fields, e.smiles, '\t');
        std::getline(fields, atoms, '\t');
        std::getline(fields, bonds, '\t');
        std::istringstream as(atoms), bs(bonds);
        for (std::string t; as >> t;) {
            RefAtom a{};
            std::sscanf(t.c_str(), "%d:%d:%d:%d:%d", &a.z, &a.charge, &a.isotope, &a.bracket, &a.hydrogens);
            e.atoms.push_back(a);
        }
        for (std::string t; bs >> t;) {
            RefBond b{};
            std::sscanf(t.c_str(), "%d:%d:%d:%d", &b.i, &b.j, &b.order, &b.aromatic);
            e.bonds.push_back(b);
        }
        entries.push_back(e);
    }
    return entries;
}

// Hydrogens an uncharged organic-subset atom takes at a bond valence: up
// to its smallest standard valence not below it (none above the largest).
int implicitHydrogens(int z, int valence) {
    static const std::map<int, std::vector<int>> kValences = {
        {5, {3}}, {6, {4}}, {7, {3, 5}}, {8, {2}}, {15, {3, 5}}, {16, {2, 4, 6}},
        {9, {1}}, {17, {1}}, {35, {1}}, {53, {1}}};
    auto row = kValences.find(z);
    if (row == kValences.end()) return 0;
    for (int v : row->second)
        if (v >= valence) return v - valence;
    return 0;
}

using Reference = SmilesFixture;

// Checks one entry; returns what differs, or the empty text.
std::string compare(const RefEntry& ref, _Molecule* molecule) {
    std::ostringstream why;
    _Structure* main = molecule->main;
    if (main->centreCount != static_cast<int>(ref.atoms.size())) {
        why << "atoms " << main->centreCount << " vs " << ref.atoms.size();
        return why.str();
    }
    std::map<const _Center*, int> index;
    for (int i = 0; i < main->centreCount; ++i) index[main->centres[i]] = i;

    std::map<std::pair<int, int>, RefBond> refBonds;
    for (const RefBond& b : ref.bonds) refBonds[{std::min(b.i, b.j), std::max(b.i, b.j)}] = b;
    if (main->linkCount != static_cast<int>(ref.bonds.size())) why << "bonds " << main->linkCount << " vs " << ref.bonds.size() << "; ";

    const size_t n = ref.atoms.size();
    std::vector<int> refValence(n, 0), ownValence(n, 0), aromaticLinks(n, 0);
    for (const RefBond& b : ref.bonds) {
        refValence[static_cast<size_t>(b.i)] += b.order;
        refValence[static_cast<size_t>(b.j)] += b.order;
    }
    for (int k = 0; k < main->linkCount; ++k) {
        const _Link* l = main->links[k];
        int i = index[l->a], j = index[l->b];
        auto found = refBonds.find({std::min(i, j), std::max(i, j)});
        if (found == refBonds.end()) {
            why << "bond " << i << "-" << j << " not in RDKit's graph; ";
            continue;
        }
        const RefBond& b = found->second;
        if (l->order == 5) {
            ++aromaticLinks[static_cast<size_t>(i)];
            ++aromaticLinks[static_cast<size_t>(j)];
            if (!b.aromatic) why << "bond " << i << "-" << j << " aromatic, RDKit order " << b.order << "; ";
            continue;
        }
        if (l->order < 1 || l->order > 3) why << "bond " << i << "-" << j << " order " << l->order << "; ";
        if (!b.aromatic && l->order != b.order) why << "bond " << i << "-" << j << " order " << l->order << " vs " << b.order << "; ";
        ownValence[static_cast<size_t>(i)] += l->order;
        ownValence[static_cast<size_t>(j)] += l->order;
    }

    for (size_t i = 0; i < n; ++i) {
        const RefAtom& r = ref.atoms[i];
        const _Center* c = main->centres[i];
        CFraction charge = GetCenterFormalCharge(c);
        if (c->atomicNumber != r.z) why << "atom " << i << " Z " << c->atomicNumber << " vs " << r.z << "; ";
        if (charge != CFraction(r.charge, 1)) why << "atom " << i << " charge; ";
        if (r.isotope && c->isotope != r.isotope) why << "atom " << i << " isotope; ";
        int missing = refValence[i] - ownValence[i];  // what the aromatic bonds must carry
        int arom = aromaticLinks[i];
        if (arom == 0 ? missing != 0 : (missing < arom || missing > arom + 1))
            why << "atom " << i << " valence " << ownValence[i] << "+" << arom << " aromatic vs " << refValence[i] << "; ";
        if (c->explicitHydrogens >= 0) {  // a bracket atom
            if (c->explicitHydrogens != r.hydrogens) why << "atom " << i << " H " << c->explicitHydrogens << " vs " << r.hydrogens << "; ";
        } else {
            int low = implicitHydrogens(r.z, ownValence[i] + arom);
            int high = arom ? implicitHydrogens(r.z, ownValence[i] + arom + 1) : low;
            if (r.bracket || (r.hydrogens != low && r.hydrogens != high))
                why << "atom " << i << " implied H " << low << " vs " << r.hydrogens << "; ";
        }
    }
    return why.str();
}

TEST_F(Reference, GraphsAgreeWithRDKit) {
    std::vector<RefEntry> entries = loadReference();
    ASSERT_GE(entries.size(), 2000u);
    int failures = 0;
    for (const RefEntry& e : entries) {
        renew();
        int status = read(e.smiles);
        std::string why = status ? "status " + std::to_string(status) + " " + errorText : compare(e, molecule);
        if (why.empty()) continue;
        if (++failures <= 40) ADD_FAILURE() << e.smiles << ": " << why;
    }
    EXPECT_EQ(failures, 0) << "of " << entries.size();
}

}  // namespace

namespace {

// An element and bond-order sum where our reading differs from RDKit's on
// purpose: `ours` hydrogens, or -1 where the text is refused.
struct KnownHydrogenDifference {
    const char* element;
    int sum;
    int ours;
    const char* why;
};
const KnownHydrogenDifference kKnownHydrogenDifferences[] = {
    {"P", 6, -1, "no neutral P has more than five bonds; RDKit's P also takes 7"},
    {"P", 7, -1, "no neutral P has more than five bonds; RDKit's P also takes 7"},
    {"I", 2, 0, "halogens take 1 without brackets; RDKit's I also takes 3 and 5"},
    {"I", 4, 0, "halogens take 1 without brackets; RDKit's I also takes 3 and 5"},
};

struct HydrogenRow {
    std::string smiles;
    int sum, hydrogens, sanitizes;
};

// tools/smiles/make_hydrogen_counts.py: every organic-subset element first
// in a text with every mix of bonds to carbons up to a sum of 8.
std::vector<HydrogenRow> loadHydrogenCounts() {
    std::vector<HydrogenRow> rows;
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/smiles_hydrogen_counts.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        HydrogenRow r;
        std::getline(fields, r.smiles, '\t');
        fields >> r.sum >> r.hydrogens >> r.sanitizes;
        rows.push_back(r);
    }
    return rows;
}

// The element symbol a row's text starts with ("Cl", "S").
std::string leadingElement(const std::string& smiles) {
    size_t n = 1;
    while (n < smiles.size() && std::islower(static_cast<unsigned char>(smiles[n]))) ++n;
    return smiles.substr(0, n);
}

// Hill formula of the molecule ("C2H7O3P").
std::string formulaOf(const _Molecule* molecule) {
    std::map<std::string, int> count;
    for (int32_t i = 0; i < molecule->main->centreCount; ++i) {
        char symbol[8] = {0};
        getAtomLabel(molecule->main->centres[i]->atomicNumber, symbol);
        ++count[symbol];
    }
    std::string out;
    auto put = [&](const std::string& symbol) {
        auto at = count.find(symbol);
        if (at == count.end()) return;
        out += symbol + (at->second > 1 ? std::to_string(at->second) : "");
        count.erase(at);
    };
    if (count.count("C")) put("C"), put("H");
    while (!count.empty()) put(count.begin()->first);
    return out;
}

int hydrogensOf(const _Center* c) {
    int h = 0;
    for (int32_t k = 0; k < c->linkCount; ++k) {
        const _Center* e = c->links[k]->a == c ? c->links[k]->b : c->links[k]->a;
        h += e && e->atomicNumber == 1;
    }
    return h;
}

// Each organic-subset atom written without brackets gets the hydrogens up
// to the lowest valence of its element at or above its bond-order sum:
// the P-H of dimethyl phosphite, the S-H of "CS(C)C" and "CS(C)(C)=O"
// were lost where the sum lay between two valences.
TEST_F(Reference, ImpliedHydrogensOfEveryElementAndBondSumAgreeWithRDKit) {
    const std::vector<HydrogenRow> rows = loadHydrogenCounts();
    ASSERT_GE(rows.size(), 300u);
    int failures = 0, refused = 0;
    for (const HydrogenRow& r : rows) {
        const std::string element = leadingElement(r.smiles);
        int expected = r.hydrogens;
        bool readable = r.sanitizes;
        for (const KnownHydrogenDifference& d : kKnownHydrogenDifferences)
            if (element == d.element && r.sum == d.sum) expected = d.ours, readable = d.ours >= 0;
        renew();
        std::string why;
        const int status = reader.GetFromSmiles(molecule, r.smiles, &errorText, &errorPosition);
        if (status == kSmilesImpossibleAtom) {
            ++refused;
            if (readable) why = "refused, RDKit reads it: " + errorText;
        } else if (expected < 0) {
            why = "read; no neutral atom has these bonds";
        } else if (status != 0) {
            why = "status " + std::to_string(status) + " " + errorText;
        } else if (hydrogensOf(atom(0)) != expected) {
            why = "H " + std::to_string(hydrogensOf(atom(0))) + " vs " + std::to_string(expected);
        } else if (r.sanitizes) {
            // The canonical text of a molecule RDKit takes must imply the
            // same hydrogens.
            const std::string formula = formulaOf(molecule);
            const std::string text = CSmilesWriter().PutToSmiles(molecule);
            renew();
            reader.GetFromSmiles(molecule, text, &errorText, &errorPosition);
            if (formulaOf(molecule) != formula) why = "canonical " + text + " reads back " + formulaOf(molecule);
        }
        if (why.empty()) continue;
        if (++failures <= 40) ADD_FAILURE() << r.smiles << " (sum " << r.sum << "): " << why;
    }
    EXPECT_EQ(failures, 0) << "of " << rows.size();
    EXPECT_GT(refused, 0);  // atoms past their highest valence are refused, not guessed
}

// The texts of hypervalent atoms read back as written, and the canonical
// text of the phosphite keeps its P-H.
TEST_F(Reference, HypervalentHydrogensSurviveTheCanonicalText) {
    struct Case {
        const char* smiles;
        const char* formula;
    };
    const Case cases[] = {
        {"COP(=O)OC", "C2H7O3P"},
        {"CS(C)C", "C3H10S"},
        {"CS(C)(C)=O", "C3H10OS"},
        {"OP(=O)(O)O", "H3O4P"},
        {"O=S=O", "O2S"},
        {"C=C=N", "C2H3N"},
    };
    for (const Case& k : cases) {
        renew();
        ASSERT_EQ(reader.GetFromSmiles(molecule, k.smiles, &errorText, &errorPosition), 0) << k.smiles;
        EXPECT_EQ(formulaOf(molecule), k.formula) << k.smiles;
        CSmilesWriter writer;
        const std::string text = writer.PutToSmiles(molecule);
        renew();
        ASSERT_EQ(reader.GetFromSmiles(molecule, text, &errorText, &errorPosition), 0) << text;
        EXPECT_EQ(formulaOf(molecule), k.formula) << k.smiles << " -> " << text;
    }
}


// Rings whose charges make them aromatic read as their Kekule forms do:
// one molecule, one canonical text.
TEST_F(Reference, ChargedAromaticRingsReadAsTheirKekuleForms) {
    struct Case {
        const char* aromatic;
        const char* kekule;
        const char* formula;
    };
    const Case cases[] = {
        {"[bH-]1[nH+][bH-][nH+][bH-][nH+]1", "[BH-]1=[NH+][BH-]=[NH+][BH-]=[NH+]1", "B3H6N3"},
        {"C[b-]1cc[nH+]cc1", "C[B-]1=CC=[NH+]C=C1", "C5H8BN"},
        {"c1cc[n+](C)cc1", "C=1C=C[N+](C)=CC=1", "C6H8N"},
    };
    for (const Case& k : cases) {
        std::string texts[2];
        for (int form = 0; form < 2; ++form) {
            const char* text = form ? k.kekule : k.aromatic;
            renew();
            ASSERT_EQ(reader.GetFromSmiles(molecule, text, &errorText, &errorPosition), 0) << text << ": " << errorText;
            EXPECT_EQ(formulaOf(molecule), k.formula) << text;
            texts[form] = CSmilesWriter().PutToSmiles(molecule);
        }
        EXPECT_EQ(texts[0], texts[1]) << k.aromatic;
    }
}

}  // namespace
