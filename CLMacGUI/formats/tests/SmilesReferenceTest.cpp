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
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CLMacGUI/formats/tests/SmilesFixture.h"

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
