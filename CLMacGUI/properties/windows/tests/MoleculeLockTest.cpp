// The lock of a molecule's file from the molecule pane ('Rdwr', the lock
// box): documents opened from real files (a list package, a molecule file
// on its own), the box clicked as a person clicks it, and the files' modes
// and the documents' states read back; the refusals, and a document whose
// job runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/ListPackage.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/properties/windows/PropertiesPalette.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/shell/tests/support/SendCommand.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/cf/CFBundle.h"

namespace fs = std::filesystem;

namespace {

constexpr SInt32 kLockBox = 528;

std::string PathOf(const FSRef* ref) {
    char path[4096] = "";
    if (ref) FSRefMakePath(ref, reinterpret_cast<UInt8*>(path), sizeof path);
    return path;
}

// Whether anyone may write the file (its mode has a write bit).
bool Writable(const std::string& path) {
    struct stat st = {};
    return stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) != 0;
}

struct MoleculeLockTest : ::testing::Test {
    ViewScene scene;
    std::string folder;
    _DocInfo* listDoc = nullptr;
    _MoleculeList* list = nullptr;

    void SetUp() override {
        OVSetMainBundlePath(OV_BUNDLE_DIR);
        ASSERT_EQ(scene.open(200, 150), 0);
        scene.glx->isMain = 1;
        char pattern[] = "/tmp/ov_molecule_lock.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        OVClearAlerts();
    }
    void TearDown() override {
        if (GetPropPaletteWindow()) SwapPropPane(nullptr, 0);
        if (listDoc) DisposeDocument(&listDoc);
        scene.glx->current = scene.view;
        scene.glx->isMain = 0;
        scene.close();
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
        fs::remove_all(folder);
        OVClearAlerts();
    }

    // Molecules of two atoms under these names, in a new list of the view.
    _MoleculeList* newList(_DocInfo** doc, const std::vector<const char*>& names) {
        EXPECT_EQ(NewDocument(doc, 'Olst', nullptr), noErr);
        _MoleculeList* made = nullptr;
        EXPECT_EQ(addMoleculeList(&made, *doc, scene.pools), 0);
        for (const char* name : names) {
            _Molecule* m = NewListMolecule(made, scene.pools, nullptr);
            EXPECT_NE(m, nullptr);
            EXPECT_EQ(MoleculeSetName(m, made, name), 0);
            insertAtom(m, nullptr, 6, kGeometryTetrahedral, 0, 0, 0, 0);
            insertAtom(m, nullptr, 8, kGeometryTetrahedral, 0, 1.2, 0, 0);
        }
        return made;
    }
    // Opens the file as the program opens a document it is given; the
    // palette shows its first molecule.
    void open(const std::string& path) {
        FSRef ref;
        ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr);
        ASSERT_EQ(OpenDocument(&listDoc, &ref), noErr);
        list = ListOfDocument(listDoc);
        ASSERT_NE(list, nullptr);
        ASSERT_GT(list->count, 0);
        ASSERT_EQ(ShowPropPalette(), noErr);
        show(0);
    }
    // A package of these members, saved and opened.
    void openPackage(const std::vector<const char*>& names) {
        _DocInfo* made = nullptr;
        _MoleculeList* l = newList(&made, names);
        const std::string package = folder + "/pair.olst";
        ASSERT_EQ(SaveListPackage(l, package.c_str(), false), 0);
        DisposeDocument(&made);
        open(package);
    }
    // The member shown in the view and in the palette.
    void show(int i) {
        _Molecule* m = list->molecules[i];
        m->view->glx = scene.glx;
        scene.glx->current = m->view;
        HandleSwapPropPaneEvent(m, 0);
        ASSERT_EQ(CurrentPropPaneID(), kMolPane);
    }
    _Molecule* member(int i) const { return list->molecules[i]; }
    std::string fileOf(int i) const { return PathOf(member(i)->doc->file); }
    static ControlRef box() { return GetControlByRefID(GetPropPaletteWindow(), kLockBox); }
    static std::string boxTitle() {
        CFStringRef title = nullptr;
        CopyControlTitleAsCFString(box(), &title);
        char text[64] = "";
        if (title) {
            CFStringGetCString(title, text, sizeof text, kCFStringEncodingUTF8);
            CFRelease(title);
        }
        return text;
    }
    // A click on the lock box, as a person would give it were it shown.
    static void clickBox() {
        ShowControl(box());
        Rect r;
        GetControlBounds(box(), &r);
        OVClickWindow(GetPropPaletteWindow(), Point{SInt16((r.top + r.bottom) / 2), SInt16(r.left + 8)}, 0,
                      kEventMouseButtonPrimary, 1);
        HideControl(box());
    }
    static std::string windowTitle(const _Molecule* m) {
        char text[512] = "";
        if (m->windowTitle) CFStringGetCString(m->windowTitle, text, sizeof text, kCFStringEncodingUTF8);
        return text;
    }
    static std::string lastAlert() { return OVShownAlerts().empty() ? "" : OVShownAlerts().back().message; }
};

