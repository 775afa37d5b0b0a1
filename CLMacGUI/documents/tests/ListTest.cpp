// Molecule lists, their sheet files and packages: names and copy names,
// sheet blocks, golden sheet and property list, package save and open,
// failed members, empty molecules, the has-bundle bit.
#include <gtest/gtest.h>

#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/documents/CmdList.h"
#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/documents/ListPackage.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "platform/cf/CFString.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/MolState.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/SheetFile.h"
#include "CLMacGUI/documents/tests/TempFolder.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/JobWords.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Propin.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "platform/carbon/dialogs/Alerts.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const std::string& path) {
    auto bytes = ReadAll(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

class ListTest : public testing::Test {
  protected:
    void SetUp() override {
        RegisterListDocumentTypes();
        pools = initMolEntityPools();
        ASSERT_NE(pools, nullptr);
        ASSERT_EQ(NewDocument(&doc, 'Olst', nullptr), noErr);
        ASSERT_EQ(addMoleculeList(&list, doc, pools), 0);
        OVClearAlerts();
    }
    void TearDown() override {
        if (doc) DisposeDocument(&doc);
        freeMolEntityPools(pools);
    }
    _Molecule* add(const char* name, int atoms = 1) {
        _Molecule* m = NewListMolecule(list, pools, nullptr);
        EXPECT_NE(m, nullptr);
        if (name) {
            EXPECT_EQ(MoleculeSetName(m, list, name), 0);
        }
        for (int i = 0; i < atoms; ++i) insertAtom(m, nullptr, 6, kGeometryTetrahedral, 0, 1.5 * i, 0, 0);
        return m;
    }
    // A second list document to open packages into.
    _MoleculeList* freshList(_DocInfo** other) {
        EXPECT_EQ(NewDocument(other, 'Olst', nullptr), noErr);
        _MoleculeList* l = nullptr;
        EXPECT_EQ(addMoleculeList(&l, *other, pools), 0);
        return l;
    }
    MolEntityPools* pools = nullptr;
    _DocInfo* doc = nullptr;
    _MoleculeList* list = nullptr;
    TempFolder folder;
};

// A rename typed by the user: the first rule the name breaks gives the
// message; another case of the member's own name is no clash.
TEST_F(ListTest, RenameRefusalsSayWhyAndAnotherCaseOfTheOwnNameIsAccepted) {
    _Molecule* mol1 = add("Mol1");
    _Molecule* other = add("Other");
    _Molecule* gone = add("Gone");
    ASSERT_EQ(DeleteListMolecule(gone, list, 0), 0);
    // A saved package whose folder holds another member's file.
    const std::string package = folder.File("set.olst");
    fs::create_directories(package);
    WriteAll(package + "/Stranger.omol", {'x'});
    WriteAll(package + "/Mol1.omol", {'x'});
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(package.c_str()), &ref, nullptr), noErr);
    NewFSRefPtr(&ref, &list->folder);
    NewFSRefPtr(&ref, &list->document->file);
    const std::string own = package + "/Mol1.omol";
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(own.c_str()), &ref, nullptr), noErr);
    NewFSRefPtr(&ref, &mol1->doc->file);
    const struct {
        const char* name;
        const char* refusal;
    } cases[] = {
        {"MOL1", ""},
        {"mol1", ""},
        {"Mol 2", ""},
        {"", "Molecule names cannot be blank. Please supply a non-blank name."},
        {"tab\there", "Control characters are not allowed in molecule names."},
        {"a/b", "Slashes are not allowed in molecule names."},
        {"OTHER", "The name \"OTHER\" is already taken. Please use a different name."},
        {"gone", "The name \"gone\" is reserved by a deleted molecule. Please use a different name."},
        {"Stranger", "The name \"Stranger\" is in use by a file in the molecule list package. Please use a different name."},
    };
    for (const auto& c : cases) EXPECT_EQ(MoleculeNameRefusal(list, mol1, c.name), c.refusal) << c.name;
    EXPECT_EQ(MoleculeNameRefusal(list, mol1, std::string(255, 'x').c_str()),
              "This name is too long (Names must be less than 255 characters).");
    EXPECT_EQ(MoleculeNameRefusal(list, other, "Mol1"),
              "The name \"Mol1\" is already taken. Please use a different name.");

    ASSERT_EQ(MoleculeSetName(mol1, list, "MOL1"), 0);
    EXPECT_STREQ(mol1->name, "MOL1");
    EXPECT_EQ(FindListMolecule(list, "MOL1"), mol1);
    EXPECT_EQ(MoleculeSetName(other, list, "mol1"), -48);
}

