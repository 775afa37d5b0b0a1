// SMILES to a complete 3-D molecule: coordinates, hydrogens, cis/trans,
// separated pieces, and the whole conversion checked on sane geometry.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/formats/SmilesWriter.h"
#include "CLMacGUI/formats/tests/SmilesFixture.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/formats/tests/ThreadClock.h"

namespace {

double distance(const _Center* a, const _Center* b) { return GetCenterDistance(a, b); }

double dihedral(const _Center* p, const _Center* a, const _Center* b, const _Center* q) {
    double pp[3] = {p->x, p->y, p->z}, pa[3] = {a->x, a->y, a->z}, pb[3] = {b->x, b->y, b->z},
           pq[3] = {q->x, q->y, q->z};
    return V_Dihedrald(pp, pa, pb, pq) * 180.0 / 3.14159265358979323846;
}

class SmilesTo3DTest : public SmilesFixture {
  protected:
    int build(const std::string& text) {
        reader = CSmilesReader();
        return reader.GetFromSmiles(molecule, text, &errorText, &errorPosition);
    }
    // The conversion up to the relaxation: the structure as built, its
    // marked centres corrected where ToggleChirality can.
    void buildUnrelaxed(const std::string& text) {
        reader = CSmilesReader();
        ASSERT_EQ(reader.ReadGraph(molecule, text, &errorText, &errorPosition), 0) << text;
        reader.GenerateXYZ(molecule);
        reader.GrowHydrogens(molecule);
        reader.CorrectMarkedCentres(molecule);
        verifyFragments(molecule);
        reader.RotateDoubleBonds(molecule);
        reader.ForceAromatic(molecule);
    }
    // Builds every atom order of a fixture written by
    // tools/smiles/make_natural_orders.py ("# <name>: builds <low> <high>"
    // or "# <name>: refused", then texts with RDKit's marks): a buildable
    // molecule must build with code 0, its marked configuration and bond
    // angles in the range; a refused one must be refused with code 2048.
    // Returns the number of orders of each molecule.
    std::map<std::string, int> buildOrdersOfFile(const std::string& file) {
        std::map<std::string, int> orders;
        std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/" + file);
        EXPECT_TRUE(in) << file;
        std::string name;
        bool buildable = true;
        double lowest = 0.0, highest = 180.0;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("# ", 0) == 0) {
                const size_t colon = line.rfind(": ");
                if (colon == std::string::npos) continue;
                name = line.substr(2, colon - 2);
                std::istringstream verdict(line.substr(colon + 2));
                std::string word;
                verdict >> word >> lowest >> highest;
                buildable = word == "builds";
                continue;
            }
            const size_t tab = line.find('\t');
            const std::string text = line.substr(0, tab);
            renew();
            const int status = build(text);
            ++orders[name];
            if (!buildable) {
                EXPECT_EQ(status, kSmilesStereoNotBuilt) << name << ": " << text;
                continue;
            }
            EXPECT_EQ(status, 0) << name << ": " << text << ": " << errorText;
            forEachBondAngle([&](int c, double degrees) {
                EXPECT_TRUE(degrees >= lowest && degrees <= highest)
                    << name << ": " << text << " angle at atom " << c << " " << degrees;
            });
            EXPECT_EQ(centresUnlike(text, line.substr(tab + 1)), std::vector<int>{}) << name << ": " << text;
        }
        return orders;
    }
    int count(int element) const {
        int n = 0;
        for (int i = 0; i < atomCount(); ++i) n += atom(i)->atomicNumber == element;
        return n;
    }
    // The centres of `marks` ("index:@" or "index:@@" blank-separated,
    // RDKit's reading of the text by tools/smiles/make_stereo_reference.py)
    // that the built molecule does not have: seen from the neighbour of
    // lowest index, the other three in index order turn as the mark says.
    // A centre that does not exist or has not four neighbours counts too.
    std::vector<int> centresUnlike(const std::string& text, const std::string& marks) {
        std::map<const _Center*, int> index;
        for (int i = 0; i < atomCount(); ++i) index[atom(i)] = i;
        std::vector<int> unlike;
        std::istringstream in(marks);
        std::string mark;
        while (in >> mark) {
            const size_t colon = mark.find(':');
            const int at = std::stoi(mark.substr(0, colon));
            std::vector<_Center*> n;
            for (int k = 0; at < atomCount() && k < atom(at)->linkCount; ++k) {
                const _Link* l = atom(at)->links[k];
                n.push_back(l->a == atom(at) ? l->b : l->a);
            }
            if (n.size() != 4) {
                ADD_FAILURE() << text << " atom " << at << " is no centre of four";
                unlike.push_back(at);
                continue;
            }
            std::sort(n.begin(), n.end(), [&](const _Center* x, const _Center* y) { return index[x] < index[y]; });
            _Center* three[3] = {n[1], n[2], n[3]};
            if (CSmilesWriter::ChiralSmiles(n[0], atom(at), three) != mark.substr(colon + 1)) unlike.push_back(at);
        }
        return unlike;
    }

    // Calls visit(centre index, degrees) for every angle between two bonds
    // of a centre, hydrogens included.
    template <class Visit>
    void forEachBondAngle(Visit visit) const {
        for (int c = 0; c < atomCount(); ++c) {
            const _Center* x = atom(c);
            for (int i = 0; i < x->linkCount; ++i)
                for (int j = i + 1; j < x->linkCount; ++j) {
                    const _Center* a = x->links[i]->a == x ? x->links[i]->b : x->links[i]->a;
                    const _Center* b = x->links[j]->a == x ? x->links[j]->b : x->links[j]->a;
                    double u[3] = {a->x - x->x, a->y - x->y, a->z - x->z}, v[3] = {b->x - x->x, b->y - x->y, b->z - x->z};
                    const double cosine = V_Dotd(u, v) / std::sqrt(V_Dotd(u, u) * V_Dotd(v, v));
                    visit(c, std::acos(std::fmax(-1.0, std::fmin(1.0, cosine))) * 180.0 / 3.14159265358979323846);
                }
        }
    }

    // Chain bonds have the standard length; ring bonds keep the template's
    // shape, within `ringTolerance` of it. Unbonded heavy atoms stay more
    // than 1 A apart.
    void expectSaneGeometry(const std::string& text, double ringTolerance = 0.15) {
        for (int i = 0; i < linkCount(); ++i) {
            const _Link* l = link(i);
            if (l->order == 0) continue;
            double standard = 0.0;
            findBondLength(l->a->atomicNumber, l->a->geometry, l->b->atomicNumber, l->b->geometry, l->order,
                           &standard);
            bool inRing = l->rings && l->rings->count > 0;
            EXPECT_NEAR(distance(l->a, l->b), standard, inRing ? ringTolerance : 0.05) << text << " bond " << i;
        }
        for (int i = 0; i < atomCount(); ++i)
            for (int j = i + 1; j < atomCount(); ++j) {
                if (atom(i)->atomicNumber <= 1 || atom(j)->atomicNumber <= 1 || isBonded(atom(i), atom(j))) continue;
                EXPECT_GT(distance(atom(i), atom(j)), 1.0) << text << " atoms " << i << " " << j;
            }
    }
};

TEST_F(SmilesTo3DTest, EmptyTextGivesEmptyMoleculeAndErrorsKeepTheirMessage) {
    EXPECT_EQ(build(""), 0);
    EXPECT_EQ(atomCount(), 0);
    renew();
    EXPECT_EQ(build("C1CC"), 512);
    EXPECT_FALSE(errorText.empty());
    renew();
    EXPECT_EQ(build("C(C"), 2);
    EXPECT_GT(errorPosition, 0);
}

TEST_F(SmilesTo3DTest, EthaneGrowsFromTheOriginToTheStandardLength) {
    ASSERT_EQ(build("CC"), 0);
    EXPECT_EQ(count(6), 2);
    EXPECT_EQ(count(1), 6);
    EXPECT_DOUBLE_EQ(atom(0)->x, 0.0);
    EXPECT_DOUBLE_EQ(atom(0)->y, 0.0);
    double standard = 0.0;
    findBondLength(6, 4, 6, 4, 1, &standard);
    EXPECT_NEAR(distance(atom(0), atom(1)), standard, 1e-6);
    EXPECT_NEAR(atom(1)->y, 0.0, 1e-9);  // grown along +x
    EXPECT_GT(atom(1)->x, 0.0);
}

