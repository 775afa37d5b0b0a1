// The RDKit oracle of the MMFF94 terms (tools/mmff94/make_term_fixture.py):
// per molecule of a sample of the MMFF94 validation suite its coordinates,
// term lists with parameters, charges, MMFF94 types and non-bonded pairs,
// and RDKit's energy and gradient of each term class alone; and RDKit's
// van der Waals table of the type pairs that occur. Shared by the term
// tests and the dispatcher benchmark.
#pragma once

#include "mechanics/energy/TermTypes.h"

#include <zlib.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace oracle {

// Reads a gzipped text of tagged lines into molecules with their terms, parameters and reference
// energies and gradients. The loader makes one pass: an M line opens a molecule, and the term
// lines after it append to that molecule's parallel arrays, so line order alone ties a term to its
// parameters. W lines belong to no molecule; they are held back and spread into the square
// type-pair tables at the end, once the highest type is known.
inline constexpr double kPi = 3.14159265358979323846;

// The vertex is j. theta0 stays in degrees as read, so a caller must convert it before handing it
// to a kernel that wants radians; kij and kkj couple the bend to the bonds i-j and k-j.
struct Angle {
    int i, j, k;
    double ka, theta0, kij, kkj;
    int linear;
};

struct OracleMolecule {
    std::string name, variant;
    std::vector<double> x, charges;
    std::vector<int32_t> types;  // MMFF94 type per atom
    std::vector<BondTerm> bonds;
    std::vector<double> kb, r0;
    std::vector<Angle> angles;
    std::vector<OopTerm> oops;
    std::vector<double> koop;
    // Seven integers a torsion: four atoms, then the indices of its three bonds. torsionPar runs
    // beside it with four values a torsion.
    std::vector<int32_t> torsions;
    std::vector<double> torsionPar;
    // Entry p of pairs, pairScale, vdwR and vdwEps describes the same pair, which holds only if
    // the P and V lines list the pairs in the same order.
    std::vector<std::pair<int, int>> pairs;
    std::vector<double> pairScale, vdwR, vdwEps;
    std::map<std::string, double> energy;
    std::map<std::string, std::vector<double>> grad;
};

struct Fixture {
    std::vector<OracleMolecule> molecules;
    int nTypes = 0;                   // stride of the type-pair tables
    std::vector<double> vdwR, vdwEps; // [min * nTypes + max]
};

// A file that cannot be opened gives an empty fixture and no error, so a caller has to check the
// molecule count.
inline Fixture load(const std::string& path) {
    Fixture fix;
    std::vector<OracleMolecule>& mols = fix.molecules;
    std::vector<std::pair<std::pair<int, int>, std::pair<double, double>>> table;
    gzFile f = gzopen(path.c_str(), "rb");
    if (f == nullptr) return fix;
    // A line has to fit in 65535 characters, because gzgets would return the rest of a longer one
    // as a line of its own; G lines, with a whole gradient each, are the long ones.
    std::vector<char> line(1 << 16);
    while (gzgets(f, line.data(), static_cast<int>(line.size())) != nullptr) {
        std::istringstream in(line.data());
        std::string tag;
        in >> tag;
        if (tag == "W") {
            int a, b;
            double R, e;
            in >> a >> b >> R >> e;
            table.push_back({{a, b}, {R, e}});
            // Only b is looked at, so a W line must give the lower type first.
            fix.nTypes = std::max(fix.nTypes, b + 1);
            continue;
        }
        if (tag == "M") {
            mols.emplace_back();
            int n;
            in >> mols.back().name >> n >> mols.back().variant;
            continue;
        }
        if (mols.empty()) continue;
        OracleMolecule& m = mols.back();
        if (tag == "X") {
            double v[3];
            in >> v[0] >> v[1] >> v[2];
            m.x.insert(m.x.end(), v, v + 3);
        } else if (tag == "B") {
            BondTerm b;
            double kb, r0;
            in >> b.i >> b.j >> kb >> r0;
            m.bonds.push_back(b);
            m.kb.push_back(kb);
            m.r0.push_back(r0);
        } else if (tag == "A") {
            Angle a;
            in >> a.i >> a.j >> a.k >> a.ka >> a.theta0 >> a.kij >> a.kkj >> a.linear;
            m.angles.push_back(a);
        } else if (tag == "O") {
            OopTerm o{};
            double k;
            in >> o.a >> o.centre >> o.c >> o.d >> k;
            m.oops.push_back(o);
            m.koop.push_back(k);
        } else if (tag == "T") {
            int a[4];
            double V[3];
            in >> a[0] >> a[1] >> a[2] >> a[3] >> V[0] >> V[1] >> V[2];
            // The bond indices stay -1 until the caller looks them up in the bond list it uses.
            m.torsions.insert(m.torsions.end(), {a[0], a[1], a[2], a[3], -1, -1, -1});
            m.torsionPar.insert(m.torsionPar.end(), {V[0], V[1], V[2], 0.0});
        } else if (tag == "Q") {
            double q;
            in >> q;
            m.charges.push_back(q);
        } else if (tag == "Y") {
            int t;
            in >> t;
            m.types.push_back(t);
        } else if (tag == "V") {
            int i, j;
            double R, e;
            in >> i >> j >> R >> e;
            m.vdwR.push_back(R);
            m.vdwEps.push_back(e);
        } else if (tag == "P") {
            int i, j;
            double s;
            in >> i >> j >> s;
            m.pairs.push_back({i, j});
            m.pairScale.push_back(s);
        } else if (tag == "E") {
            std::string cls;
            double e;
            in >> cls >> e;
            m.energy[cls] = e;
        } else if (tag == "G") {
            std::string cls;
            in >> cls;
            std::vector<double>& g = m.grad[cls];
            double v;
            while (in >> v) g.push_back(v);
        }
    }
    gzclose(f);
    // The stride must be final before anything is stored: with nTypes 3 the pair (1, 2) goes to 1
    // * 3 + 2 = 5. Pairs without a W line, and the mirrored entry (2, 1) at 7, stay 0.
    fix.vdwR.assign(static_cast<size_t>(fix.nTypes) * fix.nTypes, 0.0);
    fix.vdwEps.assign(fix.vdwR.size(), 0.0);
    for (const auto& [ab, Re] : table) {
        fix.vdwR[ab.first * fix.nTypes + ab.second] = Re.first;
        fix.vdwEps[ab.first * fix.nTypes + ab.second] = Re.second;
    }
    return fix;
}

}  // namespace oracle
