// The surface windows headless, on the main view of a water molecule with
// its orbital result (a molecule directory): the add dialog's choices and
// checks, the graphics engine's run and the surfaces it gives, the palette's
// rows, and styles and isovalues saved with the document and read back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>
#include <string>

#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/MoleculeDirectory.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/documents/Archive.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/KeyFilters.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "CLMacGUI/shell/tests/support/SendCommand.h"
#include "CLMacGUI/surfaces/SurfaceChanges.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "CLMacGUI/surfaces/windows/SurfaceAddDialog.h"
#include "CLMacGUI/surfaces/windows/SurfacePalette.h"
#include "platform/carbon/windows/OVInput.h"
#include "CLMacGUI/surfaces/windows/SurfacePane.h"
#include "CLMacGUI/properties/windows/PropertiesPalette.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/MoleculePalettes.h"
#include "CLMacGUI/shell/OutputWindow.h"
#include "CLMacGUI/shell/UndoCommand.h"
#include "platform/carbon/windows/OVInput.h"
#include "CLMacGUI/surfaces/windows/SurfaceRun.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/cf/CFBundle.h"

namespace {

namespace fs = std::filesystem;

std::string keyValue(const _IsoEntity* e, const char* key) {
    char value[kIsoValueMax + 1];
    return GetIEKeywordValue(e->keywords, value, sizeof value, key) ? value : "(none)";
}

int entityCount(const _Molecule* m) {
    int n = 0;
    for (const _IsoEntity* e = m->isoEntities; e; e = e->next) ++n;
    return n;
}

_IsoEntity* entityOfType(const _Molecule* m, const char* type) {
    for (_IsoEntity* e = m->isoEntities; e; e = e->next)
        if (keyValue(e, "TYPE=") == type) return e;
    return nullptr;
}

const sur* meshOf(const _IsoEntity* e) {
    return e && e->hostCount > 0 && e->hosts[0]->kind == kIsoHostSurface ? static_cast<const sur*>(e->hosts[0]->data)
                                                                          : nullptr;
}

struct SurfaceWindows : ::testing::Test {
    ViewScene scene;
    _MoleculeList list{};
    _Molecule* members[1] = {};
    _DocInfo doc{};
    std::string folder;

    void SetUp() override {
        OVSetMainBundlePath(OV_BUNDLE_DIR);
        PrefsForgetAll();
        InitKeyFilters();
        OVClearAlerts();
        char pattern[] = "/tmp/ov_surface_windows.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        const fs::path source = fs::path(OV_SOURCE_DIR) / "graphics/numerics/tests/data/h2o_631gs";
        fs::copy_file(source / "input", folder + "/input");
        fs::copy_file(source / "archive", folder + "/archive");
        ASSERT_EQ(scene.open(200, 150), 0);
        scene.glx->isMain = 1;
        members[0] = scene.molecule;
        list.molecules = members;
        list.count = 1;
        list.current = 0;
        scene.view->list = &list;
        _Molecule* m = scene.molecule;
        const std::string input = folder + "/input";
        ASSERT_EQ(loadORVANTAInput(m, input.c_str()), 0);
        ASSERT_EQ(loadORVANTAArchive(m, input.c_str()), 0);
        FSRef ref;
        ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(input.c_str()), &ref, nullptr), noErr);
        NewFSRefPtr(&ref, &doc.file);
        doc.type = 'OINP';
        doc.fd = -1;
        m->doc = &doc;
        m->docType = kDocTypeDirectory;
    }
    // Reads a single-file document into a new molecule that becomes the
    // view's (and the list's) molecule.
    _Molecule* OpenAsMain(const std::string& path) {
        _Molecule* m = nullptr;
        if (addMolecule(&m, scene.pools) != 0 || initMolecule(m, 1) != 0) return nullptr;
        opened.push_back(m);
        docs.push_back(std::make_unique<_DocInfo>());
        _DocInfo* d = docs.back().get();
        FSRef ref;
        if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) != noErr) return nullptr;
        NewFSRefPtr(&ref, &d->file);
        d->type = 'Omol';
        d->fd = -1;
        m->doc = d;
        FILE* f = std::fopen(path.c_str(), "r");
        HeaderSectionRec* rows = MoleculeSectionTable(m);
        int status = f && rows ? ParseHeaderRecordPOSIX(f, rows) : -43;
        if (!status) status = ReadOmolFile(m, f);
        if (f) std::fclose(f);
        // A document without some section reads as one without it.
        EXPECT_EQ(status, 0) << path;
        m->docType = kDocTypeMolecule;
        m->view = scene.view;
        scene.view->molecule = m;
        members[0] = m;
        return m;
    }
    std::vector<_Molecule*> opened;
    std::vector<std::unique_ptr<_DocInfo>> docs;
    // The directory's molecule with its result as a single-file document at
    // path (saving a directory's molecule takes its result along, as the
    // document writer does).
    void SaveAsSingleFile(const std::string& path) {
        char* archive = nullptr;
        ASSERT_EQ(MakeORVANTASectionBuffer((folder + "/input").c_str(), kSectionArchive, &archive), 0);
        ASSERT_EQ(SetOVString(&scene.molecule->cachedSections[kSectionArchive],
                              (std::string(archive) + "ENDARCHIVE\n").c_str()),
                  0);
        std::free(archive);
        ASSERT_EQ(SaveOmolToPath(scene.molecule, nullptr, path.c_str()), 0);
        // The writer marks a result it did not read from a document as
        // abbreviated; a calculation's own document carries it whole.
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        const size_t at = text.find("-88  RHF 6-31G*");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 4, "   0");
        std::ofstream(path) << text;
    }

    void TearDown() override {
        if (WindowRef w = SurfaceAddDialogWindow()) SendCommandToWindow(w, 'not!');
        // A refused request of a molecule directory opens the list's output
        // window; its refresh timer must not outlive the list (closing a
        // list closes it in the application).
        CloseListOutputWindow(scene.view->list);
        SwapSurfacePalette(nullptr);
        scene.view->molecule = scene.molecule;
        for (_Molecule* m : opened) {
            m->view = nullptr;
            m->doc = nullptr;
            freeMolecule(m, scene.pools);
        }
        for (auto& d : docs) std::free(d->file);
        if (scene.molecule) scene.molecule->doc = nullptr;
        std::free(doc.file);
        scene.view->list = nullptr;
        scene.glx->isMain = 0;
        scene.close();
        std::error_code ignored;
        if (!getenv("OV_KEEP")) fs::remove_all(folder, ignored);
    }

    static ControlRef Control(SInt32 id) { return GetControlByRefID(SurfaceAddDialogWindow(), id); }
    static std::string ItemText(SInt32 id, MenuItemIndex item) {
        CFStringRef text = nullptr;
        CopyMenuItemTextAsCFString(GetControlPopupMenuHandle(Control(id)), item, &text);
        char buffer[64] = "";
        if (text) {
            CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
            CFRelease(text);
        }
        return buffer;
    }
    static MenuItemIndex ItemOf(SInt32 id, const std::string& text) {
        MenuRef menu = GetControlPopupMenuHandle(Control(id));
        for (MenuItemIndex i = 1; i <= CountMenuItems(menu); ++i)
            if (ItemText(id, i) == text) return i;
        return 0;
    }
    static bool ItemEnabled(SInt32 id, const std::string& text) {
        return IsMenuItemEnabled(GetControlPopupMenuHandle(Control(id)), ItemOf(id, text));
    }
    // Chooses a popup item as a person does: the value, then its command.
    static void Choose(SInt32 id, const std::string& text, UInt32 command) {
        const MenuItemIndex item = ItemOf(id, text);
        ASSERT_NE(item, 0) << text;
        SetControl32BitValue(Control(id), item);
        ASSERT_EQ(SendCommandToWindow(SurfaceAddDialogWindow(), command), noErr);
    }
    static void Type(SInt32 id, const char* text) {
        CFStringRef s = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
        SetControlData(Control(id), 0, kControlEditTextCFStringTag, sizeof s, &s);
        CFRelease(s);
    }
    static bool Visible(SInt32 id) { return IsControlVisible(Control(id)); }

    // Adds a request through the dialog and waits for the engine's end.
    void Add(const char* kind, const char* property = nullptr, bool fixed = false) {
        ASSERT_NE(OpenSurfaceAddDialog(), nullptr);
        Choose(kSfadKindPopup, kind, 'Surf');
        if (property) Choose(kSfadPropertyPopup, property, 'Prop');
        if (fixed) {
            SetControl32BitValue(Control(kSfadFixedIsovalueBox), 1);
            SendCommandToWindow(SurfaceAddDialogWindow(), 'FIso');
        }
        ASSERT_EQ(SendCommandToWindow(SurfaceAddDialogWindow(), 'ok  '), noErr);
        EXPECT_EQ(SurfaceAddDialogWindow(), nullptr);
        WaitForEngine(scene.view->molecule);
    }
    static void WaitForEngine(_Molecule* m) {
        for (int i = 0; i < 6000 && m->jobPid < 0; ++i) {
            OVRunEventLoopIterations(1);
            usleep(10000);
        }
        ASSERT_EQ(m->jobPid, 0) << "the engine did not end";
    }
};

