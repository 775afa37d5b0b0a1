// The export command through the scripted put-file dialog: names, titles,
// option popups and their preference, the structure kinds, SMILES text,
// the tar archive, refusals, Cancel, and a failed write keeping the old file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/SafeWrite.h"
#include "CLMacGUI/shell/ExportFile.h"
#include "CLMacGUI/formats/tests/ForeignFixture.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/shell/ProgressWindow.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/carbon/dialogs/Navigation.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/cf/CFBundle.h"

namespace {

namespace fs = std::filesystem;

// The string is built from the byte range, not from a C string, so binary files keep their zero
// bytes and their full length.
std::string Text(const std::string& path) {
    auto bytes = ReadAll(path);
    return std::string(bytes.begin(), bytes.end());
}

// The member names of a gzip-compressed tar archive.
std::vector<std::string> TarNames(const std::string& path) {
    std::vector<std::string> names;
    gzFile in = gzopen(path.c_str(), "rb");
    // An archive that cannot be opened gives an empty list, which the caller asserts against.
    if (!in) return names;
    std::string all;
    char block[4096];
    int n;
    while ((n = gzread(in, block, sizeof block)) > 0) all.append(block, size_t(n));
    gzclose(in);
    // Walks the unpacked archive from header to header; the condition guarantees a full 512-byte
    // header to read at each stop.
    for (size_t at = 0; at + 512 <= all.size();) {
        // The name field is 100 bytes and has no terminator when it is full, so the length is
        // capped there.
        std::string name(all.c_str() + at, strnlen(all.c_str() + at, 100));
        // The archive ends in blocks of zeros, so an empty name means there are no more members.
        if (name.empty()) break;
        names.push_back(name);
        // The size is written as octal text in 12 bytes at offset 124. The copy gives strtoul a
        // terminated string even when the field is full.
        size_t size = strtoul(std::string(all.c_str() + at + 124, 12).c_str(), nullptr, 8);
        // Contents are padded to whole 512-byte blocks. A file of 1 byte moves on by 512 + 512 =
        // 1024, and a folder of size 0 by its header alone.
        at += 512 + (size + 511) / 512 * 512;
    }
    return names;
}

// Starts each export test with a list called "batch" that holds one molecule, no stored
// preferences and no dialogs or alerts on record. The export runs the dialog itself, so a test
// queues its reply through answer before it calls ExportFile.
class ExportFileTest : public ForeignFixture {
  protected:
    void SetUp() override {
        // The base class goes first, since the list, the document and the folder used below come
        // from it.
        ForeignFixture::SetUp();
        PrefsForgetAll();
        OVClearNavDialogs();
        OVClearAlerts();
        list->document = doc;
        MoleculeListCopyName(list, "batch");
        // An atom is its atomic number and position, a bond the indexes of two atoms and its
        // order: here a carbon and an oxygen 1.2 apart with a double bond. The molecule goes by
        // the name "file" in the expected texts.
        build({{6, 0, 0, 0}, {8, 1.2, 0, 0}}, {{0, 1, 2}});
        list->current = 0;
    }
    void TearDown() override {
        // The modifier keys are shared by the whole program; an option key left down would turn a
        // later test's XYZ export into the list form.
        OVSetKeyModifiers(0);
        ForeignFixture::TearDown();
    }
    // Queues one reply to the put-file dialog. A popup of -1 makes no choice, so the dialog keeps
    // the item it started with.
    void answer(const std::string& name, int popup = -1, NavUserAction action = kNavUserActionSaveAs) {
        OVNavAnswer a;
        a.folder = folder.path;
        a.saveName = name;
        a.popupItem = popup;
        a.action = action;
        OVScriptNavAnswer(a);
    }
};

TEST_F(ExportFileTest, DefaultNamesAndTitles) {
    // The table pins down how the suggested name is chosen. M or m with a number is a default name
    // and gives way to the compound name when there is one, so M12 with benzene becomes
    // benzene.pdb. M12a and M0 do not count as default names and stay. The kinds that export the
    // whole list ('xyzj', 'OLST' and 'tgz ') use the list's name instead.
    struct Case {
        OSType kind;
        const char* name;
        const char* compound;
        const char* file;
        const char* title;
    } cases[] = {
        {'pdb ', "M12", "benzene", "benzene.pdb", "Export as PDB"},
        {'pdb ', "M12a", "benzene", "M12a.pdb", "Export as PDB"},
        {'pdb ', "M0", "benzene", "M0.pdb", "Export as PDB"},
        {'sdf ', "M12", "", "M12.sdf", "Export as ISIS/Draw SD"},
        {'JPEG', "m7", "ethanol", "ethanol.JPG", "Export as JPEG"},
        {'xyzj', "M1", "", "batch.xyz", "Export as JMol XYZ list"},
        {'OLST', "M1", "", "batch", "Export as Orvanta Molecule List Directory"},
        {'OINP', "water", "", "water", "Export as Orvanta Molecule Directory"},
        {'tgz ', "M1", "", "batch.tgz", "Export as Compressed 'tar' file"},
    };
    for (const Case& c : cases) {
        Reset();
        ASSERT_EQ(MoleculeSetName(first, list, c.name), 0);
        // Entry 1 of the names holds the compound name, the one that replaces a default name.
        SetOVString(&first->nameDB.names[1], c.compound);
        std::string file, title;
        ASSERT_TRUE(ExportKindNames(c.kind, list, &file, &title));
        EXPECT_EQ(file, c.file) << c.name << " " << c.compound;
        EXPECT_EQ(title, c.title);
    }
    std::string file, title;
    EXPECT_FALSE(ExportKindNames('Wxyz', list, &file, &title));
    EXPECT_EQ(ExportFile('Wxyz', list), noErr) << "a kind outside the table does nothing";
    EXPECT_TRUE(OVShownNavDialogs().empty());
}

TEST_F(ExportFileTest, StructureKindsWriteThroughTheDialog) {
    struct Case {
        OSType kind;
        const char* file;
        const char* starts;
    } cases[] = {
        {'sdf ', "a.sdf", "file\n  Orvanta "},
        {'tgf ', "a.tgf", "$Version: 4\n"},
        {'skc ', "a.skc", "\x01\x03"},
        {'xyz ', "a.xyz", "C        0.000000"},
    };
    for (const Case& c : cases) {
        answer(c.file);
        EXPECT_EQ(ExportFile(c.kind, list), noErr) << c.file;
        // Only the opening characters are compared, enough to tell the formats apart. strlen is
        // right for the lengths because no expected start contains a zero byte, not even the
        // binary one.
        EXPECT_EQ(Text(folder.File(c.file)).substr(0, strlen(c.starts)), c.starts) << c.file;
        const OVNavRecord shown = OVShownNavDialogs().back();
        EXPECT_EQ(shown.kind, kOVNavPutFile);
        EXPECT_EQ(shown.fileType, c.kind);
        EXPECT_EQ(shown.fileCreator, OSType('OvMd'));
        EXPECT_EQ(shown.clientName, "OrvantaModel");
        EXPECT_EQ(shown.modality, kWindowModalityAppModal);
        EXPECT_TRUE(shown.optionFlags & kNavPreserveSaveFileExtension);
        EXPECT_TRUE(shown.popup.empty());
        EXPECT_EQ(doc->operation, 0u) << "'Xprt' only while writing";
    }
    // The option key makes an XYZ export the counted list of all molecules.
    OVSetKeyModifiers(optionKey);
    answer("all.xyz");
    EXPECT_EQ(ExportFile('xyz ', list), noErr);
    // With the option key down, the plain kind takes over the title and the suggested name of
    // 'xyzj'.
    EXPECT_EQ(OVShownNavDialogs().back().title, "Export as JMol XYZ list");
    EXPECT_EQ(OVShownNavDialogs().back().saveFileName, "batch.xyz");
    // The seven characters are the atom count of the one molecule, its name and two line ends: 1 +
    // 1 + 4 + 1.
    EXPECT_EQ(Text(folder.File("all.xyz")).substr(0, 7), "2\nfile\n");
}

TEST_F(ExportFileTest, CancelAndFailedWritesKeepTheOldFile) {
    std::ofstream(folder.File("keep.sdf")) << "old";
    answer("keep.sdf", -1, kNavUserActionCancel);
    EXPECT_EQ(ExportFile('sdf ', list), userCanceledErr);
    EXPECT_EQ(Text(folder.File("keep.sdf")), "old");
    OVDocFileMethods failing{};
    // Only the rename fails, with errno set as a real call would leave it. The export therefore
    // gets as far as writing its new content and breaks down when that should take the old file's
    // place.
    failing.rename = [](const char*, const char*) {
        errno = EIO;
        return -1;
    };
    // The call hands back the methods it replaces. They must be restored once the loop is done, or
    // later saves in this program would fail as well.
    OVDocFileMethods saved = OVDocSetFileMethods(&failing);
    for (OSType kind : {'sdf ', 'skc ', 'tgf ', 'xyz ', 'Smil'}) {
        answer("keep.sdf");
        EXPECT_NE(ExportFile(kind, list), noErr);
        EXPECT_EQ(Text(folder.File("keep.sdf")), "old");
    }
    OVDocSetFileMethods(&saved);
    // keep.sdf is the only file that belongs in the folder, so an entry that does not start with k
    // would be a leftover of one of the five failed writes.
    for (const auto& entry : fs::directory_iterator(folder.path))
        EXPECT_EQ(entry.path().filename().string().substr(0, 1), "k") << "no temporary file left";
    answer("../escape.sdf");
    EXPECT_EQ(ExportFile('sdf ', list), bdNamErr) << "a name is one path component";
}

TEST_F(ExportFileTest, ThePopupChoiceIsKeptInThePreference) {
    answer("m.mol2", 2);
    ExportFile('Syb2', list);
    const OVNavRecord charges = OVShownNavDialogs().back();
    ASSERT_EQ(charges.popup, (std::vector<std::string>{"Electrostatic", "Mulliken", "Natural"}));
    EXPECT_EQ(charges.popupSelected, 2);
    // Starts at -1, which is not a popup item, so a preference that was never written cannot pass
    // for a choice.
    int32_t stored = -1;
    // Items count from 0, so 2 is "Natural". Both charge kinds share this one preference, which is
    // why the choice made for 'Syb2' turns up again in the 'Macr' dialog.
    GetMainPrefNum(&stored, "ExportChargeType", kPrefInt32);
    EXPECT_EQ(stored, 2);
    // The next export starts from it.
    answer("m.macromodel");
    // No item was chosen in this reply, so the 2 seen next can only come from the stored
    // preference.
    ExportFile('Macr', list);
    EXPECT_EQ(OVShownNavDialogs().back().popupSelected, 2);
    answer("m.PNG", -1, kNavUserActionCancel);
    EXPECT_EQ(ExportFile('PNGf', list), userCanceledErr);
    EXPECT_EQ(OVShownNavDialogs().back().popup, (std::vector<std::string>{"High resolution (4x)", "Screen Size"}))
        << "the first size names the default factor";
    // The image popup has just items 0 and 1, so a remembered 2 is out of range and the selection
    // falls back to 0.
    EXPECT_EQ(OVShownNavDialogs().back().popupSelected, 0) << "no size choice 2: the first";
}

TEST_F(ExportFileTest, SmilesTextSkipsEmptyMoleculesAndNamesDefaults) {
    // The molecule is made without atoms, so it has no SMILES. It sits between two that do, and
    // the export has to pass over it and go on.
    _Molecule* empty = CreateMoleculeForList(list, pools);
    ASSERT_EQ(MoleculeSetName(empty, list, "nothing"), 0);
    _Molecule* water = build({{8, 0, 0, 0}}, {});
    ASSERT_EQ(MoleculeSetName(water, list, "M3"), 0);
    SetOVString(&water->nameDB.names[1], "water");
    answer("list.smiles");
    EXPECT_EQ(ExportFile('Smil', list), noErr);
    auto lines = Lines(Text(folder.File("list.smiles")));
    ASSERT_EQ(lines.size(), 2u);
    // A line is the SMILES, a tab and the name. Cutting from the tab on checks the name without
    // depending on how the SMILES is written.
    EXPECT_EQ(lines[0].substr(lines[0].find('\t')), "\tfile");
    EXPECT_EQ(lines[1].substr(lines[1].find('\t')), "\twater") << "a default name gives way to the compound name";
    // The new name is found in the list after the export, not just in the file. The index is 2
    // because the empty molecule keeps its place at 1.
    EXPECT_EQ(name(2), "water");
}

// The canonical writer's 200-atom limit: the molecule is left out and the
// alert says so, naming it and its size.
TEST_F(ExportFileTest, SmilesTextNamesMoleculesBeyondTheWriterLimit) {
    std::vector<std::vector<double>> chain;
    std::vector<std::vector<int>> bonds;
    // 201 carbons in a row, one more than the limit of 200, each joined to the one before. The
    // first has none before it, so there are 200 bonds.
    for (int i = 0; i < 201; ++i) {
        chain.push_back({6, 1.54 * i, 0, 0});
        if (i > 0) bonds.push_back({i - 1, i, 1});
    }
    _Molecule* big = build(chain, bonds);
    ASSERT_EQ(MoleculeSetName(big, list, "long chain"), 0);
    // A small molecule after the long one shows that leaving one out does not end the export.
    build({{8, 0, 0, 0}}, {});
    answer("list.smiles");
    // Leaving a molecule out is not a failure: the status stays noErr and the alert alone tells of
    // it.
    EXPECT_EQ(ExportFile('Smil', list), noErr);
    EXPECT_EQ(Lines(Text(folder.File("list.smiles"))).size(), 2u) << "the first molecule and the water";
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_EQ(OVShownAlerts()[0].message, "One molecule was left out of the SMILES file.");
    EXPECT_EQ(OVShownAlerts()[0].explanation,
              "\"long chain\" has 201 atoms; a canonical SMILES is made for at most 200 (hydrogens included).");
}

TEST_F(ExportFileTest, TarArchivesTheListFolder) {
    // The leading dash and the space are deliberate: the folder's name must reach the archive as
    // one name, neither read as an option nor split in two. The output name starts with a dash for
    // the same reason.
    const std::string source = folder.File("-dash list");
    fs::create_directories(source + "/M1");
    std::ofstream(source + "/M1/input") << "x";
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(source.c_str()), &ref, nullptr), noErr);
    NewFSRefPtr(&ref, &list->folder);
    answer("-out.tgz");
    ASSERT_EQ(ExportFile('tgz ', list), noErr);
    auto names = TarNames(folder.File("-out.tgz"));
    ASSERT_FALSE(names.empty());
    // The members are named from the list folder down, so the first entry is the folder itself,
    // ending in a slash, and not its full path.
    EXPECT_EQ(names[0], "-dash list/");
    EXPECT_NE(std::find(names.begin(), names.end(), "-dash list/M1/input"), names.end());
    // Without a folder: a message and nothing written.
    free(list->folder);
    // The reference was freed just above, so the pointer is cleared; otherwise the export would
    // read freed memory instead of finding no folder.
    list->folder = nullptr;
    OVClearAlerts();
    answer("none.tgz");
    EXPECT_EQ(ExportFile('tgz ', list), fnfErr);
    EXPECT_FALSE(fs::exists(folder.File("none.tgz")));
    EXPECT_EQ(OVShownAlerts().size(), 1u);
}

