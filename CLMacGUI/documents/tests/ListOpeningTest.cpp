// Files into lists: list directories, appends, a file open twice (the
// read-only question asked once per list open), a molecule file opened on
// its own as a list of one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "CLMacGUI/documents/tests/support/MainPools.h"
#include "CLMacGUI/documents/ListOpening.h"
#include "CLMacGUI/documents/ListPackage.h"
#include "CLMacGUI/documents/MoleculeDirectory.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/SheetFile.h"
#include "CLMacGUI/documents/tests/TempFolder.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "CLMacGUI/model/tests/support/ProgressRecorder.h"
#include "platform/carbon/dialogs/Alerts.h"

namespace fs = std::filesystem;

// The tests build lists in memory, save them as a package or a list directory, open them again and
// compare members, structures, file bytes and the alerts shown. newList() records its document in
// docs, and lists made in one test share one set of pools. Teardown therefore disposes the
// recorded documents first and frees the pools last, because the molecules come from those pools.
// Alerts are cleared at setup, so a count taken in a test covers what happened since then or since
// the test's own last clearing.
class ListOpeningTest : public testing::Test {
  protected:
    void SetUp() override {
        RegisterListDocumentTypes();
        pools = initMolEntityPools();
        OVClearAlerts();
    }
    void TearDown() override {
        for (_DocInfo* d : docs) DisposeDocument(&d);
        freeMolEntityPools(pools);
    }
    // The returned list belongs to its document, so the pointer is good until closeLast() or
    // teardown disposes that document.
    _MoleculeList* newList() {
        _DocInfo* doc = nullptr;
        EXPECT_EQ(NewDocument(&doc, 'Olst', nullptr), noErr);
        _MoleculeList* list = nullptr;
        EXPECT_EQ(addMoleculeList(&list, doc, pools), 0);
        docs.push_back(doc);
        return list;
    }
    // Atoms are placed 1.4 apart with no links, so 3 atoms sit at 0, 1.4 and 2.8. The atom count
    // is what lets a test recognise a member after reopening.
    _Molecule* add(_MoleculeList* list, const char* name, int atoms) {
        _Molecule* m = NewListMolecule(list, pools, nullptr);
        EXPECT_EQ(MoleculeSetName(m, list, name), 0);
        for (int i = 0; i < atoms; ++i) insertAtom(m, nullptr, 7, kGeometryTetrahedral, 0, 1.4 * i, 0, 0);
        return m;
    }
    // The newest list goes, with its members' files.
    void closeLast() {
        // The document has to be disposed while its slot still exists; popping it afterwards keeps
        // teardown from disposing it a second time.
        DisposeDocument(&docs.back());
        docs.pop_back();
    }
    std::vector<_DocInfo*> docs;
    MolEntityPools* pools = nullptr;
    TempFolder folder;
};

// The names are added against alphabetical order, zeta before alpha, so a reader that followed the
// folder's name order would fail here.
TEST_F(ListOpeningTest, ListDirectoryOpensInSavedOrder) {
    _MoleculeList* list = newList();
    add(list, "zeta", 2);
    add(list, "alpha", 3);
    _Molecule* members[] = {list->molecules[0], list->molecules[1]};
    OVString* sheet = nullptr;
    // The sheet text carries the order of the members and is saved along with them, which is how
    // the reopened list can restore it.
    ASSERT_EQ(WriteSheetData(list, &sheet), 0);
    ASSERT_EQ(SaveORVANTAList(members, 2, GetOVStringBuffer(sheet), "dir", folder.path.c_str()), 0);
    DisposeOVString(&sheet);

    _MoleculeList* back = newList();
    ASSERT_EQ(OpenListDirectory(back, folder.File("dir").c_str()), 0);
    ASSERT_EQ(back->count, 2);
    EXPECT_STREQ(back->molecules[0]->name, "zeta");  // the sheet's order, not the name order
    // The counts 2 and 3 tie the structures to their names: a list with the right names but
    // swapped contents would fail.
    EXPECT_EQ(back->molecules[0]->main->centreCount, 2);
    EXPECT_EQ(back->molecules[1]->main->centreCount, 3);
    // A member's folder inside the list directory counts as a molecule directory, but the list
    // directory that holds it does not.
    EXPECT_EQ(LooksLikeMoleculeDirectory(folder.File("dir/alpha").c_str()), 1);
    EXPECT_EQ(LooksLikeMoleculeDirectory(folder.File("dir").c_str()), 0);
}