TEST_F(SurfaceWindows, DialogOffersWhatTheResultAllows) {
    // A closed-shell result with orbitals: every orbital kind, no spin.
    ASSERT_NE(OpenSurfaceAddDialog(), nullptr);
    EXPECT_EQ(ItemText(kSfadKindPopup, GetControl32BitValue(Control(kSfadKindPopup))), "density");
    for (const char* kind : {"density", "density (bond)", "HOMO", "LUMO+", "potential", "ionization", "Slice"})
        EXPECT_TRUE(ItemEnabled(kSfadKindPopup, kind)) << kind;
    for (const char* kind : {"SOMO", "spin"}) EXPECT_FALSE(ItemEnabled(kSfadKindPopup, kind)) << kind;
    EXPECT_FALSE(Visible(kSfadResolutionPopup));
    EXPECT_FALSE(Visible(kSfadKindOffsetGroup));
    // An orbital kind: no property, "default" and "custom" isovalues.
    Choose(kSfadKindPopup, "HOMO", 'Surf');
    EXPECT_FALSE(IsControlActive(Control(kSfadPropertyPopup)));
    EXPECT_EQ(ItemText(kSfadIsovaluePopup, 1), "default");
    EXPECT_FALSE(Visible(kSfadSpinGroup)) << "closed shell";
    // An offset kind shows its field; the potential its own properties.
    Choose(kSfadKindPopup, "HOMO-", 'Surf');
    EXPECT_TRUE(Visible(kSfadKindOffsetGroup));
    Choose(kSfadKindPopup, "potential", 'Surf');
    EXPECT_FALSE(Visible(kSfadKindOffsetGroup));
    EXPECT_TRUE(IsControlActive(Control(kSfadPropertyPopup)));
    EXPECT_EQ(ItemOf(kSfadPropertyPopup, "potential"), 0);
    EXPECT_NE(ItemOf(kSfadPropertyPopup, "|HOMO|"), 0);
    EXPECT_EQ(ItemText(kSfadIsovaluePopup, 2), " -10");
    // A slice: no fixed isovalue.
    Choose(kSfadKindPopup, "Slice", 'Surf');
    EXPECT_FALSE(IsControlActive(Control(kSfadFixedIsovalueBox)));
    EXPECT_EQ(ItemText(kSfadPropertyPopup, 1), "HOMO-");
    SendCommandToWindow(SurfaceAddDialogWindow(), 'not!');
    EXPECT_EQ(entityCount(scene.molecule), 0) << "Cancel adds nothing";

    // Open shell: the spin items and the spin choice of orbitals.
    scene.molecule->calc.multiplicity = 2;
    ASSERT_NE(OpenSurfaceAddDialog(), nullptr);
    EXPECT_TRUE(ItemEnabled(kSfadKindPopup, "SOMO"));
    Choose(kSfadKindPopup, "HOMO", 'Surf');
    EXPECT_TRUE(Visible(kSfadSpinGroup));
    SetControl32BitValue(Control(kSfadBetaBox), 1);
    SendCommandToWindow(SurfaceAddDialogWindow(), 'Sbta');
    EXPECT_EQ(GetControl32BitValue(Control(kSfadAlphaBox)), 0);
    EXPECT_EQ(SurfaceRequestInfos(SurfaceAddDialogChoice()).front(), "surface=bHOMO resolution=Medium");
    SendCommandToWindow(SurfaceAddDialogWindow(), 'not!');

    // A result without orbitals: only what point charges give.
    scene.molecule->calc.multiplicity = 1;
    scene.molecule->calc.archiveContents &= ~2u;
    ASSERT_NE(OpenSurfaceAddDialog(), nullptr);
    EXPECT_EQ(ItemText(kSfadKindPopup, GetControl32BitValue(Control(kSfadKindPopup))), "potential");
    for (const char* kind : {"density", "HOMO", "LUMO", "ionization"})
        EXPECT_FALSE(ItemEnabled(kSfadKindPopup, kind)) << kind;
    EXPECT_FALSE(ItemEnabled(kSfadPropertyPopup, "|HOMO|"));
}