TEST_F(SmilesTo3DTest, SixRingsComeFromTheirTemplates) {
    ASSERT_EQ(build("c1ccccc1"), 0);
    // Identity transform: the first atom at template point 1.
    EXPECT_NEAR(atom(0)->z, 1.075606, 1e-6);
    EXPECT_NEAR(atom(0)->x, 0.0, 1e-9);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(atom(i)->x, 0.0, 1e-6) << "planar ring in x = 0";
    EXPECT_EQ(count(1), 6);
    int aromatic = 0;
    for (int i = 0; i < linkCount(); ++i) aromatic += link(i)->order == 5;
    EXPECT_EQ(aromatic, 6);
    renew();
    ASSERT_EQ(build("C1CCCCC1"), 0);
    double spread = 0.0;
    for (int i = 0; i < 6; ++i) spread = std::fmax(spread, std::fabs(atom(i)->x));
    EXPECT_GT(spread, 0.2) << "the puckered chair leaves the plane";
    EXPECT_EQ(count(1), 12);
}

TEST_F(SmilesTo3DTest, HydrogenRules) {
    struct Case {
        const char* smiles;
        int grown;      // GrowHydrogens' result
        int hydrogens;  // hydrogens present at the end
    } cases[] = {
        {"CC", 6, 6},          {"[CH3][CH3]", 0, 6}, {"[NH4+]", 0, 4}, {"[N+]", 0, 0},
        {"c1ccccc1", 6, 6},    {"C1=CC=CC=C1", 6, 6}, {"[OH-]", 0, 1},
    };
    for (const Case& k : cases) {
        renew();
        reader = CSmilesReader();
        ASSERT_EQ(reader.ReadGraph(molecule, k.smiles, &errorText, &errorPosition), 0) << k.smiles;
        reader.GenerateXYZ(molecule);
        EXPECT_EQ(reader.GrowHydrogens(molecule), k.grown) << k.smiles;
        EXPECT_EQ(count(1), k.hydrogens) << k.smiles;
    }
    renew();
    ASSERT_EQ(build("[NH4+]"), 0);
    EXPECT_EQ(atom(0)->geometry, kGeometryTetrahedral);
}

TEST_F(SmilesTo3DTest, DoubleBondMarksSetTheDihedral) {
    struct Case {
        const char* smiles;
        bool trans;
    } cases[] = {{"F/C=C/F", true}, {"F/C=C\\F", false}, {"C(/F)=C/F", false}, {"F\\C=C\\F", true},
                 {"C/C=C/CC", true}, {"C/C=C\\CC", false}};
    for (const Case& k : cases) {
        renew();
        ASSERT_EQ(build(k.smiles), 0) << k.smiles;
        // The marked neighbours and the double bond.
        _Link* bond = nullptr;
        for (int i = 0; i < linkCount(); ++i)
            if (link(i)->order == 2) bond = link(i);
        ASSERT_NE(bond, nullptr);
        auto marked = [&](_Center* c) -> _Center* {
            for (int i = 0; i < c->linkCount; ++i)
                if (c->links[i] != bond && c->links[i]->cisTransMark)
                    return c->links[i]->a == c ? c->links[i]->b : c->links[i]->a;
            return nullptr;
        };
        _Center* p = marked(bond->a);
        _Center* q = marked(bond->b);
        ASSERT_TRUE(p && q) << k.smiles;
        double d = std::fabs(dihedral(p, bond->a, bond->b, q));
        if (k.trans) EXPECT_GT(d, 170.0) << k.smiles;
        else EXPECT_LT(d, 10.0) << k.smiles;
        expectSaneGeometry(k.smiles);
    }
}

TEST_F(SmilesTo3DTest, PiecesAreMovedApartAlongY) {
    ASSERT_EQ(build("C.C"), 0);
    ASSERT_EQ(molecule->fragmentCount, 2);
    EXPECT_DOUBLE_EQ(atom(0)->x, 0.0);
    EXPECT_DOUBLE_EQ(atom(0)->y, 0.0);
    EXPECT_DOUBLE_EQ(atom(0)->z, 0.0);
    float r1 = 0.0f, r2 = 0.0f;
    boundFragment(molecule->fragments, &r1);
    boundFragment(molecule->fragments->next, &r2);
    ASSERT_GT(r1, 1.0f);
    // The second carbon was built at the origin too: it goes at least the
    // sum of the two radii along +y.
    _Center* second = nullptr;
    for (int i = 1; i < atomCount(); ++i)
        if (atom(i)->atomicNumber == 6) second = atom(i);
    ASSERT_NE(second, nullptr);
    EXPECT_GE(second->y, static_cast<double>(r1) + r2 - 1e-5);
    EXPECT_NEAR(second->x, 0.0, 1e-9);
}

// Touching spheres can hold atoms a display radius apart; no atom of one
// piece ends within 2 A of another piece's (two cyclopentadienyls'
// hydrogens came 0.83 A apart, two methanes' 0.6 A).
TEST_F(SmilesTo3DTest, PiecesKeepTheirAtomsApart) {
    std::string salt = "[Na+].[Cl-]";
    for (int i = 0; i < 7; ++i) salt += "." + salt;  // 256 ions
    for (const std::string& text :
         {std::string("C.C"), std::string("[Fe+2].c1ccc[cH-]1.c1cc[cH-]c1"), std::string("c1ccccc1.c1ccccc1"),
          std::string("CC(=O)[O-].[Na+].O"), salt}) {
        ASSERT_EQ(build(text), 0) << text;
        double closest = 1e9;
        for (int i = 0; i < atomCount(); ++i)
            for (int k = i + 1; k < atomCount(); ++k)
                if (atom(i)->fragment != atom(k)->fragment) closest = std::min(closest, distance(atom(i), atom(k)));
        EXPECT_NEAR(closest, 2.0, 0.01) << text;  // no farther than the rule asks either
    }
}

TEST_F(SmilesTo3DTest, SingleAtomPiecesStayApart) {
    ASSERT_EQ(build("[Na+].[Cl-]"), 0);
    EXPECT_NEAR(distance(atom(0), atom(1)), 2.0, 1e-6);
}

TEST_F(SmilesTo3DTest, TetrahedralMarkChoosesTheSide) {
    // The third neighbour of a centre with two placed ones goes to opposite
    // sides for '@' and '@@'.
    double side[2];
    const char* texts[] = {"F[C@](Cl)Br", "F[C@@](Cl)Br"};
    for (int k = 0; k < 2; ++k) {
        renew();
        reader = CSmilesReader();
        ASSERT_EQ(reader.ReadGraph(molecule, texts[k], &errorText, &errorPosition), 0);
        reader.GenerateXYZ(molecule);
        double f[3], c[3], cl[3], br[3], u[3], v[3], n[3], w[3];
        GetCenterXYZ(atom(0), f);
        GetCenterXYZ(atom(1), c);
        GetCenterXYZ(atom(2), cl);
        GetCenterXYZ(atom(3), br);
        V_Subd(f, c, u);
        V_Subd(cl, c, v);
        V_Crossd(u, v, n);
        V_Subd(br, c, w);
        side[k] = V_Dotd(n, w);
    }
    EXPECT_LT(side[0] * side[1], 0.0);
}

// Each structure comes out with standard bond lengths (except the closing
// bond of a ring of 9 or more) and no clashing heavy atoms.
TEST_F(SmilesTo3DTest, WholeConversionGivesSaneGeometry) {
    const char* texts[] = {
        "CC1CC1",                       // ring entered from a chain (kind 0)
        "c1ccc2ccccc2c1",               // fused at one bond (kind 2)
        "c1ccc2cc3ccccc3cc2c1",         // anthracene
        "C1CCC2(CC1)CCCC2",             // spiro
        "c1ccc2c(c1)[nH]c1ccccc12",     // carbazole
        "CC(=O)Oc1ccccc1C(=O)O",        // aspirin
        "Cn1cnc2c1c(=O)n(C)c(=O)n2C",   // caffeine
        "OC(=O)C(N)Cc1c[nH]c2ccccc12",  // tryptophan
        "C#CC#N",                       // linear centres
    };
    for (const char* text : texts) {
        renew();
        ASSERT_EQ(build(text), 0) << text << ": " << errorText;
        for (int i = 0; i < atomCount(); ++i) {
            EXPECT_TRUE(std::isfinite(atom(i)->x) && std::isfinite(atom(i)->y) && std::isfinite(atom(i)->z)) << text;
        }
        expectSaneGeometry(text);
    }
}