// A list of many members (a list directory and a package) shows its bar at
// once, with a line for each member; Stop ends the opening between members
// and the list keeps the members opened, each whole.
TEST_F(ListOpeningTest, ManyMembersShowProgressAndStopKeepsTheOpened) {
    _MoleculeList* list = newList();
    std::vector<_Molecule*> members;
    // Twelve members exceed the limit of 10 above which the bar is expected at once.
    for (int i = 0; i < 12; ++i) {
        char name[8];
        snprintf(name, sizeof name, "a%02d", i);
        members.push_back(add(list, name, 2));
    }
    OVString* sheet = nullptr;
    ASSERT_EQ(WriteSheetData(list, &sheet), 0);
    ASSERT_EQ(SaveORVANTAList(members.data(), 12, GetOVStringBuffer(sheet), "dir", folder.path.c_str()), 0);
    DisposeOVString(&sheet);
    const std::string package = folder.File("p.olst");
    ASSERT_EQ(SaveListPackage(list, package.c_str(), false), 0);

    using Open = int (*)(_MoleculeList*, const char*);
    const struct {
        const char* what;
        Open open;
        std::string path;
    } kinds[] = {{"list directory", OpenListDirectory, folder.File("dir")}, {"package", OpenListPackage, package}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        {
            // The inner block ends this recorder before the next one is made, so the complete
            // opening and the stopped one are recorded separately.
            ProgressRecorder progress;
            _MoleculeList* all = newList();
            // The name is set before opening because the first progress report is expected to
            // quote it.
            MoleculeListCopyName(all, "Twelve");
            ASSERT_EQ(kind.open(all, kind.path.c_str()), 0);
            EXPECT_EQ(all->count, 12);
            const ProgressRecorder::Report& begin = progress.reports.front();
            EXPECT_EQ(begin.verb + " " + begin.noun + " " + begin.name, "Opening list Twelve");
            EXPECT_EQ(begin.maximum, 12);
            ASSERT_GT(progress.reports.size(), 2u);
            EXPECT_EQ(progress.reports[1].showNow, 1) << "more than 10 members: at once";
            EXPECT_EQ(progress.reports[1].message, "Opening item \"a00\"");
            EXPECT_EQ(progress.Messages().size(), 12u);
            EXPECT_EQ(progress.reports[2].value, 1) << "the bar moves on after each member";
            closeLast();
        }
        ProgressRecorder progress;
        progress.stopAtStep = 3;  // at the line of the second member
        _MoleculeList* some = newList();
        // A stopped opening still returns 0: Stop is an ordinary end, not a failure.
        ASSERT_EQ(kind.open(some, kind.path.c_str()), 0);
        // Stop arrives at the line of a01, yet that member is still finished. The list therefore
        // holds a00 and a01, and a02 is not added.
        ASSERT_EQ(some->count, 2);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(some->molecules[i]->main->centreCount, 2) << i;
        closeLast();
    }
    EXPECT_TRUE(OVShownAlerts().empty());
}

// A saved list, every file of it with its line ends turned to CR LF or to
// CR (as editors and file transfers leave them), opens as the LF original
// does: the same members with the same structures and names, and no
// question. Both forms of a saved list, a package and a list directory.
TEST_F(ListOpeningTest, ListsReadTheSameWithAnyLineEnds) {
    _MoleculeList* list = newList();
    // Elements of a braced list are evaluated from left to right, so water is added to the list
    // before ammonia and the indexes used below agree.
    std::vector<_Molecule*> members = {add(list, "water", 3), add(list, "ammonia", 4)};
    OVString* sheet = nullptr;
    ASSERT_EQ(WriteSheetData(list, &sheet), 0);
    // Turns a structure into its saved text for comparison. The text is copied into a std::string
    // before the OVString is disposed.
    auto structure = [](_Molecule* m) {
        OVString* text = nullptr;
        EXPECT_EQ(SaveStructure(&text, m->main, 0), 0);
        const std::string out = text ? GetOVStringBuffer(text) : "";
        DisposeOVString(&text);
        return out;
    };
    std::vector<std::string> names, structures;
    // The reference names and structures come from the list in memory, before any file is written
    // or converted.
    for (_Molecule* m : members) names.push_back(m->name), structures.push_back(structure(m));
    using Open = int (*)(_MoleculeList*, const char*);
    const struct {
        const char* what;
        Open open;
        // Writes the list below the given folder and returns the path to open. std::function is
        // needed because the lambdas capture the list, members and sheet, so the sheet must
        // outlive the loops.
        std::function<std::string(const std::string& folder)> save;
    } kinds[] = {
        {"package", OpenListPackage,
         [&](const std::string& at) {
             const std::string package = at + "/p.olst";
             EXPECT_EQ(SaveListPackage(list, package.c_str(), false), 0);
             return package;
         }},
        {"list directory", OpenListDirectory,
         [&](const std::string& at) {
             EXPECT_EQ(SaveORVANTAList(members.data(), 2, GetOVStringBuffer(sheet), "dir", at.c_str()), 0);
             return at + "/dir";
         }},
    };
    const struct {
        const char* name;
        const char* end;
    } lineEnds[] = {{"LF", "\n"}, {"CR LF", "\r\n"}, {"CR", "\r"}};
    for (const auto& kind : kinds) {
        for (const auto& lineEnd : lineEnds) {
            SCOPED_TRACE(std::string(kind.what) + ", " + lineEnd.name);
            // Each pairing of form and line end gets its own folder, such as "p-CR LF" or "d-CR",
            // so converted files from one pass cannot reach another.
            const std::string at = folder.File(std::string(kind.what[0] == 'p' ? "p-" : "d-") + lineEnd.name);
            fs::create_directories(at);
            const std::string saved = kind.save(at);
            // The walk is recursive because a list directory keeps its members' files in
            // subfolders.
            for (const auto& entry : fs::recursive_directory_iterator(saved)) {
                if (!entry.is_regular_file()) continue;
                std::ifstream in(entry.path(), std::ios::binary);
                std::string text((std::istreambuf_iterator<char>(in)), {}), turned;
                // Binary streams on both sides keep the line ends exactly as written here. The LF
                // row rewrites the same bytes and serves as the control.
                for (char c : text) turned += c == '\n' ? std::string(lineEnd.end) : std::string(1, c);
                std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << turned;
            }
            // Clearing here makes the check below count just the alerts of this opening.
            OVClearAlerts();
            _MoleculeList* opened = newList();
            ASSERT_EQ(kind.open(opened, saved.c_str()), 0);
            ASSERT_EQ(opened->count, 2);
            for (int i = 0; i < 2; ++i) {
                EXPECT_STREQ(opened->molecules[i]->name, names[size_t(i)].c_str());
                EXPECT_EQ(structure(opened->molecules[i]), structures[size_t(i)]);
            }
            // The message is evaluated only when the check fails, so front() is not called on an
            // empty list.
            EXPECT_TRUE(OVShownAlerts().empty()) << OVShownAlerts().front().message;
            closeLast();
        }
    }
    DisposeOVString(&sheet);
}