// What a molecule's results cannot give is said in a chemist's words and
// nothing is asked of the engine: no results at all keep the dialog from
// opening (it offered the potential, and OK gave the engine's "Unable to
// find archive file"); results dropped or thinned while the dialog is open
// refuse OK for what they no longer give, and the dialog stays open.
TEST_F(SurfaceWindows, WhatTheResultsCannotGiveIsSaidAndNotAsked) {
    _Molecule* m = scene.molecule;
    const uint32_t whole = m->calc.archiveContents;
    ASSERT_TRUE(whole & 2u) << "the fixture has orbitals";
    m->calc.archiveContents = 0;
    EXPECT_EQ(OpenSurfaceAddDialog(), nullptr);
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_NE(OVShownAlerts()[0].message.find("has no calculation results to make surfaces from"), std::string::npos)
        << OVShownAlerts()[0].message;
    EXPECT_NE(OVShownAlerts()[0].explanation.find("Setup > Calculations"), std::string::npos);
    EXPECT_EQ(RunSurfaceAddDialog(), noErr) << "the palette's Add\xE2\x80\xA6 says the same and opens nothing";
    EXPECT_EQ(SurfaceAddDialogWindow(), nullptr);

    const struct {
        const char* kind;
        uint32_t contentsAtOK;  // the results when OK is pressed
        const char* said;
    } cases[] = {
        {"HOMO", 1u, "The HOMO needs the molecule's orbitals."},
        {"density", 0u, "has no calculation results to make surfaces from."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        m->calc.archiveContents = whole;
        OVClearAlerts();
        ASSERT_NE(OpenSurfaceAddDialog(), nullptr);
        Choose(kSfadKindPopup, c.kind, 'Surf');
        m->calc.archiveContents = c.contentsAtOK;  // dropped by an edit, the palettes not yet told
        ASSERT_EQ(SendCommandToWindow(SurfaceAddDialogWindow(), 'ok  '), noErr);
        EXPECT_NE(SurfaceAddDialogWindow(), nullptr) << "the dialog stays open";
        ASSERT_EQ(OVShownAlerts().size(), 1u);
        EXPECT_NE(OVShownAlerts()[0].message.find(c.said), std::string::npos) << OVShownAlerts()[0].message;
        EXPECT_EQ(entityCount(m), 0) << "nothing is requested";
        EXPECT_EQ(m->jobPid, 0) << "the engine is not started";
        SendCommandToWindow(SurfaceAddDialogWindow(), 'not!');
    }
    m->calc.archiveContents = whole;
}

// A dialog opened while the molecule's job runs offers what its results
// give as they land, and what they no longer give when they are dropped,
// without being closed and opened again (it kept the density, HOMO and
// LUMO disabled after the job's results arrived).
TEST_F(SurfaceWindows, AnOpenDialogFollowsTheResultsAsTheyLand) {
    _Molecule* m = scene.molecule;
    m->calc.archiveContents &= ~2u;  // no orbitals yet: the job runs
    ASSERT_NE(OpenSurfaceAddDialog(), nullptr);
    for (const char* kind : {"density", "HOMO", "LUMO"}) EXPECT_FALSE(ItemEnabled(kSfadKindPopup, kind)) << kind;

    // The results are read back, as the end of the job tells the palettes.
    m->calc.archiveContents |= 2u;
    RefreshMoleculePalettes(m, kModelChangedResults | kModelChangedSurfaces);
    for (const char* kind : {"density", "HOMO", "LUMO", "ionization"})
        EXPECT_TRUE(ItemEnabled(kSfadKindPopup, kind)) << kind;
    Choose(kSfadKindPopup, "HOMO", 'Surf');

    // Dropped again (an edit): the HOMO can no longer be made, so the
    // choice falls back to what can.
    m->calc.archiveContents &= ~2u;
    RefreshMoleculePalettes(m, kModelChangedResults);
    EXPECT_FALSE(ItemEnabled(kSfadKindPopup, "HOMO"));
    EXPECT_EQ(ItemText(kSfadKindPopup, GetControl32BitValue(Control(kSfadKindPopup))), "potential");
    EXPECT_FALSE(ItemEnabled(kSfadPropertyPopup, "|HOMO|"));

    // News of another molecule leaves the dialog alone.
    m->calc.archiveContents |= 2u;
    _Molecule* other = nullptr;
    ASSERT_EQ(addMolecule(&other, scene.pools), 0);
    ASSERT_EQ(initMolecule(other, 1), 0);
    RefreshMoleculePalettes(other, kModelChangedResults);
    EXPECT_FALSE(ItemEnabled(kSfadKindPopup, "HOMO"));
    freeMolecule(other, scene.pools);
}

// A property chosen for a surface stays chosen when the kind changes to one
// whose list has it too, its offset with it: the request names what the
// dialog showed as picked (a slice made after "|LUMO|" was picked for a
// surface became a slice of the first item, HOMO-1).
TEST_F(SurfaceWindows, TheChosenPropertyStaysChosenAcrossKinds) {
    ASSERT_NE(OpenSurfaceAddDialog(), nullptr);
    const struct {
        const char* property;  // picked for the density
        const char* offset;    // typed into the offset field, or null
        const char* named;     // the slice's property, as its row names it
    } cases[] = {
        {"|LUMO|", nullptr, "LUMO"},
        {"|HOMO-|", "2", "HOMO-2"},
        {"ionization", nullptr, "ionization"},
        {"none", nullptr, "HOMO-1"},  // not in the slice's list: its first item
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        Choose(kSfadKindPopup, "density", 'Surf');
        Choose(kSfadPropertyPopup, c.property, 'Prop');
        if (c.offset) Type(kSfadPropertyOffsetField, c.offset);
        Choose(kSfadKindPopup, "Slice", 'Surf');
        EXPECT_EQ(Visible(kSfadPropertyOffsetGroup), c.offset != nullptr || std::string(c.named) == "HOMO-1");
        ASSERT_EQ(SendCommandToWindow(SurfaceAddDialogWindow(), 'ok  '), noErr);
        ASSERT_EQ(SurfaceAddDialogWindow(), nullptr);
        _IsoEntity* slice = nullptr;
        for (_IsoEntity* e = scene.molecule->isoEntities; e; e = e->next) slice = e;
        ASSERT_NE(slice, nullptr);
        SurfPaletteRow row{scene.molecule, slice, "", "", "", "", "", ""};
        SurfPaletteFillRow(&row);
        EXPECT_EQ(row.type, "slice");
        EXPECT_EQ(row.property, c.named);
        WaitForEngine(scene.molecule);
        ASSERT_NE(OpenSurfaceAddDialog(), nullptr);
    }
}

TEST_F(SurfaceWindows, DialogChecksOffsetsAndIsovalues) {
    ASSERT_NE(OpenSurfaceAddDialog(), nullptr);
    // The bond density: its isovalue and choice.
    SetControl32BitValue(Control(kSfadFixedIsovalueBox), 1);
    SendCommandToWindow(SurfaceAddDialogWindow(), 'FIso');
    Choose(kSfadKindPopup, "density (bond)", 'Surf');
    EXPECT_EQ(GetControl32BitValue(Control(kSfadIsovaluePopup)), 2);
    EXPECT_NEAR(SurfaceAddDialogChoice().isovalue, 0.08, 1e-9);
    // A negative density isovalue is refused and the field restored.
    Type(kSfadIsovalueField, "-0.01");
    OVClearAlerts();
    SendCommandToWindow(SurfaceAddDialogWindow(), 'ok  ');
    ASSERT_NE(SurfaceAddDialogWindow(), nullptr);
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_EQ(OVShownAlerts()[0].message, "Isovalues for this surface must be positive.");
    // Offsets 1..999 only.
    SetControl32BitValue(Control(kSfadFixedIsovalueBox), 0);
    SendCommandToWindow(SurfaceAddDialogWindow(), 'FIso');
    Choose(kSfadKindPopup, "LUMO+", 'Surf');
    for (const char* bad : {"0", "1000", "x"}) {
        Type(kSfadKindOffsetField, bad);
        OVClearAlerts();
        SendCommandToWindow(SurfaceAddDialogWindow(), 'ok  ');
        ASSERT_NE(SurfaceAddDialogWindow(), nullptr) << bad;
        ASSERT_EQ(OVShownAlerts().size(), 1u) << bad;
        EXPECT_EQ(OVShownAlerts()[0].message, "You may only enter values in the range |1-999|.");
    }
    // The arrows step the offset.
    SetControl32BitValue(Control(kSfadKindOffsetArrows), 2);
    SendCommandToWindow(SurfaceAddDialogWindow(), 'KOfA');
    EXPECT_EQ(SurfaceRequestKeywords(SurfaceAddDialogChoice()),
              "TYPE=LUMO+2~ISOVAL=adjustable~PREFISO=0.032~DMODE=3~REZ=Medium~DISP=0~SWAP=0~");
    SendCommandToWindow(SurfaceAddDialogWindow(), 'not!');
}

TEST_F(SurfaceWindows, EngineSurfacesShownListedSavedAndReadBack) {
    // A molecule directory: the engine computes in it.
    Add("HOMO");
    _IsoEntity* homo = entityOfType(scene.molecule, "HOMO");
    ASSERT_NE(homo, nullptr);
    EXPECT_EQ(homo->disp, 1);
    ASSERT_NE(meshOf(homo), nullptr);
    EXPECT_GT(meshOf(homo)->vertexCounts[0], 100);
    EXPECT_GT(meshOf(homo)->vertexCounts[1], 100) << "both phases";
    EXPECT_TRUE(fs::exists(folder + "/gr_request.1"));

    // A single-file document: the engine computes in a private folder.
    const std::string first = folder + "/water.omol";
    SaveAsSingleFile(first);
    _Molecule* m = OpenAsMain(first);
    ASSERT_NE(m, nullptr);
    ShowSurfacePalette();
    ASSERT_NE(IsSurfacePaletteVisible(), nullptr);
    const int before = entityCount(m);
    Add("LUMO");
    // The density with the potential mapped on it, at a fixed isovalue.
    Add("density", "potential", true);
    _IsoEntity* lumo = entityOfType(m, "LUMO");
    _IsoEntity* density = entityOfType(m, "density");
    ASSERT_TRUE(lumo && density);
    EXPECT_EQ(lumo->disp, 1);
    EXPECT_GT(meshOf(lumo)->vertexCounts[0], 100);
    EXPECT_EQ(density->kind, kIsoEntityFixed);
    EXPECT_EQ(density->disp, 1);
    ASSERT_NE(meshOf(density), nullptr);
    EXPECT_GT(meshOf(density)->vertexCounts[0], 100);
    EXPECT_NE(meshOf(density)->properties, nullptr);
    EXPECT_EQ(density->pdisp, 1) << "shown with its property map";
    EXPECT_EQ(keyValue(density, "PDISP="), "1");
    EXPECT_NE(meshOf(density)->colors, nullptr);
    ASSERT_NE(m->surfaces->workFolder, nullptr);
    EXPECT_EQ(std::string(m->surfaces->workFolder).rfind(folder, 0), std::string::npos) << "not beside the document";
    // The same request again adds nothing.
    Add("LUMO");
    EXPECT_EQ(entityCount(m), before + 2);

    // The palette lists the molecule's entities, completed.
    ControlRef table = SurfPaletteTable();
    std::vector<DataBrowserItemID> items;
    GetDataBrowserItems(table, kDataBrowserNoItem, false, kDataBrowserItemAnyState, &items);
    EXPECT_EQ(int(items.size()), entityCount(m));
    for (DataBrowserItemID item : items) {
        std::string text;
        ASSERT_TRUE(OVDataBrowserCellText(table, item, kSurfColumnStatus, &text));
        EXPECT_EQ(text, "completed");
    }

    // Hidden and shown again from the palette: shown, it becomes the
    // view's pick and its row the palette's selection.
    SurfPaletteToggleEntity(m, lumo);
    EXPECT_EQ(lumo->disp, 0);
    EXPECT_EQ(meshOf(lumo)->vertexCounts[0], 0) << "hidden data are given back";
    SurfPaletteToggleEntity(m, lumo);
    EXPECT_EQ(lumo->disp, 1);
    EXPECT_GT(meshOf(lumo)->vertexCounts[0], 100);
    EXPECT_EQ(GetPickedIsoEntity(m->view->pickKind, m->view->pickedObject), lumo);
    OVModelChanged(m, kModelChangedSurfaces);
    std::vector<DataBrowserItemID> selected;
    GetDataBrowserItems(table, kDataBrowserNoItem, false, kDataBrowserItemIsSelected, &selected);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(reinterpret_cast<SurfPaletteRow*>(selected[0])->entity, lumo);

    // Mesh style and a new isovalue for the LUMO; the density transparent.
    ChangeSurfStyle(2, m, lumo);
    SurfSetIsovalue(m, lumo, 0.05f);
    SurfSetDisplayMode(m, density, 4);
    const int lumoVertices = meshOf(lumo)->vertexCounts[0];
    EXPECT_GT(lumoVertices, 50);

    // Saved and read back: the same surfaces in the same styles.
    const std::string second = folder + "/water2.omol";
    FILE* previous = std::fopen(first.c_str(), "r");
    ASSERT_EQ(SaveOmolToPath(m, previous, second.c_str()), 0);
    std::fclose(previous);
    _Molecule* back = OpenAsMain(second);
    ASSERT_NE(back, nullptr);
    _IsoEntity* lumoBack = entityOfType(back, "LUMO");
    _IsoEntity* densityBack = entityOfType(back, "density");
    ASSERT_TRUE(lumoBack && densityBack);
    EXPECT_EQ(lumoBack->dmode, 2);
    EXPECT_EQ(densityBack->dmode, kSurfaceTransparent);
    EXPECT_NEAR(std::atof(keyValue(lumoBack, "PREFISO=").c_str()), 0.05, 1e-6);
    EXPECT_EQ(lumoBack->disp, 1);
    ASSERT_NE(meshOf(lumoBack), nullptr);
    EXPECT_EQ(meshOf(lumoBack)->vertexCounts[0], lumoVertices) << "the same mesh, remade from the stored grid";
    EXPECT_GT(meshOf(densityBack)->vertexCounts[0], 100);
}

TEST_F(SurfaceWindows, RefusedRequestLeavesTheOtherSurfaces) {
    _Molecule* m = scene.molecule;
    Add("HOMO");
    _IsoEntity* homo = entityOfType(m, "HOMO");
    ASSERT_TRUE(homo && homo->disp == 1);
    const int vertices = meshOf(homo)->vertexCounts[0];
    // Without its result the engine refuses the next request.
    fs::remove(folder + "/archive");
    Add("LUMO");
    _IsoEntity* lumo = entityOfType(m, "LUMO");
    ASSERT_NE(lumo, nullptr);
    EXPECT_LT(lumo->disp, 0);
    EXPECT_EQ(homo->disp, 1);
    EXPECT_EQ(meshOf(homo)->vertexCounts[0], vertices);
    std::ifstream output(folder + "/output");
    std::string all((std::istreambuf_iterator<char>(output)), {});
    EXPECT_NE(all.find("Unable to load structural information"), std::string::npos) << all;
}

TEST_F(SurfaceWindows, AnEndedRetrievalRunDoesNotHoldRequestsBack) {
    _Molecule* m = scene.molecule;
    m->jobPid = -99999;  // the negated pid a retrieved molecule's ended graphics run leaves
    Add("HOMO");
    _IsoEntity* homo = entityOfType(m, "HOMO");
    ASSERT_NE(homo, nullptr);
    EXPECT_EQ(homo->disp, 1);
}

TEST_F(SurfaceWindows, RefusedRequestOfASingleFileDocumentSaysWhy) {
    const std::string path = folder + "/water.omol";
    SaveAsSingleFile(path);
    _Molecule* m = OpenAsMain(path);
    ASSERT_NE(m, nullptr);
    Add("HOMO");
    _IsoEntity* homo = entityOfType(m, "HOMO");
    ASSERT_TRUE(homo && homo->disp == 1);
    ASSERT_NE(m->surfaces->workFolder, nullptr);
    // The engine's private folder loses the result: the next request is refused.
    fs::remove(std::string(m->surfaces->workFolder) + "/archive");
    OVClearAlerts();
    OVScriptAlertAnswer(1);
    Add("LUMO");
    _IsoEntity* lumo = entityOfType(m, "LUMO");
    ASSERT_NE(lumo, nullptr);
    EXPECT_LT(lumo->disp, 0);
    EXPECT_EQ(homo->disp, 1);
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_EQ(OVShownAlerts()[0].message, "The surface could not be computed.");
    EXPECT_NE(OVShownAlerts()[0].explanation.find("Unable to load structural information"), std::string::npos)
        << OVShownAlerts()[0].explanation;
    // The engine's words, not its run times after the reason.
    EXPECT_EQ(OVShownAlerts()[0].explanation.find(" Time"), std::string::npos) << OVShownAlerts()[0].explanation;
}

TEST_F(SurfaceWindows, PaletteRowsToggleSortAndDelete) {
    _Molecule* m = scene.molecule;
    // Two pending requests (no engine run): rows that cannot be shown.
    SurfaceRequestChoice a, b;
    a.kind = "HOMO";
    b.kind = "density";
    b.property = "none";
    b.fixedIsovalue = true;
    b.isovalue = 0.1;
    ASSERT_NE(makeSurfaceEntry(m, SurfaceRequestKeywords(a).c_str(), SurfaceRequestInfos(a)), nullptr);
    ASSERT_NE(makeSurfaceEntry(m, SurfaceRequestKeywords(b).c_str(), SurfaceRequestInfos(b)), nullptr);
    ShowSurfacePalette();
    ControlRef table = SurfPaletteTable();
    ASSERT_NE(table, nullptr);
    // Delete is on while a row is chosen, and only then.
    ControlRef deleteButton = GetControlByRefID(IsSurfacePaletteVisible(), 1002);
    ASSERT_NE(deleteButton, nullptr);
    EXPECT_FALSE(IsControlActive(deleteButton)) << "no row chosen";
    std::vector<DataBrowserItemID> items;
    GetDataBrowserItems(table, kDataBrowserNoItem, false, kDataBrowserItemAnyState, &items);
    ASSERT_EQ(items.size(), 2u);
    std::string text;
    ASSERT_TRUE(OVDataBrowserCellText(table, items[0], kSurfColumnStatus, &text));
    EXPECT_EQ(text, "pending");
    // A pending entity cannot be shown: Return beeps and leaves it hidden.
    SetDataBrowserSelectedItems(table, 2, items.data(), kDataBrowserItemsAssign);
    SurfPaletteDBTableToggleSelectedItems(table);
    for (_IsoEntity* e = m->isoEntities; e; e = e->next) EXPECT_EQ(e->disp, -1);
    // Isovalues sort by number.
    EXPECT_TRUE(SurfPaletteIsovalueLess("0.002", "0.032"));
    EXPECT_TRUE(SurfPaletteIsovalueLess("0.032", "0.1"));
    EXPECT_FALSE(SurfPaletteIsovalueLess("0.1", "0.032"));
    EXPECT_TRUE(SurfPaletteIsovalueLess("-20", "0.002"));
    // Delete removes the selected entities.
    SetDataBrowserSelectedItems(table, 1, &items[0], kDataBrowserItemsAssign);
    EXPECT_TRUE(IsControlActive(deleteButton));
    ASSERT_EQ(SendCommandToWindow(IsSurfacePaletteVisible(), 'sDel'), noErr);
    EXPECT_EQ(entityCount(m), 1);
    items.clear();
    GetDataBrowserItems(table, kDataBrowserNoItem, false, kDataBrowserItemAnyState, &items);
    EXPECT_EQ(items.size(), 1u);
    EXPECT_FALSE(IsControlActive(deleteButton)) << "the chosen row is gone";
}

// The palette follows the molecule whose view becomes current (a document
// opened, a member chosen) and the molecule's surfaces changed below the
// windows, without a call into the palette.
TEST_F(SurfaceWindows, PaletteFollowsTheCurrentMoleculeAndItsSurfaces) {
    _Molecule* m = scene.molecule;
    SurfaceRequestChoice homo;
    homo.kind = "HOMO";
    ASSERT_NE(makeSurfaceEntry(m, SurfaceRequestKeywords(homo).c_str(), SurfaceRequestInfos(homo)), nullptr);
    ShowSurfacePalette();
    auto rows = [] {
        std::vector<DataBrowserItemID> items;
        GetDataBrowserItems(SurfPaletteTable(), kDataBrowserNoItem, false, kDataBrowserItemAnyState, &items);
        return int(items.size());
    };
    ASSERT_EQ(rows(), 1);

    // Another document's molecule becomes the view's current one.
    const std::string path = folder + "/water.omol";
    SaveAsSingleFile(path);
    _Molecule* other = OpenAsMain(path);
    ASSERT_NE(other, nullptr);
    setCurrentMoleculeView(scene.view);
    EXPECT_EQ(SurfPaletteMolecule(), other);
    EXPECT_EQ(rows(), entityCount(other));

    // Back to the first: its surface is listed; records dropped below the
    // windows take their rows with them.
    scene.view->molecule = m;
    members[0] = m;
    setCurrentMoleculeView(scene.view);
    EXPECT_EQ(SurfPaletteMolecule(), m);
    ASSERT_EQ(rows(), 1);
    RemoveIsoEntity(m, m->isoEntities);
    InvalidateAllIsoEntities(m);
    EXPECT_EQ(rows(), 0);
}

// An edit and its undo with the HOMO shown: an edit that keeps the result
// (a bond order) leaves the surface shown through both; one that drops it
// (an atom moved) hides the surface, gives its mesh back and leaves it to be
// computed again, and the undo keeps that entity (not a copy) pending. The
// palette's row says so each time.
TEST_F(SurfaceWindows, UndoKeepsTheSurfacesOfAValidResultAndHidesDroppedOnes) {
    _Molecule* m = scene.molecule;
    Add("HOMO");
    _IsoEntity* homo = entityOfType(m, "HOMO");
    ASSERT_TRUE(homo && homo->disp == 1);
    const int vertices = meshOf(homo)->vertexCounts[0];
    ShowSurfacePalette();
    ControlRef table = SurfPaletteTable();
    auto row = [&](std::string* status, ThemeButtonValue* shown) {
        std::vector<DataBrowserItemID> items;
        GetDataBrowserItems(table, kDataBrowserNoItem, false, kDataBrowserItemAnyState, &items);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(reinterpret_cast<SurfPaletteRow*>(items[0])->entity, homo);
        ASSERT_TRUE(OVDataBrowserCellText(table, items[0], kSurfColumnStatus, status));
        ASSERT_TRUE(OVDataBrowserCellButton(table, items[0], kSurfColumnShown, shown));
    };
    struct Case {
        const char* title;
        uint32_t flags;
        bool kept;
    };
    for (const Case& c : {Case{"Undo Bond Type Change", kEditBonds, true}, Case{"Undo Move", kEditStructure, false}}) {
        ASSERT_EQ(saveUndoGeometry(m), 0);
        if (c.flags == kEditBonds) m->main->links[0]->order = 2;
        else m->main->centres[0]->x += 0.3;
        m->editFlags |= c.flags;
        GeometryChange(m, c.title);
        for (const char* step : {"edited", "undone"}) {
            std::string status;
            ThemeButtonValue shown = kThemeButtonMixed;
            row(&status, &shown);
            EXPECT_EQ(entityOfType(m, "HOMO"), homo) << c.title << ", " << step;
            EXPECT_EQ(entityCount(m), 1) << c.title << ", " << step;
            if (c.kept) {
                EXPECT_EQ(homo->disp, 1) << c.title << ", " << step;
                EXPECT_EQ(meshOf(homo)->vertexCounts[0], vertices) << c.title << ", " << step;
                EXPECT_EQ(status, "completed") << c.title << ", " << step;
                EXPECT_EQ(shown, kThemeButtonOn) << c.title << ", " << step;
            } else {
                EXPECT_EQ(homo->disp, -1) << c.title << ", " << step;
                EXPECT_EQ(meshOf(homo)->vertexCounts[0], 0) << c.title << ", " << step << ": the mesh is given back";
                EXPECT_EQ(keyValue(homo, "DISP="), "0") << c.title << ", " << step;
                EXPECT_EQ(status, "pending") << c.title << ", " << step;
                EXPECT_EQ(shown, kThemeButtonOff) << c.title << ", " << step;
                EXPECT_EQ(m->view->pickedObject, nullptr) << c.title << ", " << step;
            }
            if (step[0] == 'e') {
                ASSERT_EQ(DoUndo(), 0);
            }
        }
    }
}

// An exchange file opened as the program opens its arguments: its shown
// surface comes up shown, coloured over the range of its values.
TEST_F(SurfaceWindows, ExchangeFileOpensWithItsSurfacesShown) {
    ASSERT_EQ(InstallDocumentHandlers(), 0);
    const std::string path = std::string(OV_SOURCE_DIR) + "/CLMacGUI/documents/tests/data/exchange/golden.oxf";
    const int before = CountDocuments();
    const char* paths[] = {path.c_str()};
    ASSERT_EQ(OpenDocumentsFromArguments(1, paths), 0);
    _DocInfo* opened = GetIndDocument(before);
    ASSERT_NE(opened, nullptr);
    _MoleculeList* l = ListOfDocument(opened);
    ASSERT_TRUE(l && l->count > 0);
    _IsoEntity* e = l->molecules[0]->isoEntities;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->disp, 1);
    EXPECT_EQ(keyValue(e, "DISP="), "1");
    const sur* s = meshOf(e);
    ASSERT_TRUE(s && s->properties && s->colors);
    const int n = s->vertexCounts[0];
    ASSERT_GT(n, 1);
    const auto [lo, hi] = std::minmax_element(s->properties, s->properties + n);
    ASSERT_LT(*lo, *hi);
    EXPECT_FLOAT_EQ(s->propMin, *lo);
    EXPECT_FLOAT_EQ(s->propMax, *hi);
    EXPECT_EQ(s->colors[lo - s->properties], 0);
    EXPECT_EQ(s->colors[hi - s->properties], 255);
    DisposeDocument(&opened);
    EXPECT_EQ(CountDocuments(), before);
}