// A ring of ten has no template: it is grown atom by atom as a flat
// zigzag, which leaves its closing bond (the one to atom 1: the walk
// leaves the first atom through the ring-closure link) about 10 A long.
// The relaxation closes it.
TEST_F(SmilesTo3DTest, LargeRingGrownAtomByAtomIsClosed) {
    ASSERT_EQ(build("C1CCCCCCCCC1"), 0);
    expectSaneGeometry("C1CCCCCCCCC1", 0.05);
}

// Cations of aromatic rings: a positively charged nitrogen (or oxygen,
// sulphur) takes part with one pi electron, counted once; a carbocation
// carbon is planar and takes part with none.
TEST_F(SmilesTo3DTest, AromaticCations) {
    struct Case {
        const char* smiles;
        int aromaticAtoms;
    } cases[] = {
        {"c1cc[nH+]cc1", 6},           // pyridinium
        {"C[n+]1ccccc1", 6},           // N-methylpyridinium
        {"C[n+]1cccc2ccccc12", 10},    // N-methylquinolinium
        {"c1c[nH+]c[nH]1", 5},         // imidazolium
        {"c1cc[o+]cc1", 6},            // pyrylium
        {"c1cc[s+]cc1", 6},            // thiopyrylium
        {"C1=CC=[NH+]C=C1", 6},        // pyridinium written in Kekule form
        {"C1=CC=C[CH+]C=C1", 7},       // tropylium: the cation's carbon is planar
    };
    for (const Case& k : cases) {
        renew();
        ASSERT_EQ(build(k.smiles), 0) << k.smiles << ": " << errorText;
        int aromatic = 0;
        for (int i = 0; i < atomCount(); ++i) {
            bool any = false;
            for (int j = 0; j < atom(i)->linkCount; ++j) any = any || atom(i)->links[j]->order == 5;
            aromatic += any;
        }
        EXPECT_EQ(aromatic, k.aromaticAtoms) << k.smiles;
    }
}

TEST_F(SmilesTo3DTest, TetrazoliumAndChelateHydrogens) {
    // Hydrogen counts of the heavy atoms as RDKit gives them.
    struct Case {
        const char* smiles;
        std::vector<int> hydrogens;
    } cases[] = {
        {"Cn1cn[n+](C)n1", {3, 0, 1, 0, 0, 3, 0}},
        {"c1nn[nH+]n1C", {1, 0, 0, 1, 0, 3}},
        {"C[n+]1cnn(C)n1", {3, 0, 1, 0, 0, 3, 0}},
        // Rings fused to a metal chelate ring.
        {"c1ccc2c(c1)C=N[Ni]O2", {1, 1, 1, 0, 0, 1, 1, 0, 0, 0}},
        {"CC1=CC(C)=[O+][Cu-]O1", {3, 0, 1, 0, 3, 0, 0, 0}},
        // Aromatic rings fused to the chelate ring, the metal bonds written
        // single (RDKit's counts with them written dative, "->").
        {"c1cc2cccc3O[Al]n(c1)c23", {1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1, 0}},
        {"c1ccc2n(c1)[Cu]n1ccccc1-2", {1, 1, 1, 0, 0, 1, 0, 0, 1, 1, 1, 1, 0}},
        {"c1ccn2c(c1)-c1ccccn1[Ru]2", {1, 1, 1, 0, 0, 1, 0, 1, 1, 1, 1, 0, 0}},
    };
    for (const Case& k : cases) {
        renew();
        ASSERT_EQ(build(k.smiles), 0) << k.smiles;
        std::vector<int> got;
        for (int i = 0; i < atomCount(); ++i) {
            if (atom(i)->atomicNumber == 1) continue;
            int h = 0;
            for (int j = 0; j < atom(i)->linkCount; ++j) {
                const _Link* l = atom(i)->links[j];
                const _Center* o = l->a == atom(i) ? l->b : l->a;
                h += o->atomicNumber == 1;
            }
            got.push_back(h);
        }
        EXPECT_EQ(got, k.hydrogens) << k.smiles;
    }
}

// A sulphur or phosphorus written without brackets whose bonds already
// fill a valence it may have (S 2, 4 or 6; P 3 or 5) takes no implied
// hydrogens, in a ring as outside one: the Kekule form of
// 2,1,3-benzothiadiazole as PubChem draws it got two hydrogens on its
// N=S=N sulphur (C6H6N2S for C6H4N2S). A valence between them is filled
// up to the next (CS=O: one hydrogen). Heavy-atom hydrogen counts as
// RDKit gives them.
TEST_F(SmilesTo3DTest, HypervalentAtomsTakeNoHydrogensBeyondAFilledValence) {
    struct Case {
        const char* smiles;
        std::vector<int> hydrogens;
    } cases[] = {
        {"C1=CC=C2N=S=NC2=C1", {1, 1, 1, 0, 0, 0, 0, 0, 1}},
        {"c1ccc2nsnc2c1", {1, 1, 1, 0, 0, 0, 0, 0, 1}},
        {"CN=S=NC", {3, 0, 0, 0, 3}},
        {"C1=CS(=O)C=C1", {1, 1, 0, 0, 1, 1}},
        {"O=S1(=O)C=CC=C1", {0, 0, 0, 1, 1, 1, 1}},
        {"ClP1(Cl)=NP(Cl)(Cl)=NP(Cl)(Cl)=N1", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"CP1(C)=CC=CC=C1", {3, 0, 3, 1, 1, 1, 1, 1}},
        {"CS=O", {3, 1, 0}},
        {"C1CCSC1", {2, 2, 2, 0, 2}},
    };
    for (const Case& k : cases) {
        renew();
        ASSERT_EQ(build(k.smiles), 0) << k.smiles << ": " << errorText;
        std::vector<int> got;
        for (int i = 0; i < atomCount(); ++i) {
            if (atom(i)->atomicNumber == 1) continue;
            int h = 0;
            for (int j = 0; j < atom(i)->linkCount; ++j) {
                const _Link* l = atom(i)->links[j];
                h += (l->a == atom(i) ? l->b : l->a)->atomicNumber == 1;
            }
            got.push_back(h);
        }
        EXPECT_EQ(got, k.hydrogens) << k.smiles;
    }
}

// The middle atom of cumulated double bonds, and a diazonium's N+, are
// linear (they were built bent at 120 and 109 degrees); the ends keep
// their hydrogens.
TEST_F(SmilesTo3DTest, CumulatedAndTripleBondCentresAreLinear) {
    struct Case {
        const char* smiles;
        int middle;     // the atom between the two double bonds
        int hydrogens;  // in the whole molecule
    } cases[] = {
        {"O=C=O", 1, 0}, {"C=C=C", 1, 4}, {"[N-]=[N+]=[N-]", 1, 0}, {"CN=[N+]=[N-]", 2, 3}, {"C=[N+]=[N-]", 1, 2},
        {"c1ccc(cc1)[N+]#N", 6, 5}, {"CC#N", 1, 3},
    };
    for (const Case& k : cases) {
        renew();
        ASSERT_EQ(build(k.smiles), 0) << k.smiles;
        const _Center* c = atom(k.middle);
        ASSERT_EQ(c->linkCount, 2) << k.smiles;
        const _Center* a = c->links[0]->a == c ? c->links[0]->b : c->links[0]->a;
        const _Center* b = c->links[1]->a == c ? c->links[1]->b : c->links[1]->a;
        EXPECT_NEAR(distance(a, b), distance(a, c) + distance(c, b), 1e-6) << k.smiles << ": bent";
        EXPECT_EQ(count(1), k.hydrogens) << k.smiles;
        expectSaneGeometry(k.smiles);
    }
}

TEST_F(SmilesTo3DTest, LongChainDoesNotExhaustTheStack) {
    std::string text(20000, 'C');
    ASSERT_EQ(build(text), 0);
    EXPECT_EQ(count(6), 20000);
    EXPECT_EQ(count(1), 40002);
}