TEST_F(ExportFileTest, DiskImagesAreRefusedWithoutADialog) {
    // The refusal comes before a file name is asked for, so no reply is queued; the alert points
    // to the tar export instead.
    EXPECT_EQ(ExportFile('devi', list), unimpErr);
    EXPECT_TRUE(OVShownNavDialogs().empty());
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_NE(OVShownAlerts()[0].explanation.find("Export as Compressed 'tar' file"), std::string::npos);
}

}  // namespace

namespace {

// The application's own formats go through the same dialog and land under
// the chosen name; the writers of other subsystems still missing say so.
TEST_F(ExportFileTest, OwnFormatsAndMissingWriters) {
    struct Case {
        OSType kind;
        const char* name;
        bool written;  // false: the writer is not built yet (an alert, no file)
    } cases[] = {
        {'OINP', "molecule dir", true}, {'OLST', "list dir", true}, {'Oani', "x.oxf", true},
        {'Ostp', "x.ocol", true},       {'PCss', "x.orvanta", true}, {'Stab', "x.txt", false},
        {'pdb ', "x.pdb", true},
    };
    // The list's own file stays its file, whatever the writers do.
    const std::string own = folder.File("own.olst");
    std::ofstream(own) << "x";
    FSRef ownRef;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(own.c_str()), &ownRef, nullptr), noErr);
    // The document now has a file of its own. An export writes a copy, so after each kind this
    // reference and the document's type must be what they were.
    NewFSRefPtr(&ownRef, &doc->file);
    // Turns a reference into a path that can be compared. A null one gives an empty string, so a
    // lost file shows up as a failed comparison and not as a crash.
    auto path = [](const FSRef* ref) {
        char text[4096] = "";
        if (ref) FSRefMakePath(ref, reinterpret_cast<UInt8*>(text), sizeof text);
        return std::string(text);
    };
    for (const Case& c : cases) {
        OVClearAlerts();
        answer(c.name);
        OSStatus status = ExportFile(c.kind, list);
        EXPECT_EQ(path(doc->file), own) << c.name;
        EXPECT_EQ(doc->type, OSType('Olst')) << c.name;
        std::string file, title;
        // The dialog is checked against the names the table function gives, so the title and
        // suggestion for a kind cannot drift apart from it.
        ASSERT_TRUE(ExportKindNames(c.kind, list, &file, &title));
        EXPECT_EQ(OVShownNavDialogs().back().title, title);
        EXPECT_EQ(OVShownNavDialogs().back().saveFileName, file);
        EXPECT_EQ(status == noErr, c.written) << c.name << ": " << status;
        // exists is true for folders as well, which covers 'OINP' and 'OLST', the two kinds that
        // write a directory.
        EXPECT_EQ(fs::exists(folder.File(c.name)), c.written) << c.name;
        EXPECT_EQ(OVShownAlerts().size(), c.written ? 0u : 1u) << c.name;
        EXPECT_EQ(doc->operation, 0u);
    }
}

