// A molecule for the builder's tests, with the fragment tables linked, the
// kit in its start state and helpers to compare with committed products.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>

#include "CLMacGUI/builder/BuilderAdd.h"
#include "CLMacGUI/builder/FragmentTables.h"
#include "CLMacGUI/builder/ModelKitState.h"
#include "CLMacGUI/builder/PickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/model/tests/ModelFixture.h"
#include "platform/sound/Sound.h"

class BuilderFixture : public MoleculeFixture {
  protected:
    void SetUp() override {
        MoleculeFixture::SetUp();
        setFragments();
        ResetModelKitState();
        // The main view whose pick stack the builder uses.
        mainView = newGLX();
        ASSERT_NE(mainView, nullptr);
        mainView->isMain = 1;
        OVClearSoundLog();
    }
    void TearDown() override {
        clearBuilderPicks();
        FreeGLX(&mainView);
        MoleculeFixture::TearDown();
    }
    _glx* mainView = nullptr;
    // A click with the kit at level 2 (hybrid atoms, groups, rings).
    int clickHybrid(const PickRecord& pick, int row, int element, int group = 0, int ring = 0,
                    const double* place = nullptr) {
        gModelKit.level = 2;
        gModelKit.hybridRow = row;
        gModelKit.element = element;
        gModelKit.group = group;
        gModelKit.ring = ring;
        return BuilderAdd(molecule, pick, place, place ? kOptionKey : 0);
    }
    int clickSybyl(const PickRecord& pick, int type, const double* place = nullptr) {
        gModelKit.level = 1;
        gModelKit.atomType = type;
        gModelKit.group = 0;
        gModelKit.ring = 0;
        return BuilderAdd(molecule, pick, place, place ? kOptionKey : 0);
    }
    static PickRecord atomPick(_Center* c) { return PickRecord{kPickAtom, c, nullptr}; }
    static PickRecord nothing() { return PickRecord{0, nullptr, nullptr}; }
    // Methane built the way a user does: a tetrahedral carbon in the empty
    // molecule (its attach free valence stays a valence).
    _Center* methane() {
        EXPECT_EQ(clickHybrid(nothing(), 6, 6), 1);
        return centre(1);
    }
    _Center* centre(int i) { return molecule->main->centres[i]; }
    // The first free valence of c bonded by a link of the order.
    static _Center* valenceOf(_Center* c, int order = 1) {
        for (int32_t i = 0; i < c->linkCount; ++i) {
            _Link* l = c->links[i];
            _Center* x = l->a == c ? l->b : l->a;
            if (l->order == order && (x->flags & kCenterFreeValence)) return x;
        }
        return nullptr;
    }
    // Reads a product of tools/builder/make_add_products.py into other.
    void readProduct(const std::string& name, _Molecule* other) {
        std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/add_products.txt");
        ASSERT_TRUE(in);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream head(line);
            std::string word, product;
            head >> word >> product;
            if (word != "product" || product != name) continue;
            std::string atoms, bonds;
            std::getline(in, atoms);
            std::getline(in, bonds);
            std::istringstream a(atoms.substr(6));
            int z;
            while (a >> z) insertAtom(other, nullptr, z, z == 1 ? kGeometryTerminal : kGeometryTetrahedral, 0, 0, 0, 0);
            std::istringstream b(bonds.substr(6));
            std::string bond;
            while (b >> bond) {
                int i = 0, j = 0, order = 0;
                ASSERT_EQ(std::sscanf(bond.c_str(), "%d-%d:%d", &i, &j, &order), 3);
                insertLink(other, other->main->centres[i], other->main->centres[j], order);
            }
            return;
        }
        FAIL() << "no product " << name;
    }
    // The molecule's graph equals the product's: same size and each maps
    // onto the other.
    void expectProduct(const std::string& name) {
        _Molecule* other = nullptr;
        ASSERT_EQ(addMolecule(&other, pools), 0);
        ASSERT_EQ(initMolecule(other, 1), 0);
        readProduct(name, other);
        _Structure* s = molecule->main;
        _Structure* t = other->main;
        EXPECT_EQ(s->centreCount, t->centreCount) << name;
        EXPECT_EQ(s->linkCount, t->linkCount) << name;
        int at = 0;
        EXPECT_EQ(MatchFragment(s, t->centres, t->centreCount, 0, &at, 1, nullptr), 1) << name;
        EXPECT_EQ(MatchFragment(t, s->centres, s->centreCount, 0, &at, 1, nullptr), 1) << name;
        freeMolecule(other, pools);
    }
    static double standardLength(const _Link* l) {
        double length = 0;
        findBondLength(l->a->atomicNumber, l->a->geometry, l->b->atomicNumber, l->b->geometry, l->order, &length);
        return length;
    }
    static double dihedral(const _Center* a, const _Center* b, const _Center* c, const _Center* d) {
        const double p[3] = {a->x, a->y, a->z}, q[3] = {b->x, b->y, b->z}, r[3] = {c->x, c->y, c->z},
                     s[3] = {d->x, d->y, d->z};
        return V_Dihedrald(p, q, r, s) * 180 / M_PI;
    }
};