// Every '@' centre comes out in the configuration RDKit reads from the
// text, ring centres placed from templates included
// (tools/smiles/make_stereo_reference.py): seen from the neighbour of
// lowest index, the others in index order turn as the reference says.
// The exception the reader counts: a centre with fewer than two acyclic
// branches (a ring fusion) cannot be turned by swapping two of them. The
// fused ring is laid on the face its mark asks for, which settles it when
// it is the only marked centre of the shared bond (penams); where both are
// marked and the first ring's template gives the other fusion (cis for
// trans: decalins, a steroid) it keeps the template's. A cage whose
// closing bond is mended by the relaxation takes its marks there
// (morphine).
TEST_F(SmilesTo3DTest, MarkedCentresGetTheirConfiguration) {
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/stereo_reference.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    int structures = 0, centres = 0, uncorrected = 0, fusions = 0;
    std::vector<std::string> wrong;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        const std::string text = line.substr(0, tab);
        ASSERT_EQ(build(text), 0) << text;
        ++structures;
        uncorrected += reader.UncorrectedStereoCentres();
        const std::string marks = line.substr(tab + 1);
        centres += static_cast<int>(std::count(marks.begin(), marks.end(), ':'));
        for (int at : centresUnlike(text, marks)) {
            const _Center* c = atom(at);
            int acyclic = 0;
            for (int k = 0; k < c->linkCount; ++k) acyclic += !(c->links[k]->rings && c->links[k]->rings->count > 0);
            if (acyclic < 2) ++fusions;
            else wrong.push_back(text + " atom " + std::to_string(at));
        }
    }
    EXPECT_GT(structures, 200);
    EXPECT_GT(centres, 300);
    EXPECT_EQ(fusions, uncorrected);
    EXPECT_LE(fusions, 4);  // of 2 decalins and a steroid
    for (const std::string& w : wrong) ADD_FAILURE() << w;
}

// A ring-fusion centre cannot be turned by swapping two branches after the
// build, so the fused ring is laid on the face its '@' mark asks for: both
// marks of the pyrrolizidinone and the penam come out as written.
TEST_F(SmilesTo3DTest, FusionCentresMarkedAloneGetTheirConfiguration) {
    const char* texts[] = {
        "O=C1CC[C@H]2CCCN12",
        "O=C1CC[C@@H]2CCCN12",
        "c1ccc(cc1)Cc(N[C@@H]1c(=O)[n]2[C@H]1S[C@](C)(C)[C@H]2c(O)=O)=O",
        "c1ccc(cc1)Cc(N[C@@H]1c(=O)[n]2[C@@H]1S[C@](C)(C)[C@H]2c(O)=O)=O",
    };
    for (const char* text : texts) {
        renew();
        ASSERT_EQ(build(text), 0) << text;
        EXPECT_EQ(reader.UncorrectedStereoCentres(), 0) << text;
    }
}

// Sugar ring centres whose two ring neighbours tie until their oxygens are
// compared: the labels of the built molecules are the CIP labels (RDKit's
// rdCIPLabeler; '-' no centre, '?' a centre the text leaves open), text
// order.
TEST_F(SmilesTo3DTest, SugarRingCentresGetTheirCIPLabels) {
    struct Case {
        const char* text;
        const char* cip;
    } cases[] = {
        {"[C@@H]1([C@H](O)[C@H]([C@@H]([C@@H](CO)O1)O)O)O", "RR-SSR"},
        {"C[C@@H]1O[C@@H](O)[C@H](O)[C@H](O)[C@H]1O", "-S-R-R-R-R"},
        {"[C@@H]1([C@@H](C(O[C@@H]1CO)(O)CO)O)O", "SS?-R"},
        {"[C@H]1([C@@H]([C@H]([C@@H](O[C@H]1O)C)O)O)O", "RRRS-R"},
    };
    for (const Case& k : cases) {
        renew();
        ASSERT_EQ(build(k.text), 0) << k.text;
        std::string labels;
        for (size_t i = 0; i < std::strlen(k.cip); ++i) {
            const int rs = atom(static_cast<int>(i))->rsLabel;
            labels += k.cip[i] == '?' ? '?' : (rs == 1 ? 'R' : (rs == 2 ? 'S' : '-'));
        }
        EXPECT_EQ(labels, k.cip) << k.text;
    }
}

// A drawing of CHFClBr with a wedge or a hash to Br: the built molecule
// keeps the drawn centre's label, so the two drawings give mirror images.
TEST_F(SmilesTo3DTest, Generate3DKeepsTheDrawnConfiguration) {
    int labels[2] = {0, 0};
    for (int wedge = 1; wedge <= 2; ++wedge) {
        renew();
        ASSERT_EQ(read("C(F)(Cl)Br"), 0);
        const double xy[4][2] = {{0, 0}, {0, 1.4}, {-1.2, -0.7}, {1.2, -0.7}};
        for (int i = 0; i < 4; ++i) atom(i)->x = xy[i][0], atom(i)->y = xy[i][1], atom(i)->z = 0;
        ASSERT_EQ(link(2)->b, atom(3));
        link(2)->wedge = wedge;
        ASSERT_EQ(reader.Generate3D(molecule), 0);
        EXPECT_EQ(reader.UncorrectedStereoCentres(), 0);
        labels[wedge - 1] = atom(0)->rsLabel;
    }
    EXPECT_NE(labels[0], 0);
    EXPECT_NE(labels[1], 0);
    EXPECT_NE(labels[0], labels[1]);
}

TEST_F(SmilesTo3DTest, WedgesGivePseudoDepth) {
    // A flat drawing of F-C(Cl)Br with a hash from F to C and a wedge from
    // C to Br: C lies 2 below F, Br 2 above C, Cl level with C.
    ASSERT_EQ(read("FC(Cl)Br"), 0);
    ASSERT_EQ(link(0)->a, atom(0));
    link(0)->wedge = 2;
    ASSERT_EQ(link(2)->b, atom(3));
    link(2)->wedge = 1;
    reader.LoadPseudoZ(molecule);
    EXPECT_DOUBLE_EQ(atom(0)->z, 0.0);
    EXPECT_DOUBLE_EQ(atom(1)->z, -2.0);
    EXPECT_DOUBLE_EQ(atom(2)->z, -2.0);
    EXPECT_DOUBLE_EQ(atom(3)->z, 0.0);
}

}  // namespace