TEST(SurfacePaneText, NamesAndPropertyTitles) {
    struct Case {
        const char* keywords;
        const char* info;
        const char* label;
        const char* title;
    } cases[] = {
        {"TYPE=HOMO~ISOVAL=adjustable~PREFISO=0.032~DISP=0~", "volume=HOMO", "Adjustable HOMO", " Property"},
        {"TYPE=density~PROP=potential~ISOVAL=0.002~DISP=0~", "surface=density property=potential value=0.002",
         "Fixed (0.002) density [with potential map]", " Property: potential"},
        {"TYPE=vdw~PROP=elpot_elcharge~DISP=0~", "surface=vdw property=elpot_elcharge",
         "Fixed van der Waals [with potential map]", " Property: potential"},
        {"TYPE=density~PROP=HOMO~ISOVAL=adjustable~DISP=0~", "volume=density", "Adjustable density [with |HOMO| map]",
         " Property: |HOMO|"},
        {"TYPE=density~PROP=none~ISOVAL=0.002~DISP=0~", "surface=density property=none value=0.002",
         "Fixed (0.002) density", " Property"},
        {"TYPE=slice~PROP=potential~DISP=0~", "slice=potential", "slice : potential", " Property: potential"},
    };
    MolEntityPools* pools = initMolEntityPools();
    _Molecule* m = nullptr;
    ASSERT_EQ(addMolecule(&m, pools), 0);
    ASSERT_EQ(initMolecule(m, 1), 0);
    for (const Case& c : cases) {
        const char* infos[] = {c.info};
        _IsoEntity* e = AddIsoEntity(m, c.keywords, infos, 1);
        ASSERT_NE(e, nullptr);
        e->pdisp = std::string(c.keywords).find("PROP=") != std::string::npos ? 0 : -1;
        EXPECT_EQ(SurfPaneLabelText(e), c.label) << c.keywords;
        EXPECT_EQ(SurfPanePropTitle(e), c.title) << c.keywords;
    }
    freeMolecule(m, pools);
    freeMolEntityPools(pools);
}