// What the progress hook was given at each step of an export, and what
// the progress window showed then.
struct ProgressSeen {
    std::string asked;  // the step's line ("" for a value alone)
    int64_t value;
    bool shown;         // the progress window is up
    std::string title, line;
    // Stays -1 while there is no bar to read, which cannot be mistaken for a bar at 0.
    int32_t percent;
};
// Holds the application's hooks while the timed one is installed. The hook is a plain function and
// can capture nothing, so it finds the real progress function here; this must be filled before the
// hook is set.
OVModelHooks gAppHooks;
std::vector<ProgressSeen> gProgressSeen;

// The application's progress, with the clock moved on 30 ticks after each
// step: the export takes its time without a sleep.
void ProgressTakingTime(OVProgress* p, int32_t step) {
    // The real progress runs first, so what is recorded is the window as this step left it. Calls
    // other than kProgressStep are passed on but neither recorded nor timed.
    gAppHooks.progress(p, step);
    if (step != kProgressStep) return;
    ProgressSeen seen{p->message ? p->message : "", p->value, GetProgressWindow() != nullptr, "", "", -1};
    // No bar is attached until the window is up, so the title, line and percentage keep their
    // initial values for the early steps.
    if (const auto* record = static_cast<const ItemProgressRec*>(p->bar); record && record->bar) {
        CFStringRef title = nullptr;
        CopyWindowTitleAsCFString(GetProgressWindow(), &title);
        char text[256] = "";
        if (title) {
            CFStringGetCString(title, text, sizeof text, kCFStringEncodingUTF8);
            // The title was returned as a copy, which the caller has to release.
            CFRelease(title);
        }
        seen.title = text;
        seen.line = OVControlText(record->bar->text);
        seen.percent = GetControl32BitValue(record->bar->bar);
    }
    gProgressSeen.push_back(seen);
    // A tick is a sixtieth of a second, so this adds half a second; with two integers the division
    // would give 0. It follows the snapshot, so step k is seen after 30 * k ticks.
    OVEventAdvanceClock(30.0 / 60);
}