TEST_F(ListTest, NewListAndNames) {
    EXPECT_EQ(list->coupled, 1);
    EXPECT_EQ(list->globalFlags, 7u);
    EXPECT_EQ(list->multiple, 0);
    EXPECT_EQ(list->encoding, kEncodingUTF8);
    _Molecule* first = add(nullptr);
    EXPECT_STREQ(first->name, "M1");
    _Molecule* second = add(nullptr);
    EXPECT_STREQ(second->name, "M2");
    EXPECT_EQ(MoleculeSetName(second, list, "m1"), -48);  // taken in another case
    EXPECT_EQ(MoleculeSetName(second, list, "a/b"), -50);
    EXPECT_EQ(MoleculeSetName(second, list, "tab\there"), -50);
    EXPECT_EQ(MoleculeSetName(second, list, std::string(255, 'x').c_str()), -50);
    EXPECT_EQ(MoleculeSetName(second, list, "Benzene"), 0);
    // The windows' name string follows the name.
    char title[32] = "";
    ASSERT_NE(second->nameString, nullptr);
    CFStringGetCString(second->nameString, title, sizeof title, kCFStringEncodingUTF8);
    EXPECT_STREQ(title, "Benzene");
    // The old name stays reserved, a deleted molecule's too.
    EXPECT_EQ(ListNameIsTaken(list, "M2"), 1);
    char* copy = MakeMoleculeCopyName(list, "Benzene");
    EXPECT_STREQ(copy, "Benzene copy");
    _Molecule* third = add(copy);
    free(copy);
    copy = MakeMoleculeCopyName(list, "Benzene");
    EXPECT_STREQ(copy, "Benzene copy 1");
    free(copy);
    EXPECT_EQ(FindListMolecule(list, "Benzene copy"), third);
    EXPECT_EQ(FindListMolecule(list, "benzene copy"), nullptr);  // exact names only

    EXPECT_EQ(DeleteListMolecule(third, list, 0), 0);
    EXPECT_EQ(list->count, 2);
    EXPECT_EQ(list->deletedCount, 1);
    EXPECT_EQ(ListNameIsTaken(list, "benzene COPY"), 1);
    ListRecoverMolecule(list, third);
    EXPECT_EQ(list->count, 3);
    EXPECT_EQ(list->deletedCount, 0);
    _Molecule* fourth = add(nullptr);
    EXPECT_STREQ(fourth->name, "M4");  // M3 was handed out before its rename

    EXPECT_EQ(ToggleMultiple(list), 0);
    EXPECT_EQ(list->multiple, 1);
    ToggleCoupled(list);
    EXPECT_EQ(list->coupled, 0);
    EXPECT_EQ(ListHasNoStructure(doc), 0);
    EXPECT_EQ(AllListObjectsReadOnly(doc), 0);
}

// Under the global model a new molecule takes the current one's display
// settings; without it, the defaults every new molecule has.
TEST_F(ListTest, ANewMoleculeShowsAsTheCurrentOneUnderTheGlobalModel) {
    _Molecule* first = add("first");
    list->current = 0;
    const _Molecule* fresh = add(nullptr);  // the defaults, before any change
    first->main->model = 4;
    first->main->labels = 1;
    first->main->hydrogens = 0;
    first->main->ribbonWord = kRibbonByChain | 1;
    first->main->hBondDisplay = 1;
    first->labelKind = 3;
    const struct {
        const char* name;
        uint32_t flags;
        const _Molecule* like;
    } cases[] = {
        {"global model", kListGlobalModel, first},
        {"each molecule on its own", kListGlobalCalc | kListGlobalSurf, fresh},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list->globalFlags = c.flags;
        const _Molecule* m = add(nullptr);
        EXPECT_EQ(m->main->model, c.like->main->model);
        EXPECT_EQ(m->main->labels, c.like->main->labels);
        EXPECT_EQ(m->main->hydrogens, c.like->main->hydrogens);
        EXPECT_EQ(m->main->displayFlags, c.like->main->displayFlags);
        EXPECT_EQ(m->main->ribbonWord, c.like->main->ribbonWord);
        EXPECT_EQ(m->main->hBondDisplay, c.like->main->hBondDisplay);
        EXPECT_EQ(m->labelKind, c.like->labelKind);
    }
    EXPECT_EQ(first->main->model, 4) << "the current molecule keeps its own";
}

// Shown together, a molecule hides only while another of its list stays
// shown; the view handed back is the most recently focused one shown.
TEST_F(ListTest, AMoleculeShownTogetherHidesOnlyWhileAnotherStaysShown) {
    _Molecule* a = add("a");
    _Molecule* b = add("b");
    _Molecule* c = add("c");
    for (_Molecule* m : {a, b, c}) m->view->shown = 1;
    EXPECT_EQ(HideListMolecule(list, a), nullptr) << "one at a time: nothing to hide";
    EXPECT_EQ(a->view->shown, 1);
    ASSERT_EQ(ToggleMultiple(list), 0);
    EXPECT_EQ(HideListMolecule(list, a), c->view) << "the most recently focused one shown";
    EXPECT_EQ(a->view->shown, 0);
    EXPECT_EQ(HideListMolecule(list, c), b->view);
    EXPECT_EQ(HideListMolecule(list, b), nullptr) << "the last one shown stays";
    EXPECT_EQ(b->view->shown, 1);
}

// A copy into a list: numbered "M" names or the source's name made unique,
// the structure as text (atoms, bonds, charge on the atom) and the view's
// scale; the source is left alone.
TEST_F(ListTest, CloneCopiesTheStructureUnderAFreeName) {
    _Molecule* source = add("Ethanol", 0);
    const double atoms[][4] = {{6, 0, 0, 0}, {6, 1.52, 0, 0}, {8, 2.0, 1.35, 0}};
    for (const auto& a : atoms) insertAtom(source, nullptr, int(a[0]), kGeometryTetrahedral, 0, a[1], a[2], a[3]);
    insertLink(source, source->main->centres[0], source->main->centres[1], 1);
    insertLink(source, source->main->centres[1], source->main->centres[2], 1);
    source->view->record->scale = 3.5f;
    _DocInfo* otherDoc = nullptr;
    _MoleculeList* other = freshList(&otherDoc);

    struct Case {
        _MoleculeList* into;
        int numbered;
        const char* name;
    };
    const Case cases[] = {{other, 1, "M1"}, {other, 0, "Ethanol"}, {other, 0, "Ethanol copy"}, {list, 0, "Ethanol copy"},
                          {list, 1, "M2"}};
    for (const Case& c : cases) {
        _Molecule* copy = nullptr;
        ASSERT_EQ(cloneMolecule(source, c.into, &copy, c.numbered), 0) << c.name;
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy->name, c.name);
        EXPECT_EQ(FindListMolecule(c.into, c.name), copy);
        ASSERT_EQ(copy->main->centreCount, 3) << c.name;
        EXPECT_EQ(copy->main->linkCount, 2);
        EXPECT_EQ(copy->main->centres[2]->atomicNumber, 8);
        EXPECT_NEAR(GetCenterDistance(copy->main->centres[1], copy->main->centres[2]),
                    GetCenterDistance(source->main->centres[1], source->main->centres[2]), 1e-4);
        EXPECT_FLOAT_EQ(copy->view->record->scale, 3.5f);
    }
    EXPECT_EQ(other->count, 3);
    EXPECT_EQ(source->main->centreCount, 3);
    _Molecule* none = source;
    EXPECT_EQ(cloneMolecule(nullptr, list, &none, 1), -50);
    EXPECT_EQ(none, nullptr);
    DisposeDocument(&otherDoc);
}

