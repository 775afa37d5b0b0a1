// The view's surface actions: a loaded surface shown with the property
// range and colours it keeps; over a list, hiding a surface and switching
// its property map follow the list's change range.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/MacGLX/OpenGL/SurfacePicks.h"
#include "CLMacGUI/model/tests/ModelFixture.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "CLMacGUI/surfaces/tests/TwoMoleculeList.h"

namespace {

using SurfacePicks = MoleculeFixture;

TEST_F(SurfacePicks, ShowingTakesTheRangeFromTheEntityOrTheData) {
    const char* infos[] = {"surface=density property=potential"};
    _IsoEntity* e = AddIsoEntity(molecule, "TYPE=density~PROP=potential~PVAL=-0.05@0.05~", infos, 1);
    ASSERT_NE(e, nullptr);
    auto* s = static_cast<sur*>(e->hosts[0]->data);
    s->vertexCounts[0] = 3;
    s->properties = static_cast<float*>(std::malloc(3 * sizeof(float)));
    const float values[3] = {-0.2f, 0.0f, 0.3f};
    std::memcpy(s->properties, values, sizeof values);
    e->pdisp = 1;
    SetSurfaceOnEnvironment(molecule, e, s);
    EXPECT_EQ(e->disp, 1);
    EXPECT_FLOAT_EQ(s->propMin, -0.05f);
    EXPECT_FLOAT_EQ(s->propMax, 0.05f);
    ASSERT_NE(s->colors, nullptr);
    EXPECT_EQ(s->colors[0], 0);
    EXPECT_EQ(s->colors[1], 128);
    EXPECT_EQ(s->colors[2], 255);
    SetIEKeywordValue(e, "PVAL=", "");
    SetSurfaceOnEnvironment(molecule, e, s);
    EXPECT_FLOAT_EQ(s->propMin, -0.2f);
    EXPECT_FLOAT_EQ(s->propMax, 0.3f);
    s->vertexCounts[0] = 0;
}

// Hiding and the property map act on the current molecule, or on every
// molecule of the list with apply-to-all.
TEST_F(SurfacePicks, HidingAndThePropertyMapFollowTheChangeRange) {
    TwoMoleculeList two;
    two.open(pools, molecule);
    _glx glx{};  // the main view, holding the list's pools
    glx.pools = pools;
    glx.isMain = 1;
    gGLXArray[0] = &glx;
    const char* infos[] = {"surface=density"};
    const char* keywords = "TYPE=density~PROP=potential~DISP=1~PDISP=1~";
    _IsoEntity* theirs = AddIsoEntity(two.other, keywords, infos, 1);
    _IsoEntity* ours = AddIsoEntity(molecule, keywords, infos, 1);
    ASSERT_TRUE(theirs && ours);
    auto reset = [&] {
        for (_IsoEntity* e : {theirs, ours}) e->disp = e->pdisp = 1;
    };
    reset();
    two.list->globalFlags &= ~kListGlobalSurf;  // new lists apply to all
    SetSurfaceOffEnvironment(molecule, ours);  // the current molecule is the other one
    EXPECT_EQ(theirs->disp, 0);
    EXPECT_EQ(ours->disp, 1);
    char value[16];
    EXPECT_STREQ(GetIEKeywordValue(theirs->keywords, value, sizeof value, "DISP="), "0");
    EXPECT_STREQ(GetIEKeywordValue(theirs->keywords, value, sizeof value, "PDISP="), "0");
    reset();
    two.list->globalFlags |= kListGlobalSurf;
    SetSurfaceOffEnvironment(molecule, ours);
    EXPECT_EQ(theirs->disp, 0);
    EXPECT_EQ(ours->disp, 0);

    // The property map: the current molecule view's entity and its matches.
    reset();
    glx.current = molecule->view;  // the main view shows our molecule
    HandlePropMapToggle(ours);
    EXPECT_EQ(ours->pdisp, 0);
    EXPECT_EQ(theirs->pdisp, 0);
    EXPECT_STREQ(GetIEKeywordValue(theirs->keywords, value, sizeof value, "PDISP="), "0");
    ours->pdisp = theirs->pdisp = -1;
    HandlePropMapToggle(ours);
    EXPECT_EQ(ours->pdisp, -1) << "no property stays without one";
    EXPECT_STREQ(GetIEKeywordValue(ours->keywords, value, sizeof value, "PDISP="), "-1");
    two.close();
    gGLXArray[0] = nullptr;
}

}  // namespace