// Exporting a list to the Windows version's document shows the progress
// window once the export has taken more than 100 ticks: a line for each
// molecule as it is written ("Exporting item" and its name), the bar at
// the molecules written; the window goes with the export.
TEST_F(ExportFileTest, TheWindowsExportShowsItsProgressOnceItTakesAWhile) {
    OVSetMainBundlePath(OV_BUNDLE_DIR);  // the progress window's description
    constexpr int kMolecules = 8;
    // Counts from 1 because the fixture has already built the first molecule.
    for (int i = 1; i < kMolecules; ++i) build({{6, 0, 0, 0}, {8, 1.2, 0, 0}}, {{0, 1, 2}});
    ASSERT_EQ(list->count, kMolecules);
    for (int i = 0; i < kMolecules; ++i)
        ASSERT_EQ(MoleculeSetName(molecule(i), list, ("Amide " + std::to_string(i + 1)).c_str()), 0);
    gAppHooks = OVGetModelHooks();
    ASSERT_NE(gAppHooks.progress, nullptr);
    OVModelHooks timed = gAppHooks;
    timed.progress = ProgressTakingTime;
    OVSetModelHooks(timed);
    // From here time passes only when the hook moves it, so the step at which the window appears
    // does not depend on the speed of the machine.
    OVEventUseVirtualClock(true);
    gProgressSeen.clear();
    answer("amides.orvanta");
    const OSStatus status = ExportFile('PCss', list);
    // The clock and the hooks are put back before the status is asserted, since a failed ASSERT
    // leaves the function at once and later tests would run with both still changed.
    OVEventUseVirtualClock(false);
    OVSetModelHooks(gAppHooks);
    ASSERT_EQ(status, noErr);
    EXPECT_TRUE(fs::exists(folder.File("amides.orvanta")));
    EXPECT_EQ(GetProgressWindow(), nullptr) << "the window goes with the export";

    // Two steps a molecule: its line, then the count written.
    ASSERT_EQ(gProgressSeen.size(), size_t(2 * kMolecules));
    for (int k = 0; k < 2 * kMolecules; ++k) {
        const ProgressSeen& seen = gProgressSeen[size_t(k)];
        // Steps come in pairs: 4 and 5 both belong to molecule 2, the first with its line and a
        // value of 2, the second with no new line and a value of 3.
        const int i = k / 2;
        SCOPED_TRACE("step " + std::to_string(k));
        if (k % 2 == 0) {
            EXPECT_EQ(seen.asked, "Exporting item \"" + name(i) + "\"");
            EXPECT_EQ(seen.value, i);
        } else {
            EXPECT_EQ(seen.asked, "");
            EXPECT_EQ(seen.value, i + 1);
        }
        // 30 ticks a step: more than 100 have passed at the fifth.
        EXPECT_EQ(seen.shown, k >= 4);
        // Step 3 comes at 90 ticks and step 4 at 120, so the first four records have no window and
        // nothing further to check.
        if (!seen.shown) continue;
        EXPECT_EQ(seen.title, "Exporting list \"batch\"");
        // rfind from position 0 asks whether the line starts with this text, so more may follow
        // it. The second step of a pair brings no message, yet the line of its molecule is still
        // showing.
        EXPECT_EQ(seen.line.rfind("Exporting item \"" + name(i) + "\"", 0), 0u) << seen.line;
        // The fraction is cut off, not rounded: 3 of 8 written is 37.5 and shows as 37.
        EXPECT_EQ(seen.percent, int32_t(float(seen.value) / float(kMolecules) * 100.0f));
    }
}

}  // namespace