// The window title: the list's name, the molecule's, the format's tag and
// the states.
TEST_F(ListTest, MoleculeWindowTitles) {
    MoleculeListCopyName(list, "Acids");
    _Molecule* m = add("Acetic acid");
    struct Case {
        uint32_t type;
        int32_t model;
        uint32_t readOnly;
        const char* title;
    };
    const Case cases[] = {
        {'Omol', 0, 0, "Acids:Acetic acid"},
        {'pdb ', 0, 0, "Acids:Acetic acid <PDB>"},
        {'tgf ', 0, 0, "Acids:Acetic acid <MDL Sketch>"},
        {'Syb2', 5, 0, "Acids:Acetic acid <SybylMol2> [Hidden]"},
        {'Omol', 0, kDocReadOnly | kDocReadOnlyInUse, "Acids:Acetic acid [Read-only]"},
        {'OINP', 0, kDocReadOnlyInUse, "Acids:Acetic acid <ORVANTA> [Running]"},
    };
    for (const Case& c : cases) {
        m->docType = c.type;
        m->main->model = c.model;
        m->doc->readOnly = c.readOnly;
        SetMoleculeWindowName(m);
        ASSERT_NE(m->windowTitle, nullptr);
        char title[256] = {};
        CFStringGetCString(m->windowTitle, title, sizeof title, kCFStringEncodingUTF8);
        EXPECT_STREQ(title, c.title);
    }
    m->doc->readOnly = 0;
}

// Deleting members from either end keeps every remaining name found (the
// index entries of later members move one down, found and mended on
// look-up), and copy names count up past names taken in any case.
TEST_F(ListTest, NamesAfterDeletionsAndManyCopies) {
    std::vector<_Molecule*> members;
    for (int i = 0; i < 6; ++i) members.push_back(add(("x" + std::to_string(i)).c_str()));
    EXPECT_EQ(DeleteListMolecule(members[0], list, 1), 0);
    EXPECT_EQ(DeleteListMolecule(members[5], list, 1), 0);
    EXPECT_EQ(DeleteListMolecule(members[2], list, 0), 0);
    ASSERT_EQ(list->count, 3);
    for (int i : {1, 3, 4}) EXPECT_EQ(FindListMolecule(list, ("x" + std::to_string(i)).c_str()), members[size_t(i)]);
    EXPECT_EQ(FindListMolecule(list, "x2"), nullptr) << "in the deleted area";
    EXPECT_EQ(FindListMolecule(list, "x5"), nullptr);
    EXPECT_EQ(GetListIndexForMolecule(list, members[4]), 2);

    _Molecule* taken = add("Water COPY 3");
    (void)taken;
    for (const char* wanted : {"Water copy", "Water copy 1", "Water copy 2", "Water copy 4"}) {
        const char* base = "Water";
        if (!ListNameIsTaken(list, base)) add(base);
        char* copy = MakeMoleculeCopyName(list, base);
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy, wanted);
        add(copy);
        free(copy);
    }
}

// The number of a copy's name follows the name copied; a name held by an
// item of the members' folder is passed over, and past the last number the
// name is the next free "M<n>".
TEST_F(ListTest, CopyNamesCountOnFromTheNameCopied) {
    for (const char* name : {"A", "A copy", "A copy 1", "B copy 7", "C copyX", "D copy"}) add(name);
    struct Case {
        const char* copied;
        const char* copy;
    };
    const Case cases[] = {
        {"A", "A copy 2"},             // "A copy" and "A copy 1" are taken
        {"A copy", "A copy 2"},        //
        {"A copy 1", "A copy 2"},      //
        {"B copy 7", "B copy 8"},      //
        {"B copy  3", "B copy 4"},     // blanks before the number
        {"C copyX", "C copyX copy"},   // no number: a base of its own
        {"D", "D copy 1"},             //
        {"E", "E copy"},               //
        {"a copy", "a copy 2"},        // taken in another case counts
    };
    for (const Case& c : cases) {
        char* copy = MakeMoleculeCopyName(list, c.copied);
        EXPECT_STREQ(copy, c.copy) << c.copied;
        free(copy);
    }

    // An item of the members' folder holds the name: the next number.
    ASSERT_EQ(mkdir(folder.File("E copy").c_str(), 0700), 0);
    std::ofstream(folder.File("E copy 1")) << "another member's data\n";
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.path.c_str()), &ref, nullptr), noErr);
    NewFSRefPtr(&ref, &list->temporaryFolder);
    char* copy = MakeMoleculeCopyName(list, "E");
    EXPECT_STREQ(copy, "E copy 2");
    free(copy);

    // Numbers run out at kMaxCopyNumber.
    add("F copy");
    for (long n = 1; n <= kMaxCopyNumber; ++n) add(("F copy " + std::to_string(n)).c_str());
    copy = MakeMoleculeCopyName(list, "F");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy).rfind("M", 0), 0u) << copy;
    EXPECT_FALSE(ListNameIsTaken(list, copy));
    free(copy);
}