namespace {

// Small structures of the classes tools/smiles/3d_report.txt lists, held
// to that report's limits: every bond within 0.05 A of findBondLength and
// unbonded heavy atoms at least 1.0 A apart. Bonds of rings of 9 or more,
// grown atom by atom, are LargeRingGrownAtomByAtomIsClosed's.
// Bonds between atoms of the molecule fewer than `limit` apart: limit
// otherwise.
int bondsApart(const _Center* a, const _Center* b, int limit) {
    std::vector<std::pair<const _Center*, int>> reached{{a, 0}};
    for (size_t next = 0; next < reached.size(); ++next) {
        if (reached[next].first == b) return reached[next].second;
        if (reached[next].second + 1 >= limit) continue;
        const _Center* x = reached[next].first;
        for (int32_t k = 0; k < x->linkCount; ++k) {
            const _Center* e = x->links[k]->a == x ? x->links[k]->b : x->links[k]->a;
            bool seen = false;
            for (const auto& r : reached) seen = seen || r.first == e;
            if (!seen) reached.push_back({e, reached[next].second + 1});
        }
    }
    return limit;
}

// A nitro group's N+-O- shares the double bond of its N=O: both are built
// at the double bond's length, as RDKit's MMFF structures have them
// (1.24 A), not at a single N-O's 1.45.
TEST_F(SmilesTo3DTest, NitroBondsAreEqualAndShort) {
    for (const char* text : {"C[N+](=O)[O-]", "[O-][N+](=O)c1ccccc1", "Cc1ncc(n1CCO)[N+](=O)[O-]"}) {
        renew();
        ASSERT_EQ(build(text), 0) << text;
        int seen = 0;
        for (int i = 0; i < linkCount(); ++i) {
            const _Link* l = link(i);
            if (!((l->a->atomicNumber == 7 && l->b->atomicNumber == 8) ||
                  (l->a->atomicNumber == 8 && l->b->atomicNumber == 7)))
                continue;
            EXPECT_NEAR(GetCenterDistance(l->a, l->b), 1.26, 0.02) << text;
            ++seen;
        }
        EXPECT_EQ(seen, 2) << text;
    }
}

// Atoms the greedy build put into each other are mended: no heavy atoms
// four or more bonds apart nearer than 2.2 A, no hydrogen three or more
// bonds from an atom nearer than 1.6 A (aspirin's acid hydrogen was built
// 1.5 A from its ester oxygen, glucose's two axial oxygens and lidocaine's
// amide against its methyls into each other). The thioether was built with
// its sulphur 1.55 A from five carbons of the phenyl ring, bent to 175
// degrees, and reported as built: it is built again from another start.
TEST_F(SmilesTo3DTest, NoAtomsBuiltIntoEachOther) {
    for (const char* text : {"CC(=O)Oc1ccccc1C(=O)O", "OC[C@H]1O[C@@H](O)[C@H](O)[C@@H](O)[C@@H]1O",
                             "CCN(CC)CC(=O)Nc1c(C)cccc1C", "Cc1ccccc1NC(=O)C(C)N1CCCC1",
                             "C#CC1(O)CCC2C3CCc4cc(O)ccc4C3CCC21C",
                             "S(c1nc(cc(n1)C)C)C=CC(=O)c2ccc(cc2)OC"}) {
        renew();
        ASSERT_EQ(build(text), 0) << text;
        for (int i = 0; i < atomCount(); ++i)
            for (int j = i + 1; j < atomCount(); ++j) {
                const bool hydrogen = atom(i)->atomicNumber == 1 || atom(j)->atomicNumber == 1;
                const int apart = bondsApart(atom(i), atom(j), hydrogen ? 3 : 4);
                if (apart < (hydrogen ? 3 : 4)) continue;
                EXPECT_GE(GetCenterDistance(atom(i), atom(j)), hydrogen ? 1.6 : 2.2) << text << " " << i << "-" << j;
            }
        forEachBondAngle([&](int c, double degrees) {
            if (atom(c)->geometry == kGeometryLinear) return;
            EXPECT_LT(degrees, 150.0) << text << " angle at atom " << c;
        });
    }
}

// A centre the build cannot give its mark is said in the status (the
// structure is complete): the bridgeheads of a bornane marked so that no
// cage closes (RDKit cannot embed it either). The same cage marked as it
// can be is built with code 0.
TEST_F(SmilesTo3DTest, MarkedCentreBuiltAgainstItsMarkIsReported) {
    ASSERT_EQ(build("C[C@@]12CC[C@H](C[C@@H]1O)C2(C)C"), kSmilesStereoNotBuilt);
    // Held as written, the marks bend the bonds of three centres of the
    // cage; the build kept names the fewest centres: one bridgehead against
    // its mark.
    EXPECT_EQ(reader.UncorrectedStereoCentres(), 1);
    EXPECT_EQ(errorText, "A marked stereo centre could not be built as written. Atom 5 (C).");
    EXPECT_EQ(atomCount(), 29) << "the structure is complete";
    renew();
    EXPECT_EQ(build("C[C@@]12CC[C@@H](C[C@@H]1O)C2(C)C"), 0);
    EXPECT_EQ(reader.UncorrectedStereoCentres(), 0);
}

// Molecules the build once refused in one atom order of six (a fused ring
// entered at a marked fusion centre), and a bornane whose bridgehead marks
// allow no cage, which was once built with its bonds bent to fit
// (tools/smiles/make_build_orders.py: six orders each, RDKit's CIP labels
// by atom index). A buildable molecule builds in every order with RDKit's
// labels; the bornane is refused in every order, its message naming a
// bridgehead.
TEST_F(SmilesTo3DTest, StereoMoleculesBuildInEveryAtomOrderOrAreRefusedByCentre) {
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/stereo_build_orders.txt");
    ASSERT_TRUE(in) << "stereo_build_orders.txt";
    bool buildable = true;
    int orders = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# ", 0) == 0) {
            buildable = line.size() < 8 || line.compare(line.size() - 7, 7, "refused") != 0;
            continue;
        }
        const size_t tab = line.find('\t');
        const std::string text = line.substr(0, tab);
        renew();
        const int status = build(text);
        ++orders;
        if (!buildable) {
            EXPECT_EQ(status, kSmilesStereoNotBuilt) << text;
            EXPECT_NE(errorText.find(" Atom "), std::string::npos) << text << ": " << errorText;
            continue;
        }
        ASSERT_EQ(status, 0) << text << ": " << errorText;
        std::map<int, char> want;
        std::istringstream labels(line.substr(tab + 1));
        for (std::string label; labels >> label;) want[std::stoi(label)] = label.back();
        std::map<int, char> got;
        for (int i = 0; i < atomCount(); ++i)
            if (want.count(i) || atom(i)->rsLabel != 0)
                got[i] = atom(i)->rsLabel == 1 ? 'R' : atom(i)->rsLabel == 2 ? 'S' : '-';
        for (const auto& [index, label] : want) EXPECT_EQ(got[index], label) << text << " atom " << index;
    }
    EXPECT_EQ(orders, 18);
}

// Polycyclic natural products in 30 atom orders each
// (tools/smiles/make_natural_orders.py: RDKit's random orders, its reading
// of the marks, and the range of bond angles over its MMFF-minimised
// structures widened by 15 degrees). The greedy build closed some cages with a bridge
// laid across them: strychnine and brucine orders were refused or built
// with angles of 61-165 degrees, a morphine order kept a hydrogen pinched
// at 69, and the bornane whose bridgehead marks allow no cage came out with
// code 0 and angles of 76-165 in 5 orders of 30. Every order of a buildable
// molecule now builds with its marked configuration and angles in the
// reference range; the bornane is refused in every order.
TEST_F(SmilesTo3DTest, NaturalProductsBuildInEveryAtomOrderWithSoundAngles) {
    const std::map<std::string, int> orders = buildOrdersOfFile("natural_product_orders.txt");
    EXPECT_EQ(orders.size(), 9u);
    for (const auto& [molecule, count] : orders) EXPECT_EQ(count, 30) << molecule;
}

// A strained but real stereoisomer: the methorphan skeleton with its
// quaternary fusion centre inverted (RDKit embeds it; its MMFF94 minimum
// lies 70 kcal/mol above dextromethorphan's), in 26 atom orders
// (tools/smiles/make_strained_orders.py). Every order was refused as "could
// not be built as written", 19 of them with every centre as written: its
// strained centres, spread to 151-156 degrees, were taken for centres held
// by force. Every order now builds with its written configuration.
TEST_F(SmilesTo3DTest, StrainedStereoisomerBuildsAsWrittenInEveryAtomOrder) {
    const std::map<std::string, int> orders = buildOrdersOfFile("strained_stereoisomer_orders.txt");
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders.begin()->second, 26);
}

// Canonical texts of cage molecules read back as structures: the writer's
// text of an adamantane spiro-epoxide was refused by the builder.
TEST_F(SmilesTo3DTest, CanonicalTextsOfCagesBuild) {
    for (const char* text : {"C1OC12C3CC4CC(C3)CC2C4", "C1CC2CCC1C2", "C1C2CC3CC1CC(C2)C3"}) {
        renew();
        ASSERT_EQ(build(text), 0) << text << ": " << errorText;
        CSmilesWriter writer;
        const std::string canonical = writer.PutToSmiles(molecule);
        renew();
        EXPECT_EQ(build(canonical), 0) << text << " -> " << canonical << ": " << errorText;
        EXPECT_EQ(writer.PutToSmiles(molecule), canonical) << text;
    }
}

// A centre written with 80 heptyl branches took 90 s to convert, nearly
// all of it relaxing a model no structure can honour; such a piece is left
// as built (well under a second). The bound is generous for a busy machine.
TEST_F(SmilesTo3DTest, CentreOfEightyBranchesConvertsQuickly) {
    std::string text = "[U]";  // no carbon takes so many bonds
    for (int i = 0; i < 80; ++i) text += "(CCCCCCC)";
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(build(text), 0) << errorText;
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
    EXPECT_EQ(count(6), 560);
}

