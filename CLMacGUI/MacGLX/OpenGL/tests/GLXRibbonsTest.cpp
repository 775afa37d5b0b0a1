// Peptide ribbons through the backbone of 6c83 with its helices and sheets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/MacGLX/OpenGL/tests/SceneGolden.h"

namespace {

const std::string kData = OV_TEST_DATA_DIR;

class RibbonTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(scene.open(160, 120), 0);
        ASSERT_TRUE(scene.load(kData + "/backbone.mol3d", 0));
        ASSERT_EQ(scene.loadPeptides(kData + "/backbone.mol3d"), 64);
        scene.molecule->main->ribbonWord |= 0x1;  // ribbons on
        scene.glx->scale = 0.55f;
    }
    void TearDown() override { scene.close(); }

    void colourAll(uint32_t mode) {
        for (int32_t i = 0; i < scene.molecule->residueCount; ++i) scene.molecule->residues[i]->ribbonWord = mode;
    }

    ViewScene scene;
};

TEST_F(RibbonTest, NeighboursFollowThePeptideBonds) {
    _Molecule* m = scene.molecule;
    EXPECT_EQ(GetNitrogenNeighbor(m, m->peptides[0]), nullptr);
    EXPECT_EQ(GetCarbonNeighbor(m, m->peptides[0]), m->peptides[1]);
    EXPECT_EQ(GetNitrogenNeighbor(m, m->peptides[5]), m->peptides[4]);
    EXPECT_EQ(GetCarbonNeighbor(m, m->peptides[63]), nullptr);
    EXPECT_NE(GetCarbonValence(m->peptides[63]), nullptr);  // the open chain end
    EXPECT_EQ(GetNitrogenValence(m->peptides[0]), nullptr);
    EXPECT_TRUE(IsValidPeptide(m->peptides[10]));
    _PeptideRec broken = *m->peptides[10];
    broken.o = m->peptides[11]->o;  // C-O not bonded
    EXPECT_FALSE(IsValidPeptide(&broken));
}

TEST_F(RibbonTest, RibbonsByColourMode) {
    // A zero half takes the structure's, which colours by residue: an upper
    // half of any other value gives the plain ribbon.
    colourAll(0x10000);
    EXPECT_TRUE(SceneMatchesGolden(scene, "ribbon_plain.png"));
    colourAll(kRibbonBySecondary);
    EXPECT_TRUE(SceneMatchesGolden(scene, "ribbon_secondary.png"));
    colourAll(kRibbonByResidue);
    EXPECT_TRUE(SceneMatchesGolden(scene, "ribbon_residues.png"));
    // Without the ribbon bit only the wire backbone is drawn.
    scene.molecule->main->ribbonWord &= ~0x1u;
    EXPECT_EQ(scene.pixelsNear(0, 221, 0, 40), 0);
}

TEST_F(RibbonTest, OpenChainEndShowsTheValenceColour) {
    // The last residue alone, close up: its C end carries a free valence.
    _Molecule* m = scene.molecule;
    scene.setModel(5);
    std::swap(m->peptides[0], m->peptides[63]);
    m->peptideCount = 1;
    const _Center* ca = m->peptides[0]->ca;
    m->main->centre[0] = ca->x, m->main->centre[1] = ca->y, m->main->centre[2] = ca->z;
    scene.glx->scale = 4;
    // The valence colour is yellow (255, 255, 0) under the lights; nothing
    // of the green ribbon is.
    const int ends = scene.pixelsNear(180, 180, 0, 75);
    EXPECT_GT(ends, 20);
    const int lastAtom = m->main->centreCount - 1;
    m->main->centres[lastAtom]->flags &= ~kCenterFreeValence;
    EXPECT_EQ(scene.pixelsNear(180, 180, 0, 75), 0);
    // A marked residue is drawn whole in the highlight material.
    m->main->centres[lastAtom]->flags |= kCenterFreeValence;
    m->peptides[0]->residue->marked = 1;
    EXPECT_GT(scene.pixelsNear(150, 150, 0, 110), 2 * ends);
    m->peptideCount = 64;
}

TEST_F(RibbonTest, AResidueAloneIsANarrowRibbon) {
    _Molecule* m = scene.molecule;
    scene.setModel(5);
    const int32_t count = m->peptideCount;
    m->peptideCount = 1;  // residue 127 alone: no neighbours, no valence
    const int alone = scene.pixelsNear(0, 221, 0, 80);
    EXPECT_GT(alone, 0);
    m->peptideCount = count;
    EXPECT_GT(scene.pixelsNear(0, 221, 0, 80), 10 * alone);
}

}  // namespace

namespace {

// Two nucleotides stacked along z: each a phosphorus, an O3' bonded to the
// next one's phosphorus, and a six-atom base ring off to the side.
class NucleotideTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(scene.open(120, 90), 0);
        _Molecule* m = scene.molecule;
        _Center* previousO3 = nullptr;
        for (int k = 0; k < 2; ++k) {
            const double z = 3.4 * k - 1.7;
            _Center* p = insertAtom(m, nullptr, 15, kGeometryTetrahedral, 0, -1.5, 0, z);
            _Center* o3 = insertAtom(m, nullptr, 8, kGeometryLinear, 0, -1.2, 0.8, z + 1.2);
            insertLink(m, p, o3, 1);
            if (previousO3) insertLink(m, previousO3, p, 1);
            previousO3 = o3;
            _resRec* residue = insertResidue(m, k ? "G" : "A");
            _NucleotideRec* nucleotide = residue ? insertNucleotide(m, residue->name, residue) : nullptr;
            ASSERT_TRUE(residue && nucleotide);
            nucleotide->phosphorus = p;
            nucleotide->o3 = o3;
            addSingleResidueCenter(residue, p);
            addSingleResidueCenter(residue, o3);
            for (int i = 0; i < 6; ++i) {
                const double angle = i * M_PI / 3;
                rings[k][i] = insertAtom(m, nullptr, i % 3 ? 6 : 7, kGeometryTrigonal, 0, 1.5 + std::cos(angle),
                                         std::sin(angle), z);
                addSingleResidueCenter(residue, rings[k][i]);
            }
            for (int i = 0; i < 6; ++i) insertLink(m, rings[k][i], rings[k][(i + 1) % 6], 1);
        }
        scene.setModel(5);
        m->main->ribbonWord |= 0x1;
        scene.glx->scale = 2;
    }
    void TearDown() override { scene.close(); }
    ViewScene scene;
    _Center* rings[2][6] = {};  // the base ring atoms of each nucleotide
};

TEST_F(NucleotideTest, BackboneRibbonAndItsNeighbours) {
    _Molecule* m = scene.molecule;
    EXPECT_EQ(GetOxygenNeighbor(m, m->nucleotides[0]), m->nucleotides[1]);
    EXPECT_EQ(GetPhosphorusNeighbor(m, m->nucleotides[1]), m->nucleotides[0]);
    double direction[3];
    ASSERT_TRUE(nucleotideBaseDirection(m->nucleotides[0], direction));
    EXPECT_NEAR(direction[0], -1, 1e-9);  // from the ring's centre to the phosphorus
    const int both = scene.drawnPixels();
    EXPECT_GT(both, 50);
    // A nucleotide without a base ring (an oxygen in it) draws no ribbon.
    rings[1][1]->atomicNumber = 8;
    const int one = scene.drawnPixels();
    EXPECT_LT(one, both);
    rings[0][1]->atomicNumber = 8;
    EXPECT_EQ(scene.drawnPixels(), 0);
}

}  // namespace