// Locking each member of a package locks its file; the list's own file is
// locked once every member is, and is unlocked with the first member
// unlocked. The box, the name field and the window title follow each
// step. A 'Rdwr' that no box sends unlocks.
TEST_F(MoleculeLockTest, EachMemberLocksItsFileAndTheListFollowsItsMembers) {
    ASSERT_NO_FATAL_FAILURE(openPackage({"Acetone", "Benzene"}));
    const std::string listFile = PathOf(listDoc->file);
    ASSERT_TRUE(Writable(fileOf(0)) && Writable(fileOf(1)) && Writable(listFile));
    EXPECT_EQ(boxTitle(), "Read-Only");
    EXPECT_EQ(GetControl32BitValue(box()), 0);
    EXPECT_TRUE(IsControlEnabled(box())) << "the user owns the file";
    EXPECT_FALSE(IsControlVisible(box())) << "the box is not offered";

    struct Step {
        const char* what;
        int shown;
        bool viaBox;  // the box clicked; else 'Rdwr' sent by no control
        bool memberWritable[2];
        bool listWritable;
    } steps[] = {
        {"lock the first", 0, true, {false, true}, true},
        {"lock the second", 1, true, {false, false}, false},
        {"unlock the first by a command of no box", 0, false, {true, false}, true},
        {"unlock the second", 1, true, {true, true}, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        show(s.shown);
        if (s.viaBox) clickBox();
        else ASSERT_EQ(SendCommandToWindow(GetPropPaletteWindow(), 'Rdwr'), noErr);
        EXPECT_EQ(lastAlert(), "");
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(Writable(fileOf(i)), s.memberWritable[i]) << i;
            EXPECT_EQ(member(i)->doc->readOnly, s.memberWritable[i] ? 0u : kDocReadOnly) << i;
        }
        EXPECT_EQ(Writable(listFile), s.listWritable);
        EXPECT_EQ(listDoc->readOnly, s.listWritable ? 0u : kDocReadOnly);
        const bool locked = !s.memberWritable[s.shown];
        EXPECT_EQ(GetControl32BitValue(box()), locked ? 1 : 0);
        EXPECT_EQ(boxTitle(), "Read-Only");
        EXPECT_TRUE(IsControlEnabled(box()));
        EXPECT_EQ(IsControlVisible(GetControlByRefID(GetPropPaletteWindow(), kPropLabelField)), !locked)
            << "the name is edited only in a writable document";
        EXPECT_EQ(windowTitle(member(s.shown)).find("[Read-only]") != std::string::npos, locked)
            << windowTitle(member(s.shown));
    }
}