// Placing a centre's branches weighed the crowding of every atom placed
// through the centre, so each new branch cost what all before it had:
// 1,000 heptyl branches took 5 s, 2,000 18 s; later each branch still
// looked at every branch placed on the centre before it (4,000 took 10 to
// 20 times what 1,000 did). Four times the branches now cost about four
// times the time; the bound leaves room for a busy machine, whose shared
// caches slow the larger build more. The time is this thread's processor
// time, the best of three builds, so other programs do not count.
TEST_F(SmilesTo3DTest, BranchesOfOneCentreArePlacedInNearLinearTime) {
    auto seconds = [&](int branches) {
        std::string text = "[U]";
        for (int i = 0; i < branches; ++i) text += "(CCCCCCC)";
        double best = 1e30;
        for (int run = 0; run < 3; ++run) {
            renew();
            const double start = ThreadSeconds();
            EXPECT_EQ(build(text), 0) << errorText;
            best = std::min(best, ThreadSeconds() - start);
            EXPECT_EQ(count(6), 7 * branches);
        }
        return best;
    };
    seconds(100);  // warm the pools
    const double quarter = seconds(1000), whole = seconds(4000);
    EXPECT_LT(whole / quarter, 10.0) << quarter << " s for 1,000 branches, " << whole << " s for 4,000";
}

class SmilesTo3DReportClasses : public SmilesTo3DTest {
  protected:
    void expectWithinReportLimits(const std::string& text) {
        renew();
        ASSERT_EQ(build(text), 0) << text << ": " << errorText;
        for (int i = 0; i < linkCount(); ++i) {
            const _Link* l = link(i);
            if (l->order == 0) continue;
            bool largeRing = false;
            for (int32_t r = 0; l->rings && r < l->rings->count; ++r) {
                const _Cycle* ring = l->rings->cycles[r];
                largeRing = largeRing || (ring->links && ring->links->count >= 9);
            }
            if (largeRing) continue;
            double standard = 0.0;
            findBondLength(l->a->atomicNumber, l->a->geometry, l->b->atomicNumber, l->b->geometry, l->order, &standard);
            EXPECT_NEAR(distance(l->a, l->b), standard, 0.05) << text << " bond " << i;
        }
        for (int i = 0; i < atomCount(); ++i)
            for (int j = i + 1; j < atomCount(); ++j) {
                if (atom(i)->atomicNumber <= 1 || atom(j)->atomicNumber <= 1 || isBonded(atom(i), atom(j))) continue;
                EXPECT_GE(distance(atom(i), atom(j)), 1.0) << text << " atoms " << i << " " << j;
            }
    }
};

TEST_F(SmilesTo3DReportClasses, ChainsAndCarbocyclesMeetTheLimits) {
    const char* texts[] = {
        "CCCCCCCCCCCCCCCCCCCC",           // a long chain stays extended
        "CC(C)(C)C(C)(C)C(C)(C)C",        // crowded quaternary carbons
        "C1CCCCCC1",                      // seven ring
        "CC1CCCCC1C",                     // substituents on a chair
        "OC(=O)CCC(=O)OCC(O)CO",          // esters and alcohols
        "C(=C/c1ccccc1)\\c1ccccc1",       // a marked double bond between rings
    };
    for (const char* text : texts) expectWithinReportLimits(text);
}

// Ring templates are drawn with one bond length; rings of other atoms (C-S,
// C-Se, C-N, C-O, N-N) and of other orders are fitted to their standard
// lengths, in the orders of the finished structure: Kekule texts of rings
// that end aromatic get aromatic lengths (pyrrole, indole, a fused
// tetrazole), selenophene stays Kekule.
TEST_F(SmilesTo3DReportClasses, HeteroRingsHaveTheirBondLengths) {
    const char* texts[] = {
        "c1ccsc1",      "c1cc[se]c1",        "c1cc[te]c1",   "c1ncsc1",     "c1cn[nH]c1",
        "O=C1CCCN1",    "C1CSCS1",           "C1=CNC=C1",    "C1=COC=C1",   "CC1=C2NC=CC2=CC=C1",
        "C1CCNCC1",     "C1=CN2N=NN=C2C=C1", "c1ccc2c(c1)sc1ccccc12",
        "C1CN(CCO1)[Se][Se]N2CCOCC2",        "O=CC1=C2C=CC=CC2=CC3=C1C=CC=C3",
    };
    for (const char* text : texts) expectWithinReportLimits(text);
}

// A substituent placed at a centre before the second ring fused there
// (the methyl the walk enters the decalin from, a steroid's angular methyl)
// is turned away from the fused ring's atom: tetrahedral to the ring bonds.
TEST_F(SmilesTo3DReportClasses, FusionCentreSubstituentsLeaveRoomForTheFusedRing) {
    const char* texts[] = {
        "CC12CCCCC1CCCC2",
        "C[C@]12CCCC[C@@H]1CCCC2",
        "CC12CCC(=O)C=C1CCC1C2CCC2(C)C(O)CCC12",
    };
    for (const char* text : texts) {
        expectWithinReportLimits(text);
        // Atom 0 is the methyl, atom 1 the fusion centre.
        const _Center* centre = atom(1);
        for (int32_t k = 0; k < centre->linkCount; ++k) {
            const _Link* l = centre->links[k];
            const _Center* other = l->a == centre ? l->b : l->a;
            if (other == atom(0) || other->atomicNumber == 1) continue;
            double m[3], c[3], o[3], u[3], v[3];
            GetCenterXYZ(atom(0), m);
            GetCenterXYZ(const_cast<_Center*>(centre), c);
            GetCenterXYZ(const_cast<_Center*>(other), o);
            V_Subd(m, c, u);
            V_Subd(o, c, v);
            V_Normd(u);
            V_Normd(v);
            EXPECT_GT(std::acos(V_Dotd(u, v)) * 180.0 / 3.14159265358979323846, 100.0) << text;
        }
    }
}

// The second ring of a bridged bicycle is met with the two bridgeheads and
// the bridge between them placed; its template came out across the first
// ring's atoms, and is turned about the bridgeheads to where it has room.
TEST_F(SmilesTo3DReportClasses, BridgedBicyclesKeepTheBridgeOffTheRing) {
    const char* texts[] = {
        "C1CC2CC1C2",                          // bicyclo[2.1.1]
        "C1CC2CCC1C2",                         // norbornane
        "C1CC2CCC(C1)C2",                      // bicyclo[3.2.1]
        "CC1(C)C2CCC1(C)C(=O)C2",              // camphor
        "COC(=O)C1C2CC(Br)C(C2)C1C(=O)OC",
    };
    for (const char* text : texts) expectWithinReportLimits(text);
}

// Perfluoro chains: each CF2 has a fluorine placed before the chain goes
// on, and the next bond at the following carbon was laid at an arbitrary
// turn (eclipsed at times), so the chain curled back onto its ester. It
// now takes the staggered place with the most room.
TEST_F(SmilesTo3DReportClasses, PerfluoroChainsDoNotCurlBack) {
    const char* texts[] = {
        "FC(F)C(F)(F)C(F)(F)C(F)(F)COC(=O)CCCC(=O)OCC(F)(F)C(F)(F)C(F)(F)C(F)F",
        "FC(F)C(F)(F)C(F)(F)C(F)(F)COC(=O)C1=C(C=CC=C1)C(=O)OCC(F)(F)C(F)(F)C(F)(F)C(F)F",
        "CC(CC(=O)OCC(F)(F)C(F)(F)C(F)(F)C(F)F)CC(=O)OCC(F)(F)C(F)(F)C(F)(F)C(F)F",
        "FC(F)(F)C(F)(F)C(F)(F)C(F)(F)C(F)(F)C(F)(F)C(F)(F)C(F)(F)F",
    };
    for (const char* text : texts) expectWithinReportLimits(text);
    // Every backbone bond of the head chain is staggered.
    expectWithinReportLimits("FC(F)C(F)(F)C(F)(F)C(F)(F)CO");
    const int backbone[] = {0, 1, 3, 6, 9, 12, 13};
    for (int k = 0; k + 3 < 7; ++k) {
        const double d = std::fabs(dihedral(atom(backbone[k]), atom(backbone[k + 1]), atom(backbone[k + 2]),
                                            atom(backbone[k + 3])));
        EXPECT_TRUE(std::fabs(d - 60.0) < 15.0 || std::fabs(d - 180.0) < 15.0) << "dihedral " << k << ": " << d;
    }
}