// A key pressed while the field's window has the user focus: the raw key
// goes to the focused field first, as the keyboard gives it.
void PressKeyIn(ControlRef field, UInt16 keyCode, UInt16 character) {
    WindowRef window = GetControlOwner(field);
    SetUserFocusWindow(window);
    SetKeyboardFocus(window, field, kControlEditTextPart);
    OVPressKey(keyCode, character, 0);
}

// Choosing a row of the Surfaces list shows that surface in Surface
// Properties (it stayed on the surface picked before).
TEST_F(SurfaceWindows, ChoosingARowShowsItsSurfaceInTheProperties) {
    _Molecule* m = scene.molecule;
    Add("HOMO");
    Add("LUMO");
    ASSERT_TRUE(entityOfType(m, "HOMO") && entityOfType(m, "LUMO"));
    ASSERT_EQ(ShowPropPalette(), noErr);
    WindowRef window = GetPropPaletteWindow();
    ASSERT_NE(window, nullptr);
    ShowSurfacePalette();
    ControlRef table = SurfPaletteTable();
    ASSERT_NE(table, nullptr);
    std::vector<DataBrowserItemID> items;
    GetDataBrowserItems(table, kDataBrowserNoItem, false, kDataBrowserItemAnyState, &items);
    ASSERT_EQ(items.size(), 2u);
    auto name = [&] {
        CFStringRef text = nullptr;
        GetControlData(GetControlByRefID(window, kSurfPaneNameField), 0, kControlEditTextCFStringTag, sizeof text,
                       &text, nullptr);
        char buffer[256] = "";
        if (text) {
            CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
            CFRelease(text);
        }
        return std::string(buffer);
    };
    for (int round = 0; round < 2; ++round)
        for (DataBrowserItemID item : items) {
            std::string type;
            ASSERT_TRUE(OVDataBrowserCellText(table, item, kSurfColumnType, &type));
            SetDataBrowserSelectedItems(table, 1, &item, kDataBrowserItemsAssign);
            EXPECT_EQ(GetPickedIsoEntity(scene.view->pickKind, scene.view->pickedObject), entityOfType(m, type.c_str()))
                << type;
            EXPECT_EQ(CurrentPropPaneID(), kSurfPane) << type;
            EXPECT_EQ(name(), "Adjustable " + type);
        }
}