// A lock is of a file: where the list keeps its data in the molecule's
// file (a molecule file opened on its own) or several members share one
// (an exchange file), every document of the file is locked and unlocked
// with it. A tool that changes the molecule gives way to View.
TEST_F(MoleculeLockTest, EveryDocumentKeptInTheFileFollowsIt) {
    _DocInfo* made = nullptr;
    _MoleculeList* l = newList(&made, {"Water"});
    ASSERT_EQ(SaveOmolToPath(l->molecules[0], nullptr, (folder + "/Water.omol").c_str()), 0);
    DisposeDocument(&made);
    fs::copy_file(std::string(OV_SOURCE_DIR) + "/CLMacGUI/documents/tests/data/exchange/golden.oxf",
                  folder + "/golden.oxf");
    for (const char* name : {"Water.omol", "golden.oxf"}) {
        SCOPED_TRACE(name);
        const std::string path = folder + "/" + name;
        ASSERT_NO_FATAL_FAILURE(open(path));
        ASSERT_EQ(fileOf(0), PathOf(listDoc->file));
        ASSERT_EQ(fileOf(list->count - 1), path);
        switchMainMode('Dele');
        ASSERT_TRUE(ModeCanInvalidateArchive());
        for (const bool locking : {true, false}) {
            clickBox();
            EXPECT_EQ(lastAlert(), "");
            EXPECT_EQ(Writable(path), !locking);
            for (int32_t i = 0; i < list->count; ++i)
                EXPECT_EQ(member(i)->doc->readOnly, locking ? kDocReadOnly : 0u) << "member " << i;
            EXPECT_EQ(listDoc->readOnly, locking ? kDocReadOnly : 0u);
            EXPECT_EQ(GetCurrentMode(), OSType('View'));
        }
        SwapPropPane(nullptr, 0);
        scene.glx->current = scene.view;
        DisposeDocument(&listDoc);
    }
}

// What is refused says why and changes nothing: a molecule edited since it
// was saved, a file that is gone, a file held by another program; and a
// document whose job runs is "Run-Locked", its box off limits and its file
// left alone.
TEST_F(MoleculeLockTest, RefusalsChangeNothingAndARunningJobKeepsItsDocument) {
    ASSERT_NO_FATAL_FAILURE(openPackage({"Acetone", "Benzene"}));
    const std::string first = fileOf(0);

    member(0)->editFlags |= kEditStructure;
    clickBox();
    EXPECT_EQ(lastAlert(), "\"Acetone\" has been modified since it was last saved, and can't be locked.");
    EXPECT_EQ(OVShownAlerts().back().explanation, "You must save this molecule before locking it.");
    EXPECT_TRUE(Writable(first));
    EXPECT_EQ(member(0)->doc->readOnly, 0u);
    EXPECT_EQ(GetControl32BitValue(box()), 0) << "the box shows the state again";
    member(0)->editFlags = 0;

    OVClearAlerts();
    const std::string aside = folder + "/aside";
    fs::rename(first, aside);
    clickBox();
    EXPECT_EQ(lastAlert(), "This file can't be locked.");
    EXPECT_EQ(member(0)->doc->readOnly, 0u);
    EXPECT_FALSE(IsControlEnabled(box())) << "no file whose mode the user may change";
    fs::rename(aside, first);
    updatePropPalette();
    ASSERT_TRUE(IsControlEnabled(box()));

    OVClearAlerts();
    clickBox();
    ASSERT_EQ(lastAlert(), "");
    ASSERT_EQ(member(0)->doc->readOnly, kDocReadOnly);
    const int held = ::open(first.c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0) << "another program holds the file";
    clickBox();
    EXPECT_EQ(lastAlert(), "This file can't be unlocked.");
    EXPECT_EQ(member(0)->doc->readOnly, kDocReadOnly);
    EXPECT_EQ(GetControl32BitValue(box()), 1);
    close(held);

    OVClearAlerts();
    show(1);
    member(1)->doc->readOnly = kDocReadOnlyInUse;
    updatePropPalette();
    EXPECT_EQ(boxTitle(), "Run-Locked");
    EXPECT_EQ(GetControl32BitValue(box()), 1);
    EXPECT_FALSE(IsControlEnabled(box()));
    for (const bool fromBox : {false, true}) {
        if (fromBox) {
            ShowControl(box());
            EnableControl(box());
            SetControl32BitValue(box(), 1);
            clickBox();  // a click that would unlock
        } else {
            ASSERT_EQ(SendCommandToWindow(GetPropPaletteWindow(), 'Rdwr'), noErr);
        }
        EXPECT_TRUE(Writable(fileOf(1))) << fromBox;
        EXPECT_EQ(member(1)->doc->readOnly, kDocReadOnlyInUse) << fromBox;
        EXPECT_EQ(lastAlert(), "") << fromBox;
    }
    member(1)->doc->readOnly = 0;
}

}  // namespace