// The template of a ring of eight leaves its double bonds twisted by 70 to
// 100 degrees, which the writer then reads as trans: the relaxation makes
// them planar and cis (as the marks ask, where there are marks), and the
// canonical text reads back to itself.
TEST_F(SmilesTo3DReportClasses, EightRingDoubleBondsArePlanarAndCis) {
    CSmilesWriter writer;
    for (const char* text : {"C1CC=CCCC=C1", "C1=CC=CCCCC1", "C1=C\\CC/C=C\\CC/1"}) {
        renew();
        ASSERT_EQ(build(text), 0) << text;
        int doubleBonds = 0;
        for (int i = 0; i < linkCount(); ++i) {
            const _Link* l = link(i);
            if (l->order != 2) continue;
            ++doubleBonds;
            const _Center* p = nullptr;
            const _Center* q = nullptr;
            for (int k = 0; k < l->a->linkCount; ++k) {
                const _Center* n = l->a->links[k]->a == l->a ? l->a->links[k]->b : l->a->links[k]->a;
                if (n != l->b && n->atomicNumber == 6) p = n;
            }
            for (int k = 0; k < l->b->linkCount; ++k) {
                const _Center* n = l->b->links[k]->a == l->b ? l->b->links[k]->b : l->b->links[k]->a;
                if (n != l->a && n->atomicNumber == 6) q = n;
            }
            ASSERT_TRUE(p && q) << text;
            EXPECT_LT(std::fabs(dihedral(p, l->a, l->b, q)), 30.0) << text << " bond " << i;
        }
        EXPECT_EQ(doubleBonds, 2) << text;
        const std::string key = writer.PutToSmiles(molecule);
        renew();
        ASSERT_EQ(build(key), 0) << key;
        EXPECT_EQ(writer.PutToSmiles(molecule), key) << text;
    }
}

// Rings that close on atoms placed elsewhere (cages, peri-fused rings),
// chains that meet farther along, a fourth bond built onto the first at a
// centre typed trigonal, and a third piece moved onto the second: the
// build leaves bonds up to 3.8 A too long, bonds meeting at 67 degrees or
// heavy atoms 0 to 0.7 A apart, which the relaxation (and the spacing of
// pieces) mends.
TEST_F(SmilesTo3DReportClasses, CagesCloseAndAtomsThatMeetMoveApart) {
    const char* texts[] = {
        "C12C3C4C5C3C1C5C42",                                  // cubane
        "C1C2CCC(CC2)C1",                                      // bicyclo[2.2.2]octane
        "C12CC3CC(CC(C1)C3)C2",                                // adamantane: a bridge at 67 degrees
        "CCOC(=O)[CH]1C2CCC(CC2)[CH]1C(=O)OCC",
        "C1C2C(C)(C)OC(C)(CC2)C1",                             // cineole
        "C1=CC2=CC=C3C=CC=C4C=CC(=C1)C2=C43",                  // pyrene
        "CN1CCC23c4c5ccc(O)c4OC2C(O)C=CC3C1C5",                // morphine, unmarked
        "COC1=CC=C2CC3C4CCC(=O)C5OC1=C2C54CCN3C",
        "CCCC(=O)OC1=C(C=CC=C1)C(O)=O",                        // an ester folding onto the acid
        "CC(OC(=O)C1=CC=CC=C1)=CC2=CC=CC=C2",                  // two rings meeting
        "C[CH]1CCCCN1[CH](CC(=O)C2=CC=CC=C2)C(=O)C3=CC=CC=C3",
        "[B-](F)(F)(F)F",                                      // F on F
        "F[P-](F)(F)(F)(F)F",
        "CC1O[Ti]2(O)(O)(OC(C)C(=O)O2)OC1=O",
        "[Fe+2].c1ccc[cH-]1.c1cc[cH-]c1",                      // three pieces
        "[Na+].[Cl-].[Na+]",
    };
    for (const char* text : texts) expectWithinReportLimits(text);
}

// The relaxation keeps what the text fixed. Morphine's two fusion centres
// of the cage come out of the build against their marks (a fusion centre
// has no two acyclic branches to swap); closing the cage turns them to
// their marks, so every centre is as RDKit reads the text. Chains marked
// at a centre and a double bond that fold onto their rings keep both.
TEST_F(SmilesTo3DReportClasses, RelaxationHonoursTheMarks) {
    struct Case {
        const char* text;
        const char* marks;  // RDKit's, as in stereo_reference.txt
        int unlikeBuilt;    // marked centres the build leaves wrong
    } cases[] = {
        {"CN1CC[C@]23c4c5ccc(O)c4O[C@H]2[C@@H](O)C=C[C@H]3[C@H]1C5", "4:@ 13:@@ 14:@@ 18:@@ 19:@@", 2},
        {"CCCC[C@@H](CC)/C=C\\C1=NC2=C(C=CC=C2)C=C1", "4:@@", 0},
        {"C[C@H](CCN=CC1=C(O)C=CC=C1)N=CC2=C(O)C=CC=C2", "1:@", 0},
    };
    for (const Case& k : cases) {
        renew();
        buildUnrelaxed(k.text);
        EXPECT_EQ(reader.UncorrectedStereoCentres(), k.unlikeBuilt) << k.text;
        EXPECT_EQ(centresUnlike(k.text, k.marks).size(), static_cast<size_t>(k.unlikeBuilt)) << k.text;
        expectWithinReportLimits(k.text);
        EXPECT_EQ(reader.UncorrectedStereoCentres(), 0) << k.text;
        EXPECT_TRUE(centresUnlike(k.text, k.marks).empty()) << k.text;
    }
    // The marked double bond of the second stays cis.
    renew();
    ASSERT_EQ(build(cases[1].text), 0);
    EXPECT_LT(std::fabs(dihedral(atom(4), atom(7), atom(8), atom(9))), 90.0);
}

// The closest approach of a hydrogen to an atom it is not bonded to.
double closestHydrogenContact(const std::vector<_Center*>& atoms) {
    double closest = 1e9;
    for (const _Center* h : atoms) {
        if (h->atomicNumber != 1) continue;
        for (const _Center* c : atoms)
            if (c != h && !isBonded(h, c)) closest = std::fmin(closest, distance(h, c));
    }
    return closest;
}

// The largest angle (degrees) by which a substituent pair of a double bond
// in a ring of five to seven stands out of the bond's plane.
double largestRingTwist(const std::vector<_Link*>& links) {
    double largest = 0.0;
    for (const _Link* l : links) {
        bool judged = false;
        for (int32_t r = 0; l->rings && r < l->rings->count; ++r) {
            const int32_t size = l->rings->cycles[r]->links ? l->rings->cycles[r]->links->count : 0;
            judged = judged || (size >= 5 && size <= 7);
        }
        if (l->order != 2 || !judged) continue;
        for (int32_t i = 0; i < l->a->linkCount; ++i)
            for (int32_t k = 0; k < l->b->linkCount; ++k) {
                if (l->a->links[i] == l || l->b->links[k] == l) continue;
                const _Center* p = l->a->links[i]->a == l->a ? l->a->links[i]->b : l->a->links[i]->a;
                const _Center* q = l->b->links[k]->a == l->b ? l->b->links[k]->b : l->b->links[k]->a;
                const double d = std::fabs(dihedral(p, l->a, l->b, q));
                largest = std::fmax(largest, std::fmin(d, 180.0 - d));
            }
    }
    return largest;
}