TEST_F(SurfaceWindows, PaneShowsAndChangesThePickedSurface) {
    _Molecule* m = scene.molecule;
    Add("HOMO");
    _IsoEntity* homo = entityOfType(m, "HOMO");
    ASSERT_TRUE(homo && homo->disp == 1);
    // The properties palette hosts the pane: it shows with a surface pick.
    ASSERT_EQ(ShowPropPalette(), noErr);
    WindowRef window = GetPropPaletteWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsControlVisible(SurfPaneView()));
    auto text = [&](SInt32 id) {
        CFStringRef s = nullptr;
        GetControlData(GetControlByRefID(window, id), 0, kControlEditTextCFStringTag, sizeof s, &s, nullptr);
        char buffer[256] = "";
        if (s) {
            CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8);
            CFRelease(s);
        }
        return std::string(buffer);
    };
    // Nothing picked: the pane is cleared.
    SurfPaneFill(m);
    EXPECT_EQ(text(kSurfPaneArea), " ");
    // The HOMO's mesh picked: the palette switches to the surface pane.
    const element picked{kElemSurfacePlus, reinterpret_cast<uintptr_t>(meshOf(homo)), 0, nullptr};
    setMVPick(scene.view, &picked);
    EXPECT_EQ(GetPickedIsoEntity(scene.view->pickKind, scene.view->pickedObject), homo);
    HandleSwapPropPaneEvent(m, kElemSurfacePlus);
    EXPECT_EQ(CurrentPropPaneID(), kSurfPane);
    EXPECT_TRUE(IsControlVisible(SurfPaneView()));
    EXPECT_EQ(text(kSurfPaneNameField), "Adjustable HOMO");
    EXPECT_EQ(text(kPropLabelDisplay), "Adjustable HOMO") << "the name is shown read-only";
    double area = 0, volume = 0;
    calcSurfaceAreaVolume(meshOf(homo), &area, &volume);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.2f", area);
    EXPECT_EQ(text(kSurfPaneArea), expected);
    std::snprintf(expected, sizeof expected, "%.2f", volume);
    EXPECT_EQ(text(kSurfPaneVolume), expected);
    EXPECT_GT(area, 1.0);
    EXPECT_TRUE(IsControlVisible(GetControlByRefID(window, kSurfPaneIsoField)));
    EXPECT_EQ(text(kSurfPaneIsoField), " 0.032");
    EXPECT_EQ(GetControl32BitValue(GetControlByRefID(window, kSurfPaneStylePopup)), 3);
    EXPECT_TRUE(IsControlEnabled(GetControlByRefID(window, kSurfPaneSwap))) << "two phases";
    EXPECT_FALSE(IsControlEnabled(GetControlByRefID(window, kSurfPanePropertyBox))) << "no property";
    // The style popup: mesh, kept in the keyword string.
    SetControl32BitValue(GetControlByRefID(window, kSurfPaneStylePopup), 2);
    EXPECT_EQ(SendCommandToWindow(window, 'SfSt'), noErr);
    EXPECT_EQ(homo->dmode, 2);
    EXPECT_EQ(keyValue(homo, "DMODE="), "2");
    // The isovalue box: Return, or the focus leaving the box (Tab, a click
    // elsewhere), remakes the mesh at the typed isovalue and the box shows
    // the value in force.
    ControlRef iso = GetControlByRefID(window, kSurfPaneIsoField);
    struct Leave {
        const char* typed;
        bool pressReturn;  // else the focus leaves
        double inForce;
        const char* shown;
    } leaves[] = {{"0.08", true, 0.08, " 0.080"}, {"0.05", false, 0.05, " 0.050"}, {"-0.04", true, 0.04, " 0.040"}};
    for (const Leave& l : leaves) {
        const int before = meshOf(homo)->vertexCounts[0];
        SetKeyboardFocus(window, iso, kControlEditTextPart);
        CFStringRef value = CFStringCreateWithCString(nullptr, l.typed, kCFStringEncodingUTF8);
        SetControlData(iso, 0, kControlEditTextCFStringTag, sizeof value, &value);
        CFRelease(value);
        if (l.pressReturn) PressKeyIn(iso, 36, 13);
        else ClearKeyboardFocus(window);
        EXPECT_NEAR(meshOf(homo)->isovalue, l.inForce, 1e-6) << l.typed;
        EXPECT_NEAR(std::atof(keyValue(homo, "PREFISO=").c_str()), l.inForce, 1e-6) << l.typed;
        EXPECT_NE(meshOf(homo)->vertexCounts[0], before) << l.typed;
        EXPECT_EQ(text(kSurfPaneIsoField), l.shown) << l.typed;
    }
    // The area shown is the new mesh's.
    calcSurfaceAreaVolume(meshOf(homo), &area, &volume);
    std::snprintf(expected, sizeof expected, "%.2f", area);
    EXPECT_EQ(text(kSurfPaneArea), expected);
    // Swap phases: the keyword string records it.
    EXPECT_EQ(SendCommandToWindow(window, 'SwPh'), noErr);
    EXPECT_EQ(keyValue(homo, "SWAP="), "1");
    // The evaluation point's value, when one is held.
    SurfaceEvalPoint()->owner = homo;
    SurfaceEvalPoint()->value = 0.12345;
    SurfPaneShowEvaluateValue();
    EXPECT_EQ(text(kSurfPaneValue), "0.1235");
    ClearEvaluatePoint();
    SurfPaneShowEvaluateValue();
    EXPECT_EQ(text(kSurfPaneValue), " ");
    // Another pick leaves the surface pane.
    setMVPick(scene.view, nullptr);
    HandleSwapPropPaneEvent(m, 0);
    EXPECT_EQ(CurrentPropPaneID(), kMolPane);
    EXPECT_FALSE(IsControlVisible(SurfPaneView()));
    SwapPropPane(nullptr, 0);
}