TEST_F(ListTest, SheetTextGoldenAndBlocks) {
    _Molecule* a = add("Water \"wet\"");
    _Molecule* b = add("B\\2");
    a->view->shown = 1;
    for (_Molecule* m : {a, b}) Ident(m->view->record->rotation);
    b->view->record->translation[0] = 1.5f;
    AddListCell(&list->columnCells, "Weight", "MolWt()");
    AddListCell(&list->customRowCells, nullptr, "Average(E)");
    list->cellGeometry = static_cast<CellGeometryRec*>(calloc(1, sizeof(CellGeometryRec)));
    list->cellGeometry->rowCount = 2;
    list->cellGeometry->rowHeights = static_cast<int32_t*>(calloc(2, sizeof(int32_t)));
    list->cellGeometry->rowHeights[0] = 18;
    list->cellGeometry->rowHeights[1] = 20;
    OVString* text = nullptr;
    ASSERT_EQ(ComposeListSheetText(list, &text), 0);
    std::string sheet = GetOVStringBuffer(text);
    DisposeOVString(&text);
    EXPECT_EQ(sheet, Slurp(std::string(OV_TEST_DATA_DIR) + "/lists/sheet_golden"));

    // Read back into a fresh list holding the same molecules in other order.
    _DocInfo* other = nullptr;
    _MoleculeList* back = freshList(&other);
    for (const char* name : {"B\\2", "Water \"wet\""}) {
        _Molecule* m = NewListMolecule(back, pools, nullptr);
        ASSERT_EQ(MoleculeSetName(m, back, name), 0);
    }
    back->current = 0;
    int found = 0;
    ASSERT_EQ(ReadListSheetText(back, sheet.c_str(), &found), 0);
    EXPECT_EQ(found, 3);
    EXPECT_STREQ(back->molecules[0]->name, "Water \"wet\"");
    EXPECT_EQ(back->current, 0);  // the selected molecule
    EXPECT_EQ(back->molecules[1]->view->record->translation[0], 1.5f);
    ASSERT_EQ(back->columnCells.count, 1);
    EXPECT_STREQ(back->columnCells.cells[0].name, "Weight");
    EXPECT_STREQ(back->columnCells.cells[0].rule, "MolWt()");
    ASSERT_EQ(back->customRowCells.count, 1);
    EXPECT_EQ(back->customRowCells.cells[0].name, nullptr);
    ASSERT_NE(back->cellGeometry, nullptr);
    EXPECT_EQ(back->cellGeometry->rowCount, 2);
    EXPECT_EQ(back->cellGeometry->rowHeights[1], 20);
    DisposeDocument(&other);
}

// A sheet of many rows and columns: every height and width written comes
// back after the file is saved and read again, however long its line.
TEST_F(ListTest, ManyRowHeightsAndColumnWidthsSurviveSaveAndReopen) {
    const struct {
        int32_t rows, columns;
    } cases[] = {{400, 3}, {3, 400}, {2000, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.columns) + " columns");
        CellGeometryRec* g = static_cast<CellGeometryRec*>(calloc(1, sizeof(CellGeometryRec)));
        g->rowCount = c.rows;
        g->columnCount = c.columns;
        g->rowHeights = static_cast<int32_t*>(calloc(size_t(c.rows), sizeof(int32_t)));
        g->columnWidths = static_cast<int32_t*>(calloc(size_t(c.columns), sizeof(int32_t)));
        for (int32_t r = 0; r < c.rows; ++r) g->rowHeights[r] = r == c.rows - 1 ? 31 : 25;
        for (int32_t k = 0; k < c.columns; ++k) g->columnWidths[k] = k == c.columns - 1 ? 77 : 123;
        if (list->cellGeometry) {
            free(list->cellGeometry->rowHeights);
            free(list->cellGeometry->columnWidths);
            free(list->cellGeometry);
        }
        list->cellGeometry = g;
        const std::string path = folder.File("sheet");
        ASSERT_EQ(WriteListSheetFile(list, path.c_str()), 0);

        _DocInfo* other = nullptr;
        _MoleculeList* back = freshList(&other);
        FILE* file = fopen(path.c_str(), "r");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(ReadListSheetFile(back, file, nullptr), 0);
        fclose(file);
        ASSERT_NE(back->cellGeometry, nullptr);
        ASSERT_EQ(back->cellGeometry->rowCount, c.rows);
        ASSERT_EQ(back->cellGeometry->columnCount, c.columns);
        int wrongRows = 0, wrongColumns = 0;
        for (int32_t r = 0; r < c.rows; ++r) wrongRows += back->cellGeometry->rowHeights[r] != g->rowHeights[r];
        for (int32_t k = 0; k < c.columns; ++k)
            wrongColumns += back->cellGeometry->columnWidths[k] != g->columnWidths[k];
        EXPECT_EQ(wrongRows, 0);
        EXPECT_EQ(wrongColumns, 0);
        EXPECT_EQ(back->cellGeometry->rowHeights[c.rows - 1], 31) << "the last height of the line";
        EXPECT_EQ(back->cellGeometry->columnWidths[c.columns - 1], 77) << "the last width of the line";
        DisposeDocument(&other);
    }
}