namespace {

// A list of the foreign files' fixture with no alert left over.
class SybylExportTest : public ForeignFixture {
  protected:
    void SetUp() override {
        ForeignFixture::SetUp();
        OVClearAlerts();
    }
};

// The export command's Sybyl and MacroModel kinds: the chosen charges, the
// question about untyped atoms, and Cancel keeping the old file.
TEST_F(SybylExportTest, ExportKinds) {
    // The popup choice is remembered between exports, so old preferences are dropped before this
    // test makes its own.
    PrefsForgetAll();
    OVClearNavDialogs();
    list->document = doc;
    list->current = 0;
    _Molecule* m = build({{8, 0, 0, 0}, {1, 0.96, 0, 0}, {1, -0.24, 0.93, 0}}, {{0, 1, 1}, {0, 2, 1}});
    // The geometry is set by hand on all three atoms, and their exports run without an alert; the
    // question comes only once the iron is added.
    m->main->centres[0]->geometry = 4;
    m->main->centres[1]->geometry = m->main->centres[2]->geometry = 1;
    // The charge is stored under kind 1, and popup item 1 is the Mulliken choice, so the exports
    // below that pick item 1 should find -0.8.
    addChargeProperty(m->main->centres[0], -0.8, 1);
    auto answer = [&](const std::string& name, int popup) {
        OVNavAnswer a;
        a.folder = folder.path;
        a.saveName = name;
        a.popupItem = popup;
        a.action = kNavUserActionSaveAs;
        OVScriptNavAnswer(a);
    };
    auto text = [&](const std::string& name) {
        auto bytes = ReadAll(folder.File(name));
        return std::string(bytes.begin(), bytes.end());
    };
    answer("water.mol2", 1);
    ASSERT_EQ(ExportFile('Syb2', list), noErr);
    EXPECT_EQ(Lines(text("water.mol2"))[8], "MULLIKEN_CHARGES");
    EXPECT_NE(text("water.mol2").find("O.3   1  file   -0.800000"), std::string::npos);
    answer("water.macromodel", 1);
    ASSERT_EQ(ExportFile('Macr', list), noErr);
    EXPECT_NE(text("water.macromodel").find("-0.80000 -0.80000"), std::string::npos);
    answer("water.mol", -1);
    ASSERT_EQ(ExportFile('Sybl', list), noErr);
    EXPECT_EQ(Lines(text("water.mol"))[1], "   1   8   0.0000   0.0000   0.0000 O1 ");
    EXPECT_TRUE(OVShownAlerts().empty());
    // An untyped atom: Cancel writes nothing and keeps the old file.
    insertAtom(m, nullptr, 26, 0, 0, 5, 5, 5);
    // Each round writes "old" afresh and answers both questions in advance: the file dialog with a
    // save, the alert about the atom with button 2, Cancel. The file must come through unchanged
    // although the dialog had accepted it.
    for (OSType kind : {'Sybl', 'Syb2', 'Macr'}) {
        OVClearAlerts();
        std::ofstream(folder.File("old")) << "old";
        answer("old", 0);
        OVScriptAlertAnswer(2);
        EXPECT_EQ(ExportFile(kind, list), userCanceledErr);
        EXPECT_EQ(text("old"), "old");
        ASSERT_EQ(OVShownAlerts().size(), 1u);
    }
    EXPECT_EQ(OVShownAlerts()[0].buttons[0], "Accept");
    OVClearAlerts();
    answer("old", 0);
    // Button 1 is Accept, so this time the same file is replaced.
    OVScriptAlertAnswer(1);
    EXPECT_EQ(ExportFile('Syb2', list), noErr);
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_EQ(OVShownAlerts()[0].message,
              "This molecule contains 1 atom which is not recognized by the SybylMol format.");
    EXPECT_EQ(OVShownAlerts()[0].explanation,
              "Do you want to change the unknown atoms to type \"Dummy\" and unknown bonds to type \"Unknown\"?");
    // The iron was added after the three atoms of the water, so it is number 4, and its name still
    // carries the element after the unknown atom was accepted.
    EXPECT_NE(text("old").find("Fe4"), std::string::npos);
}

}  // namespace