// A hidden surface's properties give its area and volume, the same as when
// it is shown (they read 0.00: the hidden mesh had been given back).
TEST_F(SurfaceWindows, AHiddenSurfaceKeepsItsAreaAndVolumeInTheProperties) {
    _Molecule* m = scene.molecule;
    ASSERT_EQ(ShowPropPalette(), noErr);
    WindowRef window = GetPropPaletteWindow();
    ASSERT_NE(window, nullptr);
    auto text = [&](SInt32 id) {
        CFStringRef s = nullptr;
        GetControlData(GetControlByRefID(window, id), 0, kControlEditTextCFStringTag, sizeof s, &s, nullptr);
        char buffer[256] = "";
        if (s) {
            CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8);
            CFRelease(s);
        }
        return std::string(buffer);
    };
    const struct {
        const char* kind;
        bool fixed;  // a surface at a fixed isovalue, else one made here from its grid
    } cases[] = {{"HOMO", false}, {"density", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        Add(c.kind, nullptr, c.fixed);
        _IsoEntity* e = entityOfType(m, c.kind);
        ASSERT_TRUE(e && e->disp == 1);
        double area = 0, volume = 0;
        calcSurfaceAreaVolume(meshOf(e), &area, &volume);
        ASSERT_GT(area, 1.0);
        char shownArea[64], shownVolume[64];
        std::snprintf(shownArea, sizeof shownArea, "%.2f", area);
        std::snprintf(shownVolume, sizeof shownVolume, "%.2f", volume);

        SurfPaletteToggleEntity(m, e);
        ASSERT_EQ(e->disp, 0) << "hidden";
        ASSERT_EQ(meshOf(e)->vertexCounts[0], 0) << "its mesh given back";
        const element picked{kElemSurface, reinterpret_cast<uintptr_t>(meshOf(e)), 0, nullptr};
        setMVPick(scene.view, &picked);
        HandleSwapPropPaneEvent(m, kElemSurface);
        ASSERT_EQ(CurrentPropPaneID(), kSurfPane);
        EXPECT_EQ(text(kSurfPaneArea), shownArea);
        EXPECT_EQ(text(kSurfPaneVolume), shownVolume);
        EXPECT_EQ(e->disp, 0) << "still hidden";
        EXPECT_EQ(meshOf(e)->vertexCounts[0], 0) << "the mesh read for the measure is given back";
        setMVPick(scene.view, nullptr);
        HandleSwapPropPaneEvent(m, 0);
    }
    SwapPropPane(nullptr, 0);
}

TEST(SurfaceEvaluation, RayMeetsTriangle) {
    const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
    const float near[3] = {0.25f, 0.25f, 5}, far[3] = {0.25f, 0.25f, -5};
    const float values[3] = {1, 2, 3};
    float value = 0, point[3], marker[3];
    ASSERT_TRUE(SurfTriangleEvaluate(near, far, a, b, c, values, &value, point, marker));
    EXPECT_NEAR(point[2], 0, 1e-6);
    EXPECT_NEAR(point[0], 0.25, 1e-6);
    EXPECT_NEAR(marker[2], 1, 1e-6) << "one unit towards the eye";
    EXPECT_NEAR(value, 1 + 0.25 * 1 + 0.25 * 2, 1e-5);
    ASSERT_TRUE(SurfTriangleEvaluate(near, far, a, b, c, nullptr, &value, point, marker));
    EXPECT_TRUE(std::isnan(value));
    const float side0[3] = {0, 0, 1}, side1[3] = {1, 0, 1};
    EXPECT_FALSE(SurfTriangleEvaluate(side0, side1, a, b, c, values, &value, point, marker)) << "parallel";
}

}  // namespace