// The molecules shown together carry their multiple-display flags: the
// multiple mode gives the current molecule its flag and takes them all
// away again; two names selected in a sheet flag both; a document that
// flags two molecules shows both in multiple mode, one alone is cleared.
TEST_F(ListTest, MultipleDisplayFlagsFollowTheListsMode) {
    _Molecule* a = add("A");
    _Molecule* b = add("B");
    _Molecule* c = add("C");
    list->current = 1;
    ASSERT_EQ(ToggleMultiple(list), 0);
    EXPECT_EQ(list->multiple, 1);
    EXPECT_EQ(b->multipleDisplay, 1);
    EXPECT_EQ(a->multipleDisplay, 0);
    a->multipleDisplay = 1;
    ASSERT_EQ(ToggleMultiple(list), 0);
    EXPECT_EQ(list->multiple, 0);
    for (_Molecule* m : {a, b, c}) EXPECT_EQ(m->multipleDisplay, 0) << m->name;

    ASSERT_EQ(ReadListSheetText(list, "MULTIPLE=OFF\nSELECTED\n\"A\"\n\"C\"\nENDSELECTED\n", nullptr), 0);
    EXPECT_EQ(list->multiple, 1);
    EXPECT_EQ(a->multipleDisplay, 1);
    EXPECT_EQ(c->multipleDisplay, 1);

    const struct {
        const char* name;
        int8_t flags[3];
        int multiple;
        int8_t after[3];
    } documents[] = {
        {"two flagged", {1, 0, 1}, 1, {1, 0, 1}},
        {"one flagged", {0, 1, 0}, 0, {0, 0, 0}},
        {"none", {0, 0, 0}, 0, {0, 0, 0}},
    };
    for (const auto& d : documents) {
        SCOPED_TRACE(d.name);
        list->multiple = 0;
        for (int i = 0; i < 3; ++i) {
            list->molecules[i]->multipleDisplay = d.flags[i];
            list->molecules[i]->view->shown = 0;
        }
        ApplyMultipleDisplayFlags(list);
        EXPECT_EQ(list->multiple, d.multiple);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(list->molecules[i]->multipleDisplay, d.after[i]) << i;
            EXPECT_EQ(list->molecules[i]->view->shown, d.after[i]) << i;
        }
    }
}

// The view commands are enabled while something can be seen: a biopolymer
// counts through its shown ribbons even with every atom hidden.
TEST_F(ListTest, APolymerWithHiddenAtomsIsVisibleThroughItsRibbons) {
    EXPECT_EQ(AnyStructurePotentiallyVisible(), 0) << "no main view: nothing";
    static MolEntityPools* shown = nullptr;
    shown = pools;
    OVIoHooks hooks = OVGetIoHooks();
    const OVIoHooks saved = hooks;
    hooks.mainPools = [] { return shown; };
    OVSetIoHooks(hooks);
    _Molecule* m = add("P", 2);
    _resRec* residue = insertResidue(m, "ALA");
    ASSERT_NE(residue, nullptr);
    const struct {
        const char* name;
        int32_t model, peptides;
        uint32_t structureRibbon, residueRibbon;
        int visible;
    } cases[] = {
        {"atoms drawn", 3, 0, 0, 0, 1},
        {"atoms hidden", 5, 0, 0, 0, 0},
        {"a peptide without ribbons", 5, 1, 0x20000, 0, 0},
        {"the structure's ribbons shown", 5, 1, 0x20001, 0, 1},
        {"a residue's own ribbon shown", 5, 1, 0x20000, 1, 1},
    };
    for (const auto& k : cases) {
        m->main->model = k.model;
        m->peptideCount = k.peptides;
        m->main->ribbonWord = k.structureRibbon;
        residue->ribbonWord = k.residueRibbon;
        EXPECT_EQ(AnyStructurePotentiallyVisible(), k.visible) << k.name;
    }
    m->peptideCount = 0;
    OVSetIoHooks(saved);
}