// The build can leave a hydrogen on another atom (phenyls turned into each
// other, a branch grown onto a phenyl's hydrogen), and the templates of
// rings of five to seven their double bonds twisted by up to 90 degrees,
// which the writer then read as cis or trans by chance in a ring of seven
// (diazepam's key did not read back). Both are faults the relaxation mends, turning over a double bond
// the text leaves open where nothing else mends them; the nitrile of a
// crowded centre stays straight while its neighbours move.
TEST_F(SmilesTo3DReportClasses, HydrogensOnAtomsAndTwistedRingDoubleBondsAreRelaxed) {
    struct Case {
        const char* text;
        bool hydrogenOnAtom;  // built with a hydrogen within 1 A of an unbonded atom
        bool twisted;         // built with a ring double bond twisted over 30 degrees
    } cases[] = {
        {"C1=CC=C(C=C1)P(C2=CC=CC=C2)C3=CC=CC=C3", true, false},
        {"C[CH](C1=CC=CC=C1)[C](C)(C#N)C2=CC=CC=C2", true, false},
        {"CC[C](C)(OC(C)=O)C#N", false, false},  // its branches now placed apart
        // Mended only by turning over the =N-H, which the text leaves open.
        {"CCCCN(CCCC)C(=N)C1=C(C)C=C(C)C=C1C", true, false},
        {"CC(C)(C)CC(C)(C)C1=CC=C(OCCOCCSC(N)=N)C=C1", true, false},
        {"C1=CC=CCCC1", false, true},
        {"C1=CC=CCC=C1", false, true},
        {"CN1C(=O)CN=C(c2ccccc2)c2cc(Cl)ccc21", false, true},
        // Rings of five and six from their puckered templates (49 and 83).
        {"C[N+](C)(C)[CH]1CS(=O)(=O)C=C1", false, true},
        {"C1(C)=C(N(C)S(=O)(c2ccccc21)=O)C(Nc1ncccc1)=O", false, true},
    };
    CSmilesWriter writer;
    auto atoms = [this]() {
        std::vector<_Center*> out;
        for (int i = 0; i < atomCount(); ++i) out.push_back(atom(i));
        return out;
    };
    auto links = [this]() {
        std::vector<_Link*> out;
        for (int i = 0; i < linkCount(); ++i) out.push_back(link(i));
        return out;
    };
    for (const Case& k : cases) {
        renew();
        buildUnrelaxed(k.text);
        EXPECT_EQ(closestHydrogenContact(atoms()) < 1.0, k.hydrogenOnAtom) << k.text;
        EXPECT_EQ(largestRingTwist(links()) > 30.0, k.twisted) << k.text;
        expectWithinReportLimits(k.text);
        EXPECT_GT(closestHydrogenContact(atoms()), 1.5) << k.text;
        EXPECT_LT(largestRingTwist(links()), 5.0) << k.text;
        for (int i = 0; i < atomCount(); ++i) {
            const _Center* c = atom(i);
            if (c->linkCount != 2 || c->links[0]->order + c->links[1]->order != 4) continue;
            const _Center* a = c->links[0]->a == c ? c->links[0]->b : c->links[0]->a;
            const _Center* b = c->links[1]->a == c ? c->links[1]->b : c->links[1]->a;
            EXPECT_NEAR(distance(a, b), distance(a, c) + distance(c, b), 0.005) << k.text << " atom " << i;
        }
        const std::string key = writer.PutToSmiles(molecule);
        renew();
        ASSERT_EQ(build(key), 0) << key;
        EXPECT_EQ(writer.PutToSmiles(molecule), key) << k.text;
    }
}

// Drawings are built by the same templates and relaxed the same way: a flat
// cycloheptatriene and triphenylphosphine come out without a twisted ring
// double bond or a hydrogen on an atom.
TEST_F(SmilesTo3DReportClasses, DrawingsAreRelaxedToo) {
    for (const char* text : {"C1=CC=CCC=C1", "C1=CC=C(C=C1)P(C2=CC=CC=C2)C3=CC=CC=C3"}) {
        renew();
        ASSERT_EQ(read(text), 0) << text;
        for (int i = 0; i < atomCount(); ++i) atom(i)->x = 1.4 * i, atom(i)->y = 0.7 * (i % 2), atom(i)->z = 0;
        ASSERT_EQ(reader.Generate3D(molecule), 0) << text;
        std::vector<_Center*> atoms;
        std::vector<_Link*> links;
        for (int i = 0; i < atomCount(); ++i) atoms.push_back(atom(i));
        for (int i = 0; i < linkCount(); ++i) links.push_back(link(i));
        EXPECT_GT(closestHydrogenContact(atoms), 1.5) << text;
        EXPECT_LT(largestRingTwist(links), 5.0) << text;
    }
}

// Only a structure with a fault is relaxed: one whose bonds have their
// lengths and whose heavy atoms keep apart comes back untouched, however
// far it is from a minimum of the model, and a relaxed one is not relaxed
// again.
TEST_F(SmilesTo3DReportClasses, RelaxationTouchesOnlyFaultyStructures) {
    struct Case {
        const char* text;
        int relaxed;
    } cases[] = {
        {"C12C3C4C5C3C1C5C42", 1},
        {"CCCC(=O)OC1=C(C=CC=C1)C(O)=O", 1},
        // Aspirin: the acid's hydrogen is built 1.5 A from the ester's
        // oxygen, three bonds apart.
        {"CC(=O)Oc1ccccc1C(=O)O", 1},
        {"OC(=O)c1ccccc1", 0},
        // Cholesterol: two marked fusion centres the build could not turn.
        {"C[C@]12CC[C@H]3[C@@H](CC=C4C[C@@H](O)CC[C@]34C)[C@@H]1CC[C@@H]2[C@H](C)CCCC(C)C", 1},
        {"C1CCCCCC1", 0},
    };
    for (const Case& k : cases) {
        renew();
        buildUnrelaxed(k.text);
        std::vector<double> before;
        for (int i = 0; i < atomCount(); ++i) before.insert(before.end(), {atom(i)->x, atom(i)->y, atom(i)->z});
        EXPECT_EQ(reader.RelaxGeometryFaults(molecule), k.relaxed) << k.text;
        std::vector<double> after;
        for (int i = 0; i < atomCount(); ++i) after.insert(after.end(), {atom(i)->x, atom(i)->y, atom(i)->z});
        if (!k.relaxed) {
            EXPECT_EQ(after, before) << k.text;
        }
        EXPECT_EQ(reader.RelaxGeometryFaults(molecule), 0) << k.text;
    }
}

// Pieces too large to relax whole are mended neighbourhood by
// neighbourhood. A cage at the end of a chain of 1,100 carbons: the cage
// is mended and the chain beyond its neighbourhood does not move. A comb
// of 130 heptyl teeth: its branches are laid apart as built (a trans
// backbone, the teeth of neighbouring atoms on alternate sides), leaving
// about one close hydrogen a tooth where the teeth once lay against each
// other (eight a tooth); nearly every contact goes, and the bonds keep
// their lengths.
TEST_F(SmilesTo3DTest, LargePiecesAreMendedWhereTheirFaultsAre) {
    auto positions = [this]() {
        std::vector<double> out;
        for (int i = 0; i < atomCount(); ++i) out.insert(out.end(), {atom(i)->x, atom(i)->y, atom(i)->z});
        return out;
    };
    // Unbonded atoms nearer than 1.2 A, and the largest bond.
    auto contacts = [this]() {
        int near = 0;
        for (int i = 0; i < atomCount(); ++i)
            for (int j = i + 1; j < atomCount(); ++j)
                if (GetCenterDistance(atom(i), atom(j)) < 1.2 && !isBonded(atom(i), atom(j))) ++near;
        return near;
    };
    auto longestBond = [this]() {
        double longest = 0;
        for (int32_t k = 0; k < molecule->main->linkCount; ++k) {
            const _Link* l = molecule->main->links[k];
            longest = std::max(longest, GetCenterDistance(l->a, l->b));
        }
        return longest;
    };

    const std::string caged = std::string(1100, 'C') + "C12C3C4C5C3C1C5C42";
    buildUnrelaxed(caged);
    ASSERT_GT(atomCount(), 3000);
    const std::vector<double> built = positions();
    EXPECT_GT(longestBond(), 1.9) << "the cage closes on a long bond";
    EXPECT_EQ(reader.RelaxGeometryFaults(molecule), 1);
    EXPECT_LT(longestBond(), 1.7);
    const std::vector<double> relaxed = positions();
    int moved = 0;
    for (size_t i = 0; i < built.size(); i += 3) moved += built[i] != relaxed[i] || built[i + 2] != relaxed[i + 2];
    EXPECT_GT(moved, 8);
    EXPECT_LT(moved, 200) << "of " << atomCount() << " atoms";

    renew();
    std::string comb;
    for (int i = 0; i < 130; ++i) comb += "C(CCCCCCC)";
    buildUnrelaxed(comb);
    ASSERT_GT(atomCount(), 3000);
    int closeHydrogens = 0;
    for (int i = 0; i < atomCount(); ++i)
        for (int j = i + 1; j < atomCount(); ++j)
            closeHydrogens += (atom(i)->atomicNumber == 1 || atom(j)->atomicNumber == 1) &&
                              GetCenterDistance(atom(i), atom(j)) < 1.6 && !isBonded(atom(i), atom(j));
    EXPECT_LE(closeHydrogens, 130);
    const int before = contacts();
    EXPECT_GT(before, 100);
    EXPECT_EQ(reader.RelaxGeometryFaults(molecule), 1);
    EXPECT_LT(contacts(), before / 50);
    EXPECT_LT(longestBond(), 1.6);
}

}  // namespace
