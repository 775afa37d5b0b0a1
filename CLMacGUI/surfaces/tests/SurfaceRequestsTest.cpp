// Surface requests: the info strings and keyword string of a choice, and the
// pending records and entity a request adds to a molecule.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CLMacGUI/model/tests/ModelFixture.h"
#include "CLMacGUI/surfaces/SurfaceRequests.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

std::string joined(const std::vector<std::string>& infos) {
    std::string out;
    for (const std::string& s : infos) out += s + "|";
    return out;
}

TEST(SurfaceRequestChoices, InfoStringsAndKeywords) {
    struct Case {
        SurfaceRequestChoice choice;
        const char* infos;
        const char* keywords;  // before the label is added
    };
    auto make = [](const char* kind, const char* property, int offset, bool fixed, double iso, bool open = false,
                   bool beta = false) {
        SurfaceRequestChoice c;
        c.kind = kind;
        c.property = property;
        c.kindOffset = offset;
        c.fixedIsovalue = fixed;
        c.isovalue = iso;
        c.openShell = open;
        c.beta = beta;
        return c;
    };
    const Case cases[] = {
        // An orbital kind has no property; its offset follows the name.
        {make("LUMO+", "", 2, false, 0.002), "surface=LUMO+2 resolution=Medium|volume=LUMO+2 resolution=Medium|",
         "TYPE=LUMO+2~ISOVAL=adjustable~PREFISO=0.032~DMODE=3~REZ=Medium~DISP=0~SWAP=0~"},
        // Every density item is requested as "density".
        {make("density (bond)", "none", 1, true, 0.08), "surface=density property=none value=0.080 resolution=Medium|",
         "TYPE=density~PROP=none~ISOVAL=0.080~DMODE=3~REZ=Medium~DISP=0~SWAP=0~"},
        // Open shell: the spin letter of the chosen orbitals.
        {make("HOMO", "", 1, false, 0.002, true, true), "surface=bHOMO resolution=Medium|volume=bHOMO resolution=Medium|",
         "TYPE=bHOMO~ISOVAL=adjustable~PREFISO=0.032~DMODE=3~REZ=Medium~DISP=0~SWAP=0~"},
        {make("HOMO-", "", 1, false, 0.002, true, false), "surface=aHOMO-1 resolution=Medium|volume=aHOMO-1 resolution=Medium|",
         "TYPE=aHOMO-1~ISOVAL=adjustable~PREFISO=0.032~DMODE=3~REZ=Medium~DISP=0~SWAP=0~"},
        // A mapped property adds its own volume.
        {make("density", "potential", 1, false, 0.002),
         "surface=density property=potential resolution=Medium|volume=density resolution=Medium|"
         "volume=potential resolution=Medium|",
         "TYPE=density~PROP=potential~ISOVAL=adjustable~PREFISO=0.002~DMODE=3~REZ=Medium~DISP=0~SWAP=0~"},
        {make("density", "none", 1, false, 0.002),
         "surface=density property=none resolution=Medium|volume=density resolution=Medium|",
         "TYPE=density~PROP=none~ISOVAL=adjustable~PREFISO=0.002~DMODE=3~REZ=Medium~DISP=0~SWAP=0~"},
        // A slice samples its property's volume.
        {make("Slice", "potential", 1, false, 0.002), "slice=potential resolution=Medium|volume=potential resolution=Medium|",
         "TYPE=slice~PROP=potential~DMODE=1073741826~REZ=Medium~DISP=0~SWAP=0~"},
        // A negative isovalue keeps its sign in the value.
        {make("potential", "none", 1, true, -10), "surface=potential property=none value=-10.000 resolution=Medium|",
         "TYPE=potential~PROP=none~ISOVAL=-10.000~DMODE=3~REZ=Medium~DISP=0~SWAP=0~"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(joined(SurfaceRequestInfos(c.choice)), c.infos) << c.choice.kind;
        EXPECT_EQ(SurfaceRequestKeywords(c.choice), c.keywords) << c.choice.kind;
    }
}

using SurfaceEntries = MoleculeFixture;

TEST_F(SurfaceEntries, PendingRecordsOnceAndSharedVolumes) {
    SurfaceRequestChoice homo;
    homo.kind = "HOMO";
    const std::string k = SurfaceRequestKeywords(homo);
    _IsoEntity* e = makeSurfaceEntry(molecule, k.c_str(), SurfaceRequestInfos(homo));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, kIsoEntityAdjustable);
    EXPECT_EQ(e->disp, -1);  // pending until the engine has made it
    EXPECT_TRUE(molecule->editFlags & kEditSurfaces);
    ASSERT_EQ(e->hostCount, 2);
    const sur* mesh = static_cast<const sur*>(e->hosts[0]->data);
    const _vl* volume = static_cast<const _vl*>(e->hosts[1]->data);
    EXPECT_EQ(mesh->status, 2);
    EXPECT_FLOAT_EQ(mesh->isovalue, 0.032f);  // the preferred isovalue
    EXPECT_EQ(volume->status, 2);
    EXPECT_STREQ(volume->info, "volume=HOMO resolution=Medium");
    // The same request again adds nothing.
    EXPECT_EQ(makeSurfaceEntry(molecule, k.c_str(), SurfaceRequestInfos(homo)), nullptr);
    // A density surface mapped with the HOMO shares the HOMO's volume.
    SurfaceRequestChoice mapped;
    mapped.kind = "density";
    mapped.property = "HOMO";
    _IsoEntity* d = makeSurfaceEntry(molecule, SurfaceRequestKeywords(mapped).c_str(), SurfaceRequestInfos(mapped));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->hostCount, 3);
    EXPECT_EQ(d->hosts[2]->data, e->hosts[1]->data);
    EXPECT_EQ(CountSurfaces(molecule->surfaces->surfaces), 2);
    // A fixed surface is the engine's to make: no preferred isovalue.
    SurfaceRequestChoice fixed;
    fixed.kind = "density";
    fixed.property = "none";
    fixed.fixedIsovalue = true;
    _IsoEntity* f = makeSurfaceEntry(molecule, SurfaceRequestKeywords(fixed).c_str(), SurfaceRequestInfos(fixed));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, kIsoEntityFixed);
    EXPECT_TRUE(std::isnan(static_cast<const sur*>(f->hosts[0]->data)->isovalue));
    // Slices may be requested twice.
    SurfaceRequestChoice slice;
    slice.kind = "Slice";
    slice.property = "potential";
    const std::string sk = SurfaceRequestKeywords(slice);
    EXPECT_NE(makeSurfaceEntry(molecule, sk.c_str(), SurfaceRequestInfos(slice)), nullptr);
    EXPECT_NE(makeSurfaceEntry(molecule, sk.c_str(), SurfaceRequestInfos(slice)), nullptr);
}

TEST_F(SurfaceEntries, OpenShellAndOrbitalsFromTheMolecule) {
    molecule->calc.multiplicity = 1;
    molecule->calc.archiveContents = 1;
    EXPECT_EQ(MoleculeIsOpenShell(molecule), 0);
    EXPECT_EQ(MoleculeHasOrbitals(molecule), 0);
    molecule->calc.archiveContents |= 2;
    EXPECT_EQ(MoleculeHasOrbitals(molecule), 1);
    molecule->calc.multiplicity = 3;
    EXPECT_EQ(MoleculeIsOpenShell(molecule), 1);
    EXPECT_EQ(MoleculeIsOpenShell(nullptr), 0);
}

}  // namespace