TEST_F(ListTest, SheetReaderRules) {
    // Without the results layer's hooks, plot blocks are carried like the
    // regression's (the plots' own tests read them as plots).
    _Molecule* a = add("A");
    _Molecule* b = add("B");
    _Molecule* c = add("C");
    struct Case {
        const char* text;
        int multiple, animate;
        const char* order;
    } cases[] = {
        {"MULTIPLE=ON\nANIMATE=ON\n", 1, 0, "ABC"},
        {"ANIMATE=YES\nMULTIPLE=ON\n", 1, 1, "ABC"},
        {"MULTIPLE=OFF\nSELECTED\n\"A\"\n\"C\"\nENDSELECTED\n", 1, 0, "ABC"},
        {"BEGIN_MOLECULE_ORDERING\n\"C\"\n\"nobody\"\n\"A\"\nEND_MOLECULE_ORDERING\n", 0, 0, "CAB"},
        {"BEGIN_MOL_POSITIONS\n\"B\"\n1 2 3\n\nEND_MOL_POS\n", 0, 0, "ABC"},
        {"BEGINSHEETSTATE\nCOLWIDTHS 99999999999 1 2\nROWHEIGHTS 2 5\nVISIBLE=YES\nENDSHEETSTATE\n", 0, 0, "ABC"},
    };
    for (const Case& k : cases) {
        list->molecules[0] = a;
        list->molecules[1] = b;
        list->molecules[2] = c;
        RebuildListNameIndex(list);
        list->multiple = list->animate = 0;
        list->current = 0;
        ASSERT_EQ(ReadListSheetText(list, k.text, nullptr), 0) << k.text;
        EXPECT_EQ(list->multiple, k.multiple) << k.text;
        EXPECT_EQ(list->animate, k.animate) << k.text;
        std::string order;
        for (int i = 0; i < 3; ++i) order += list->molecules[i]->name;
        EXPECT_EQ(order, k.order) << k.text;
        EXPECT_EQ(list->sheetVisible, 0);
    }
    EXPECT_EQ(b->view->record->translation[2], 3.0f);
    EXPECT_EQ(MoleculeRotation(b)[5], 1.0f);  // missing rotation: identity
    // Mac Roman cell lines of older files.
    ReadListSheetText(list, "ENCODING=0\nBEGIN_COLUMN_TITLES\n\"\"Caf\x8e\"x\"\nEND_COLUMN_TITLES\n", nullptr);
    EXPECT_STREQ(list->columnCells.cells[list->columnCells.count - 1].name, "Caf\xc3\xa9");
    EXPECT_EQ(list->encoding, kEncodingUTF8);  // what the next save declares
    ReadListSheetText(list, "BEGIN_COLUMN_TITLES\n\"\"Caf\x8e\"x\"\nEND_COLUMN_TITLES\n", nullptr);
    EXPECT_STREQ(list->columnCells.cells[list->columnCells.count - 1].name, "Caf\xc3\xa9") << "no line: Mac Roman";
    ReadListSheetText(list, "ENCODING=8000100\nBEGIN_COLUMN_TITLES\n\"\"Caf\xc3\xa9\"x\"\nEND_COLUMN_TITLES\n", nullptr);
    EXPECT_STREQ(list->columnCells.cells[list->columnCells.count - 1].name, "Caf\xc3\xa9");
    // Plot and regression blocks come back unchanged.
    ReadListSheetText(list, "BEGIN_PLOT_DEFINITION\nP 1\nEND_PLOT_DEFINITION\nBEGIN_REGRESSION\nR\nEND_REGRESSION\n", nullptr);
    OVString* text = nullptr;
    WriteSheetData(list, &text);
    EXPECT_NE(std::string(GetOVStringBuffer(text))
                  .find("END_CALC_RULES\nBEGIN_PLOT_DEFINITION\nP 1\nEND_PLOT_DEFINITION\nBEGIN_REGRESSION\nR\nEND_REGRESSION\nBEGIN_MOLECULE_ORDERING\n"),
              std::string::npos);
    DisposeOVString(&text);
}

// Saved with others, a molecule with a default name ("M" and a number)
// takes its compound's name-database name, numbered when the list has it
// already; a name that cannot be a file name is passed over.
TEST_F(ListTest, PackageSaveGivesDefaultNamesTheDatabaseName) {
    struct Case {
        const char* name;
        const char* compound;
        const char* saved;
    } cases[] = {
        {"Phenol", "", "Phenol"},         // a chosen name stays
        {nullptr, "Phenol", "Phenol1"},   // taken: numbered
        {nullptr, "Benzene", "Benzene"},
        {nullptr, "a/b", nullptr},        // not a file name: the default stays
        {nullptr, "", nullptr},           // no match
    };
    std::vector<_Molecule*> made;
    for (const Case& c : cases) {
        _Molecule* m = add(c.name, 2);
        SetOVString(&m->nameDB.names[1], c.compound);
        made.push_back(m);
    }
    std::vector<std::string> defaults;
    for (_Molecule* m : made) defaults.push_back(m->name);
    ASSERT_EQ(SaveListPackage(list, folder.File("named.olst").c_str(), false), 0);
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(std::string(made[i]->name), cases[i].saved ? cases[i].saved : defaults[i]) << i;
}

TEST_F(ListTest, PackageSaveAndOpen) {
    add("Benzene", 3);
    add("acetone", 2);
    add("Empty", 0);
    std::string package = folder.File("mine.olst");
    doc->dirty = 1;
    ASSERT_EQ(SaveListPackage(list, package.c_str(), false), 0);
    EXPECT_EQ(list->count, 2);  // the empty molecule went
    for (const char* name : {"Benzene.omol", "acetone.omol", "sheet", "listoutput", "Contents/Info.plist"})
        EXPECT_TRUE(fs::exists(package + "/" + name)) << name;
    EXPECT_FALSE(fs::exists(package + "/Empty.omol"));
    EXPECT_EQ(Slurp(package + "/Contents/Info.plist"), Slurp(std::string(OV_TEST_DATA_DIR) + "/lists/Info.plist"));
    EXPECT_EQ(fs::status(package + "/Contents").permissions() & fs::perms::all, fs::perms::owner_all);
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(package.c_str()), &ref, nullptr), noErr);
    FSCatalogInfo info;
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr), noErr);
    EXPECT_TRUE(reinterpret_cast<FileInfo*>(info.finderInfo)->finderFlags & kHasBundle);

    // A damaged member is reported by name; the rest opens in saved order.
    std::ofstream(package + "/Broken.omol") << "INPUT=9999~5~\n";
    _DocInfo* other = nullptr;
    _MoleculeList* back = freshList(&other);
    EXPECT_EQ(OpenListPackage(back, package.c_str()), 0);
    ASSERT_EQ(back->count, 2);
    EXPECT_STREQ(back->molecules[0]->name, "Benzene");
    EXPECT_STREQ(back->molecules[1]->name, "acetone");
    EXPECT_EQ(back->molecules[0]->main->centreCount, 3);
    EXPECT_EQ(back->encoding, kEncodingUTF8);
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_NE(OVShownAlerts()[0].message.find("Broken.omol"), std::string::npos);

    // Renaming a member and saving again leaves no stale file.
    fs::remove(package + "/Broken.omol");
    ASSERT_EQ(MoleculeSetName(back->molecules[1], back, "Propanone"), 0);
    other->dirty = 1;
    ASSERT_EQ(SaveListPackage(back, package.c_str(), false), 0);
    EXPECT_TRUE(fs::exists(package + "/Propanone.omol"));
    EXPECT_FALSE(fs::exists(package + "/acetone.omol"));
    DisposeDocument(&other);

    // A package of no readable member does not open.
    std::string broken = folder.File("broken.olst");
    fs::create_directory(broken);
    std::ofstream(broken + "/x.omol") << "nonsense";
    _MoleculeList* none = freshList(&other);
    OVClearAlerts();
    EXPECT_NE(OpenListPackage(none, broken.c_str()), 0);
    EXPECT_EQ(none->count, 0);
    DisposeDocument(&other);
}

