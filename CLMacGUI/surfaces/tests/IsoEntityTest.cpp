// Iso-entities: keyword strings, comparison, hosts and labels, status,
// similar entities across molecules, invalidation and removal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "CLMacGUI/model/tests/ModelFixture.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "platform/carbon/dialogs/Alerts.h"

namespace {

std::string owned(char* text) {
    std::string s = text ? text : "(null)";
    std::free(text);
    return s;
}

TEST(IsoKeywords, MadeFromRequests) {
    const struct {
        const char* info;
        const char* name;
        const char* keywords;
    } cases[] = {
        {"surface=HOMO resolution=Medium", "volume",
         "TYPE=HOMO~ISOVAL=adjustable~PREFISO=0.032~DMODE=3~REZ=Medium~DISP=0~SWAP=0~"},
        {"surface=density property=potential value=0.002 resolution=Medium", "surface",
         "TYPE=density~PROP=potential~ISOVAL=0.002~DMODE=3~REZ=Medium~DISP=0~SWAP=0~"},
        {"slice=potential resolution=Medium", "slice",
         "TYPE=slice~PROP=potential~DMODE=1073741826~REZ=Medium~DISP=0~SWAP=0~"},
        // Fixed isovalues from the kind when there is no value=.
        {"surface=VDW", "surface", "TYPE=VDW~DMODE=3~REZ=med~DISP=0~SWAP=0~"},
        {"surface=potential resolution=med", "surface", "TYPE=potential~ISOVAL=-20.0~DMODE=3~REZ=med~DISP=0~SWAP=0~"},
        {"surface=ionization", "surface", "TYPE=ionization~ISOVAL=20.0~DMODE=3~REZ=med~DISP=0~SWAP=0~"},
        {"surface=density property=none", "surface",
         "TYPE=density~PROP=none~ISOVAL=0.002~DMODE=3~REZ=med~DISP=0~SWAP=0~"},
        // Adjustable: the default preferred isovalue, a mapped property.
        {"surface=VDW", "volume", "TYPE=VDW~ISOVAL=adjustable~PREFISO=0.002~DMODE=3~REZ=med~DISP=0~SWAP=0~"},
        {"surface=density property=potential", "volume",
         "TYPE=density~PROP=potential~ISOVAL=adjustable~PREFISO=0.002~DMODE=3~REZ=med~DISP=0~SWAP=0~"},
        // No name: the request word picks the items.
        {"surface=LUMO resolution=high", nullptr, "TYPE=LUMO~ISOVAL=0.032~DMODE=3~REZ=high~DISP=0~SWAP=0~"},
        {"volume=potential", nullptr, "TYPE=potential~ISOVAL=adjustable~PREFISO=-20.0~DMODE=3~REZ=med~DISP=0~SWAP=0~"},
        {"property=potential", nullptr, "TYPE=REZ=med~DISP=0~SWAP=0~"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(owned(MakeIsoEntityString(c.info, c.name)), c.keywords) << c.info << " / " << (c.name ? c.name : "null");
    EXPECT_EQ(MakeIsoEntityString("", "surface"), nullptr);
    EXPECT_EQ(MakeIsoEntityString(nullptr, "surface"), nullptr);
}

TEST(IsoKeywords, ValuesAndPlainTextLookup) {
    char out[80];
    const char* k = "TYPE=HOMO~PROP=~PDISP=1~";
    EXPECT_STREQ(GetIEKeywordValue(k, out, sizeof out, "TYPE="), "HOMO");
    EXPECT_STREQ(GetIEKeywordValue(k, out, sizeof out, "PROP="), "");  // present, empty
    // Whole keys only: "DISP=" is not the end of "PDISP=", in any order.
    EXPECT_EQ(GetIEKeywordValue(k, out, sizeof out, "DISP="), nullptr);
    EXPECT_STREQ(GetIEKeywordValue("PDISP=2~DISP=1~", out, sizeof out, "DISP="), "1");
    EXPECT_STREQ(GetIEKeywordValue("PDISP=2~DISP=1~", out, sizeof out, "PDISP="), "2");
    EXPECT_STREQ(GetIEKeywordValue("DISP=0~PDISP=2~", out, sizeof out, "DISP="), "0");
    EXPECT_EQ(GetIEKeywordValue(k, out, sizeof out, "SWAP="), nullptr);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(GetIEKeywordValue(nullptr, out, sizeof out, "TYPE="), nullptr);
    EXPECT_STREQ(GetIEKeywordValue("TYPE=HOMO", out, sizeof out, "TYPE="), "HOMO");  // no final '~'
}

TEST(IsoKeywords, Comparison) {
    const struct {
        const char* a;
        const char* b;
        int same;
    } cases[] = {
        {"TYPE=VDW~REZ=med~DISP=0~", "TYPE=VDW~DISP=1~", 1},  // absent REZ is "med"
        {"TYPE=VDW~REZ=~", "TYPE=VDW~REZ=MED~", 1},          // empty is the default; case ignored
        {"TYPE=HOMO~REZ=Medium~", "TYPE=HOMO~", 0},           // "Medium" is not "med"
        {"TYPE=HOMO~ISOVAL=0.032~DMODE=3~", "TYPE=homo~ISOVAL=0.032~DMODE=1~PVAL=1@2~LABEL=x~", 1},
        {"TYPE=density~PROP=potential~", "TYPE=density~", 0},
        {"TYPE=density~ISOVAL=0.002~", "TYPE=density~ISOVAL=0.004~", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(CompareIsoEntities(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

using IsoEntities = MoleculeFixture;

TEST_F(IsoEntities, SetKeywordValueRebuildsInCanonicalOrder) {
    const char* infos[] = {"volume=HOMO resolution=med completed"};
    _IsoEntity* e = AddIsoEntity(
        molecule, "TYPE=HOMO~ISOVAL=adjustable~PREFISO=0.032~DMODE=3~REZ=med~DISP=0~SWAP=0~UNKNOWN=1~", infos, 1);
    ASSERT_NE(e, nullptr);
    // Adding the label already rebuilt the string; unknown keys are dropped.
    EXPECT_STREQ(e->keywords, "TYPE=HOMO~ISOVAL=adjustable~DMODE=3~DISP=0~REZ=med~PREFISO=0.032~SWAP=0~LABEL=Surface1~");
    SetIEKeywordValue(e, "DISP=", "1");
    SetIEKeywordValue(e, "PVAL=", "-0.05@0.05");
    EXPECT_STREQ(e->keywords,
                 "TYPE=HOMO~ISOVAL=adjustable~DMODE=3~DISP=1~REZ=med~PVAL=-0.05@0.05~PREFISO=0.032~SWAP=0~LABEL=Surface1~");
    SetIEKeywordValue(e, "NOTAKEY=", "1");  // not written
    EXPECT_EQ(std::string(e->keywords).find("NOTAKEY"), std::string::npos);
    // A value is kept within 79 characters.
    SetIEKeywordValue(e, "LABEL=", std::string(200, 'x').c_str());
    char out[200];
    ASSERT_NE(GetIEKeywordValue(e->keywords, out, sizeof out, "LABEL="), nullptr);
    EXPECT_EQ(std::string(out).size(), kIsoValueMax);
}

TEST_F(IsoEntities, AddMakesHostsKindsLabelsAndSimilarIndexes) {
    const char* fixed[] = {"surface=density property=potential value=0.002 resolution=med completed"};
    _IsoEntity* a =
        AddIsoEntity(molecule, "TYPE=density~PROP=potential~ISOVAL=0.002~DMODE=3~REZ=med~DISP=1~SWAP=0~", fixed, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->kind, kIsoEntityFixed);
    EXPECT_EQ(a->dmode, 3);
    EXPECT_EQ(a->disp, 1);
    EXPECT_EQ(a->pdisp, 0);  // property present, no PDISP item
    EXPECT_STREQ(a->label, "Surface1");
    ASSERT_EQ(a->hostCount, 1);
    EXPECT_EQ(a->hosts[0]->kind, kIsoHostSurface);
    EXPECT_STREQ(a->hosts[0]->info, fixed[0]);  // the host keeps the string unchanged
    sur* mesh = static_cast<sur*>(a->hosts[0]->data);
    EXPECT_EQ(mesh, molecule->surfaces->surfaces);
    EXPECT_EQ(mesh->owner, a);
    EXPECT_EQ(mesh->status, 3);
    EXPECT_EQ(a->hosts[0]->status, 3);
    EXPECT_EQ(a->similar, 0);

    // The same request again finds the existing mesh; the entity is similar.
    _IsoEntity* b = AddIsoEntity(molecule, "TYPE=density~PROP=potential~ISOVAL=0.002~", fixed, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->hosts[0]->data, mesh);
    EXPECT_EQ(CountSurfaces(molecule->surfaces->surfaces), 1);
    EXPECT_EQ(b->similar, 1);
    EXPECT_EQ(b->dmode, 3);   // absent DMODE
    EXPECT_EQ(b->disp, 0);    // absent DISP
    EXPECT_STREQ(b->label, "Surface2");

    // Adjustable with a given label that is taken: the next free one, which
    // the keyword string carries too.
    const char* volumes[] = {"volume=HOMO resolution=med completed", "", "volume=potential resolution=med pending"};
    _IsoEntity* c = AddIsoEntity(molecule, "TYPE=HOMO~PROP=potential~ISOVAL=adjustable~LABEL=Surface1~", volumes, 3);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, kIsoEntityAdjustable);
    EXPECT_STREQ(c->label, "Surface3");
    EXPECT_NE(std::string(c->keywords).find("LABEL=Surface3~"), std::string::npos) << c->keywords;
    EXPECT_EQ(std::string(c->keywords).find("LABEL=Surface1~"), std::string::npos) << c->keywords;
    ASSERT_EQ(c->hostCount, 2);  // the empty string makes no host
    EXPECT_EQ(c->hosts[0]->kind, kIsoHostVolume);
    EXPECT_EQ(c->hosts[1]->kind, kIsoHostVolume);
    // Kind volume completed, property volume pending: not displayable.
    EXPECT_EQ(c->hosts[0]->status, 2);
    EXPECT_EQ(c->disp, -1);
    EXPECT_EQ(c->pdisp, -1);
    // When the property volume completes, the statuses reload.
    static_cast<_vl*>(c->hosts[1]->data)->status = 3;
    c->hosts[1]->status = 3;
    SetIEKeywordValue(c, "DISP=", "0");
    SetIsoEntityStatus(c);
    EXPECT_EQ(c->hosts[0]->status, 3);
    EXPECT_EQ(c->disp, 0);
    EXPECT_EQ(c->pdisp, 0);

    // A slice entity makes its slice with the entity's display mode.
    const char* slices[] = {"slice=potential resolution=med"};
    _IsoEntity* s = AddIsoEntity(molecule, "TYPE=slice~PROP=potential~DMODE=1073741826~", slices, 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, kIsoEntitySlice);
    EXPECT_STREQ(s->label, "Slice1");
    SliceRec* slice = static_cast<SliceRec*>(s->hosts[0]->data);
    EXPECT_EQ(slice, molecule->surfaces->slices);
    EXPECT_EQ(slice->owner, s);
    EXPECT_EQ(slice->dmode, kSliceDisplayMode);
    EXPECT_EQ(s->disp, -1);  // status 0: not displayable
    EXPECT_EQ(HostDataIsOwned(molecule, slice, kIsoHostSlice), s);
    EXPECT_EQ(HostDataIsOwned(molecule, slice, kIsoHostSurface), nullptr);
    EXPECT_EQ(HostDataIsOwned(molecule, mesh, kIsoHostSurface), a);

    EXPECT_EQ(AddIsoEntity(molecule, "TYPE=x~", slices, 0), nullptr);
    EXPECT_EQ(AddIsoEntity(nullptr, "TYPE=x~", slices, 1), nullptr);
}

TEST_F(IsoEntities, FirstHostStatusIsNotLostToLaterCompletedHosts) {
    // Kind volume pending, property volume completed: still not displayable.
    const char* volumes[] = {"volume=HOMO resolution=med pending", "volume=potential resolution=med completed"};
    _IsoEntity* e = AddIsoEntity(molecule, "TYPE=HOMO~PROP=potential~ISOVAL=adjustable~DISP=0~", volumes, 2);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->hosts[0]->status, 2);
    EXPECT_EQ(e->disp, -1);
    SetIsoEntityStatus(e);  // again: the summary does not hide the pending volume
    EXPECT_EQ(e->disp, -1);
}

TEST_F(IsoEntities, SimilarEntityInAnotherMolecule) {
    _Molecule* other = nullptr;
    ASSERT_EQ(addMolecule(&other, pools), 0);
    ASSERT_EQ(initMolecule(other, 1), 0);
    const char* info[] = {"surface=HOMO value=0.032 resolution=med completed"};
    const char* k = "TYPE=HOMO~ISOVAL=0.032~REZ=med~";
    _IsoEntity* mine0 = AddIsoEntity(molecule, k, info, 1);
    _IsoEntity* mine1 = AddIsoEntity(molecule, k, info, 1);
    _IsoEntity* theirs0 = AddIsoEntity(other, "TYPE=VDW~", info, 1);
    _IsoEntity* theirs1 = AddIsoEntity(other, k, info, 1);
    ASSERT_TRUE(mine0 && mine1 && theirs0 && theirs1);
    EXPECT_EQ(mine1->similar, 1);
    // Only one match there: the second finds it.
    EXPECT_EQ(GetSimilarIsoEntity(mine1, other), theirs1);
    _IsoEntity* theirs2 = AddIsoEntity(other, k, info, 1);
    EXPECT_EQ(theirs2->similar, 1);
    EXPECT_EQ(GetSimilarIsoEntity(mine1, other), theirs2);  // same similar index preferred
    EXPECT_EQ(GetSimilarIsoEntity(mine0, other), theirs1);
    EXPECT_EQ(GetSimilarIsoEntity(mine1, molecule), mine1);  // itself
    const char* slice[] = {"slice=potential"};
    _IsoEntity* lone = AddIsoEntity(molecule, "TYPE=slice~PROP=potential~", slice, 1);
    EXPECT_EQ(GetSimilarIsoEntity(lone, other), nullptr);
    freeMolecule(other, pools);
}

TEST_F(IsoEntities, InvalidateRemoveAndLabels) {
    const char* info[] = {"surface=HOMO resolution=med completed", "volume=potential resolution=med completed"};
    _IsoEntity* e = AddIsoEntity(molecule, "TYPE=HOMO~PROP=potential~DISP=1~", info, 2);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->disp, 1);
    sur* mesh = static_cast<sur*>(e->hosts[0]->data);
    _vl* volume = static_cast<_vl*>(e->hosts[1]->data);
    mesh->dataOffset = volume->dataOffset = 100;
    mesh->dataSize = volume->dataSize = 50;
    InvalidateAllIsoEntities(molecule);
    EXPECT_EQ(mesh->status, 2);
    EXPECT_EQ(volume->status, 2);
    EXPECT_EQ(mesh->dataOffset, 0);
    EXPECT_EQ(volume->dataSize, 0);
    EXPECT_EQ(e->hosts[1]->status, 2);
    EXPECT_EQ(e->disp, -1);
    EXPECT_EQ(e->pdisp, -1);

    // Relabelling gives the old label back to the register.
    SetIELabel(molecule, e, "Surface", 1);
    EXPECT_STREQ(e->label, "Surface1");  // Surface1 was released first
    SetIELabel(molecule, e, "Mine", 0);
    EXPECT_STREQ(e->label, "Mine");
    SetIELabel(molecule, e, nullptr, 0);
    EXPECT_EQ(e->label, nullptr);
    SetIELabel(molecule, nullptr, "x", 0);

    RemoveIsoEntity(molecule, e);
    EXPECT_EQ(molecule->isoEntities, nullptr);
    EXPECT_EQ(molecule->surfaces->surfaces, mesh);  // records stay
    EXPECT_EQ(mesh->owner, nullptr);                // without a dangling owner
    // The label of a removed entity is free again.
    const char* again[] = {"surface=HOMO resolution=med"};
    _IsoEntity* f = AddIsoEntity(molecule, "TYPE=HOMO~", again, 1);
    EXPECT_STREQ(f->label, "Surface1");
    EXPECT_EQ(f->hosts[0]->data, mesh);
}

}  // namespace