TEST_F(ListOpeningTest, AppendsAndTheReadOnlyQuestion) {
    _MoleculeList* list = newList();
    add(list, "one", 2);
    std::string package = folder.File("p.olst");
    ASSERT_EQ(SaveListPackage(list, package.c_str(), false), 0);
    // A package is a folder with a file for each member, so the member can be opened by its own
    // path.
    std::string member = package + "/one.omol";

    // The same file appended to another list while open: asked once.
    _MoleculeList* other = newList();
    EXPECT_EQ(IsMolAlreadyOpen(member.c_str()), 0);  // saving does not hold it open
    ASSERT_EQ(AppendMolToList(member.c_str(), other), 0);
    EXPECT_EQ(IsMolAlreadyOpen(member.c_str()), -48);
    // The answer has to be scripted before the append, which asks its question during the call.
    OVScriptAlertAnswer(kAlertStdAlertOKButton);  // open it read-only
    ASSERT_EQ(AppendMolToList(member.c_str(), other), 0);
    ASSERT_EQ(other->count, 2);
    // The list already holds "one", so the second copy of the same file is given a different name.
    EXPECT_STREQ(other->molecules[1]->name, "one copy");
    EXPECT_TRUE(other->molecules[1]->doc->readOnly & kDocReadOnly);
    // A single alert after two appends shows that the first one, made while the file was not yet
    // open, asked nothing.
    EXPECT_EQ(OVShownAlerts().size(), 1u);

    OVScriptAlertAnswer(kAlertStdAlertCancelButton);
    EXPECT_EQ(AppendMolToList(member.c_str(), other), -128);
    // Cancelling leaves the list as it was, with no half-added member.
    EXPECT_EQ(other->count, 2);
    EXPECT_EQ(AppendMolToList(folder.File("missing.omol").c_str(), other), -43);
}

TEST_F(ListOpeningTest, AMoleculeFileOnItsOwnIsAListOfOne) {
    _MoleculeList* list = newList();
    add(list, "single", 4);
    std::string package = folder.File("s.olst");
    ASSERT_EQ(SaveListPackage(list, package.c_str(), false), 0);
    std::string file = folder.File("single.omol");
    // Copying the file out of its package makes it stand alone, apart from the list that is still
    // open.
    fs::copy_file(package + "/single.omol", file);

    // Lists of files opened on their own live in the main view's pools.
    ScopedMainPools main(pools);
    // This document is not put in docs, so the test disposes it itself, while the main pools set
    // up above are still in place.
    _DocInfo* doc = nullptr;
    ASSERT_EQ(NewDocument(&doc, 'Omol', nullptr), noErr);
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(file.c_str()), &ref, nullptr), noErr);
    int changed = 0;
    ASSERT_EQ(OpenDocFile(doc, &ref, &changed), noErr);
    // The document is given its file reference after the file is opened and before the reading
    // starts.
    NewFSRefPtr(&ref, &doc->file);
    ASSERT_EQ(DoReadDocument(doc), 0);
    // Nothing here adds a list to the document, so finding one shows that the reading created it.
    _MoleculeList* own = ListOfDocument(doc);
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(own->count, 1);
    EXPECT_STREQ(own->molecules[0]->name, "single");
    EXPECT_EQ(own->molecules[0]->main->centreCount, 4);
    // Saved back into the same file, which keeps its bytes.
    std::string before;
    {
        std::ifstream in(file);
        before.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(DoWriteDocument(doc), 0);  // through the document's open, locked file
    // The file is read back before the document is disposed, so the written bytes must have
    // reached it by the time DoWriteDocument returns, not just at closing.
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
    DisposeDocument(&doc);
}