// The words of a molecule's property block that the set-up holds in no
// field of its own survive saving and reopening the list, and reach the
// job's checks. NOSYMTRY, NOMOVE and PRINTLEV= vanished on reading, a
// solvent word became SOLVENT=SM54 and an isotope item of no atom went.
TEST_F(ListTest, PropertyBlockWordsSurviveSaveAndReopen) {
    _Molecule* m = add("Propane", 3);
    TakeKeywordsLine(m, "SOPT AM1");
    ASSERT_EQ(readFEPropin(m, "NOSYMTRY NOMOVE PRINTLEV=2 SOLVENT=WATER THERMO\n WT=9~2 wt=1~13\nENDPROPIN"), 0);
    // The keywords line and the property input the job is given.
    auto jobWords = [](_Molecule* molecule) {
        OVString* line = nullptr;
        OVString* propin = nullptr;
        EXPECT_EQ(ComposeORVANTAKeywordsLine(&molecule->calc, &line), 0);
        EXPECT_EQ(composePropin(molecule, &molecule->calc, &propin), 0);
        auto text = [](OVString* s) { return std::string(s && GetOVStringBuffer(s) ? GetOVStringBuffer(s) : ""); };
        const std::pair<std::string, std::string> words{text(line), text(propin)};
        DisposeOVString(&line);
        DisposeOVString(&propin);
        return words;
    };
    const auto written = jobWords(m);
    EXPECT_EQ(written.first, "SOPT AM1 NOSYMTRY  NOMOVE PRINTLEV=2");
    EXPECT_EQ(written.second, "THERMO SOLVENT=WATER WT=9~2\n WT=1~13");
    _DocInfo* saved = doc;
    _MoleculeList* savedList = list;
    std::vector<_DocInfo*> reopened;
    for (const char* name : {"first.olst", "second.olst"}) {
        SCOPED_TRACE(name);
        const std::string package = folder.File(name);
        saved->dirty = 1;
        ASSERT_EQ(SaveListPackage(savedList, package.c_str(), false), 0);
        reopened.push_back(nullptr);
        _MoleculeList* back = freshList(&reopened.back());
        ASSERT_EQ(OpenListPackage(back, package.c_str()), 0);
        ASSERT_EQ(back->count, 1);
        _Molecule* read = back->molecules[0];
        const auto reread = jobWords(read);
        EXPECT_EQ(reread, written);
        EXPECT_EQ(read->calc.useSymmetry, 0);
        EXPECT_EQ(read->main->centres[0]->isotope, 13);
        EXPECT_EQ(JobWordRefusal(reread.first.c_str(), reread.second.c_str()),
                  "PRINTLEV=2 at AM1 is not available on this system: only the mechanics engine takes it.");
        saved = reopened.back();
        savedList = back;
    }
    for (_DocInfo* d : reopened) DisposeDocument(&d);
}

TEST_F(ListTest, MolecularWeightAgainstRDKit) {
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/lists/molwt.txt");
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        double expected = 0;
        fields >> name >> expected;
        _Molecule* m = add(nullptr, 0);
        int z;
        while (fields >> z) insertAtom(m, nullptr, z, kGeometryTetrahedral, 0, 0, 0, 0);
        EXPECT_NEAR(MolecularWeight(m), expected, 0.01) << name;
        ++rows;
    }
    EXPECT_GE(rows, 5);
    EXPECT_EQ(MolecularWeight(add(nullptr, 0)), 0.0);
}

TEST_F(ListTest, NameLookupAndScale) {
    _Molecule* m = add("X", 3);
    SetMainMoleculeProperties(m, 1);
    EXPECT_STREQ(GetOVStringBuffer(m->nameDB.names[2]), " {[C].[C].[C]}");  // three bare carbons, no name
    EXPECT_EQ(m->nameDB.cluster, nullptr);
    // A GL view is all the scale needs; it is never drawn here.
    alignas(void*) char viewRecord[64] = {};
    _glx* view = reinterpret_cast<_glx*>(viewRecord);
    m->view->glx = view;
    m->view->record->scale = 1;
    SetScaleForMolecule(m, 0, 10);  // only zooms out
    EXPECT_EQ(m->view->record->scale, 1.0f);
    SetScaleForMolecule(m, 1, 10);
    EXPECT_LT(m->view->record->scale, 5.0f);
    _Molecule* empty = add("E", 0);
    empty->view->glx = view;
    empty->view->record->scale = 7;
    SetScaleForMolecule(empty, 1, 10);  // no radius: scale left alone
    EXPECT_EQ(empty->view->record->scale, 7.0f);
    // A periodic cell 20 A on a side is kept whole: its half edge times the
    // square root of 2 is the radius.
    for (int k = 0; k < 3; ++k) {
        empty->boxes[1].minimum[k] = -10;
        empty->boxes[1].maximum[k] = 10;
    }
    empty->boxes[1].show = 1;
    SetScaleForMolecule(empty, 1, 10);
    EXPECT_NEAR(empty->view->record->scale, 10 / 2 / (10 * std::sqrt(2.0)), 1e-5);
    m->view->glx = empty->view->glx = nullptr;
}

TEST_F(ListTest, PackageFoldersAndListFiles) {
    std::string parent = folder.path;
    std::string package = folder.File("old.olst");
    fs::create_directory(package);
    std::ofstream(package + "/old") << "BEGINOUTPUT\nENDOUTPUT\n";  // the older list file
    add("m", 1);
    std::string listFile;
    int found = 0, seen = 0;
    ASSERT_EQ(SaveListPackage(list, package.c_str(), false), 0);
    ASSERT_EQ(GetListFromPackage(package.c_str(), &listFile, &found, &seen), 0);
    EXPECT_EQ(found, 1);

    // Making the container again renames the older file to listoutput,
    // or deletes it when listoutput exists as well.
    fs::remove(package + "/listoutput");
    ASSERT_EQ(createListContainer(doc, parent.c_str(), "old.olst"), 0);
    EXPECT_TRUE(fs::exists(package + "/listoutput"));
    EXPECT_FALSE(fs::exists(package + "/old"));
    std::ofstream(package + "/old") << "x\n";
    ASSERT_EQ(createListContainer(doc, parent.c_str(), "old.olst"), 0);
    EXPECT_FALSE(fs::exists(package + "/old"));
    EXPECT_EQ(createListContainer(doc, parent.c_str(), "../escape"), -37);

    // A folder of molecule documents without a list file.
    std::string loose = folder.File("loose");
    fs::create_directory(loose);
    fs::copy_file(package + "/m.omol", loose + "/m.omol");
    ASSERT_EQ(GetListFromPackage(loose.c_str(), &listFile, &found, &seen), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(seen, 1);

    // A lone default-named molecule takes the list's name when saved.
    _DocInfo* single = nullptr;
    _MoleculeList* one = freshList(&single);
    MoleculeListCopyName(one, "Ethane");
    _Molecule* lone = NewListMolecule(one, pools, nullptr);
    insertAtom(lone, nullptr, 6, kGeometryTetrahedral, 0, 0, 0, 0);
    ASSERT_EQ(SaveListPackage(one, folder.File("ethane.olst").c_str(), false), 0);
    EXPECT_STREQ(lone->name, "Ethane");
    EXPECT_TRUE(fs::exists(folder.File("ethane.olst/Ethane.omol")));
    DisposeDocument(&single);

    std::string name;
    MoleculeListCopyName(list, "Alkanes");
    ASSERT_EQ(SupplyDefaultName(doc, &name), 0);
    EXPECT_EQ(name, "Alkanes.olst");
}

// A save is where a document's history starts again, whichever save it is
// (the list package's, which Submit makes too, or a member's own): the Edit
// menu no longer offers to undo what came before it, and an undo asked for
// anyway leaves the saved structure alone. (An undo past the save brought
// back the empty molecule of a paste, over the job's results.)
TEST_F(ListTest, EverySaveClearsTheUndoOfWhatItSaved) {
    _Molecule* m = add("Formic", 3);
    // The list's undo through a codec of its own: the sheet lives above.
    SetListUndoSheetCodec([](_MoleculeList*, OVString** text) { return SetOVString(text, "sheet"); },
                          [](_MoleculeList*, const char*) { return 0; });
    // The application knows its molecules; here every one is live.
    OVIoHooks hooks = OVGetIoHooks();
    hooks.liveMolecule = [](const void*) { return 1; };
    const OVIoHooks kept = OVSetIoHooks(hooks);
    const std::string package = folder.File("formic.olst");
    const struct {
        const char* name;
        bool listToo;  // the save clears the list's undo as well
    } saves[] = {{"list package", true}, {"molecule document", false}};
    for (const auto& save : saves) {
        SCOPED_TRACE(save.name);
        saveUndoList(list);
        ListChange(list, "Undo Add Molecule");
        ASSERT_STREQ(ListUndoTitle(list), "Undo Add Molecule");
        saveUndoGeometry(m);
        insertAtom(m, nullptr, 8, kGeometryTrigonal, 0, 0, 1.3, 0);
        m->editFlags |= kEditStructure;
        GeometryChange(m, "Undo Paste");
        ASSERT_EQ(GetUndoMenuState()->target, kUndoStructure);
        doc->dirty = 1;
        if (save.listToo)
            ASSERT_EQ(SaveListPackage(list, package.c_str(), false), 0);
        else
            ASSERT_EQ(SaveMacOrvantaFile(m->doc), 0);
        EXPECT_EQ(GetUndoMenuState()->target, kUndoNothing) << GetUndoMenuState()->title;
        EXPECT_STREQ(GetUndoMenuState()->title, "Can't Undo");
        EXPECT_TRUE(!m->undo[0].text || GetOVStringLen(m->undo[0].text) == 0);
        EXPECT_EQ(m->editFlags, 0u);
        if (save.listToo) {
            EXPECT_STREQ(ListUndoTitle(list), "");
        }
        const int32_t atoms = m->main->centreCount;
        EXPECT_EQ(UndoStructure(m), 0);
        EXPECT_EQ(m->main->centreCount, atoms) << "the saved structure stays";
    }
    SetListUndoSheetCodec(nullptr, nullptr);
    OVSetIoHooks(kept);
}
