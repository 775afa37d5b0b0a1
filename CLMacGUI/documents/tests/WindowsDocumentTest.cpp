// Windows-version documents: a document of another writer (tools/windoc,
// packed by libgsf) imported; a list exported and imported again with its
// ligand points, constraints, points, planes, residues and cells; twelve
// molecules as M0000-M0011; section access; a failed export leaves no file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "CLMacGUI/model/CachedCells.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/documents/BinaryIO.h"
#include "CLMacGUI/documents/CSSFile.h"
#include "CLMacGUI/documents/ExchangeFile.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/PCGeometry.h"
#include "CLMacGUI/documents/SafeWrite.h"
#include "CLMacGUI/documents/WindowsDocument.h"
#include "CLMacGUI/documents/tests/TempFolder.h"
#include "CLMacGUI/documents/tests/WindowsDocumentFixture.h"
#include "CLMacGUI/model/FreeLabel.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/ReactionArrows.h"
#include "CLMacGUI/documents/DocumentFiles.h"

namespace fs = std::filesystem;

// The document comes from another writer, so an error that our exporter and importer share, which
// a round trip would not show, can show here.
TEST_F(WindowsDocumentTest, TheirDocumentImports) {
    int status = 1;
    _MoleculeList* l = Import(kTheirs, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(l->count, 2);  // the empty Molecule stream makes no molecule
    EXPECT_EQ(l->globalFlags & 4u, 4u);  // three shorts, the first 1
    _Molecule* a = l->molecules[0];
    EXPECT_STREQ(a->name, "ABC");
    ASSERT_EQ(l->columnCells.count, 1);
    EXPECT_STREQ(l->columnCells.cells[0].rule, "E(ABC)");
    EXPECT_EQ(a->docType, 0x50437373u);
    ASSERT_NE(a->storage, nullptr);
    // The molecule remembers which storage it came from; the section calls at the end of this test
    // name the same storage by this path.
    EXPECT_STREQ(a->storage->path, "/Molecules/M0000");
    ASSERT_EQ(a->main->centreCount, 4);
    EXPECT_EQ(a->main->model, 2);
    EXPECT_EQ(a->main->centres[1]->model, -1);  // model bit with 0x400000: the structure's
    EXPECT_EQ(a->main->centres[2]->model, 3);
    EXPECT_EQ(a->main->centres[1]->formalCharge.numerator, 1);
    EXPECT_EQ(a->main->centres[3]->geometry, kGeometryLigandPoint);
    EXPECT_EQ(a->main->centres[3]->linkCount, 2);
    ASSERT_EQ(a->constraintCount, 3);
    // 257 is 1 + 256: kind 1 holds two centres, and 256 marks a dynamic constraint, which has an
    // end value and steps. In the same way 513 below is 512 + 1. The round trip test builds its
    // constraints from the same numbers.
    EXPECT_EQ(a->constraints[0]->kind, 257);
    EXPECT_EQ(a->constraints[0]->steps, 3);
    EXPECT_DOUBLE_EQ(a->constraints[0]->endValue, 2.0);
    EXPECT_EQ(a->constraints[1]->kind, 2);
    EXPECT_EQ(a->constraints[2]->kind, 513);
    EXPECT_EQ(a->pointCount, 1);
    EXPECT_EQ(a->planeCount, 1);
    EXPECT_EQ(a->calc.multiplicity, 1);
    ASSERT_NE(a->view, nullptr);
    EXPECT_FLOAT_EQ(a->view->record->rotation[0], 1.0f);
    EXPECT_FLOAT_EQ(a->view->record->rotation[12], 0.0f);
    EXPECT_FLOAT_EQ(a->view->record->rotation[15], 1.0f);
    _Molecule* b = l->molecules[1];
    EXPECT_STREQ(b->name, "Molecule002");
    EXPECT_EQ(b->main->centreCount, 2);  // from its Input stream

    // Section access from the document again.
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(kTheirs.c_str()), &ref, nullptr), noErr);
    OVString* text = nullptr;
    // Section 6 is the output text, the same lines that a molecule document saved from this
    // molecule must hold after BEGINOUTPUT. The caller owns the string and disposes of it.
    EXPECT_EQ(PCStructuredStorageMakeSectionString(&ref, "/Molecules/M0000", 6, &text), 0);
    EXPECT_STREQ(text->buffer, "first line\nsecond line\nENDOUTPUT\n");
    DisposeOVString(&text);
    char* data = nullptr;
    int32_t length = 0;
    // Three refusals that must stay distinct: 12 is not a section number, 4 is one but this
    // molecule has no stream for it, and a null file reference is reported as no file even though
    // the path and the section are good.
    EXPECT_EQ(PCStructuredStorageGetSectionData(&ref, "/Molecules/M0000", 12, &data, &length), kPCBadSection);
    EXPECT_EQ(PCStructuredStorageGetSectionData(&ref, "/Molecules/M0000", 4, &data, &length), kPCNoStream);
    EXPECT_EQ(PCStructuredStorageGetSectionData(nullptr, "/Molecules/M0000", 1, &data, &length), kPCNoFile);
}

// The first molecule carries one or more of each thing that is compared after the import. The
// eleven others hold a single atom each and are there to bring the storage numbers to two digits
// and to show that the list order is kept.
TEST_F(WindowsDocumentTest, ExportImportRoundTrip) {
    _Molecule* m = NewListMolecule(list, pools, nullptr);
    ASSERT_EQ(MoleculeSetName(m, list, "ligand set"), 0);
    _Center* c0 = insertAtom(m, nullptr, 6, 4, 0, 0, 0, 0);
    _Center* c1 = insertAtom(m, nullptr, 7, 3, 0, 1.4, 0, 0);
    _Center* c2 = insertAtom(m, nullptr, 8, 1, 0, 0, 1.3, 0);
    // A ligand point is a centre with atomic number 0 and its own geometry, tied to its atoms by
    // links of order 0. Those links count like others: the two here and the two bonds make the 4
    // links expected after the import, and the point's own linkCount is 2.
    _Center* lp = insertAtom(m, nullptr, 0, kGeometryLigandPoint, 0, 0.7, 0.6, 0);
    insertLink(m, c0, c1, 1);
    insertLink(m, c0, c2, 2);
    insertLink(m, lp, c0, 0);
    insertLink(m, lp, c1, 0);
    c1->formalCharge = CFraction(1, 1);
    insertConstraint(m, 0, 1, c0, c1, nullptr, nullptr, 1.5, 0, 0, 0);               // fixed
    // The value runs from 100 to 120 in 5 steps; both the end value and the steps must come back,
    // as well as the kind 258.
    insertConstraint(m, 0, 2 + 256, c1, c0, c2, nullptr, 100.0, 120.0, 5, 0.0);      // dynamic
    insertConstraint(m, 0, 513, c0, c2, nullptr, nullptr, 2.5, 0, 1, 0);             // NOE
    _Center* anchors[3] = {c0, c1, c2};
    // One array serves both calls: the point takes the first two anchors, the plane all three.
    insertPoint(m, anchors, 2);
    insertPlane(m, anchors, 3);
    _resRec* residue = insertResidue(m, "GLY");
    residue->chain = FindChainByID(m, 1);
    residue->sequence = 1;
    addSingleResidueCenter(residue, c0);
    addSingleResidueCenter(residue, c1);
    _pepRec* peptide = insertPeptide(m, 1, residue);
    peptide->ca = c0;
    peptide->n = c1;
    // The list's column and the molecule's own cell share the name Energy but have different
    // rules, so a mix-up of the two places they are stored in would show: the column must return
    // E(ligand set) and the molecule =-7.5.
    AddListCell(&list->columnCells, "Energy", "E(ligand set)");
    AddCachedCell(&m->cells, "Energy", "=-7.5");  // the molecule's own cell goes to its Rules stream
    AddListCell(&list->customRowCells, "Row", "1+1");
    for (int i = 1; i < 12; ++i) {
        _Molecule* more = NewListMolecule(list, pools, nullptr);
        // The x coordinate is the molecule's index in the list, so the last one, at index 11, must
        // come back with x = 11.
        insertAtom(more, nullptr, 6, 4, 0, i, 0, 0);
    }
    const std::string path = folder.File("set.orvanta");
    ASSERT_EQ(PCOrvantaExportPath(path.c_str(), list), 0);
    // tools/windoc/make_fixtures.py --check reads a kept copy with olefile and libgsf.
    if (const char* keep = getenv("OV_WINDOC_KEEP")) fs::copy_file(path, keep, fs::copy_options::overwrite_existing);

    // Twelve storages in list order.
    CSSFile file;
    // CSSFile calls return 1 for success, while the export and import calls return 0.
    ASSERT_EQ(file.Open(path.c_str(), "r"), 1);
    std::vector<std::string> storages;
    ASSERT_EQ(file.StorageList("/Molecules", storages), 1);
    file.Close();
    ASSERT_EQ(storages.size(), 12u);
    EXPECT_EQ(storages.front(), "M0000");
    EXPECT_EQ(storages.back(), "M0011");

    int status = 1;
    _MoleculeList* l = Import(path, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(l->count, 12);
    _Molecule* r = l->molecules[0];
    EXPECT_STREQ(r->name, "ligand set");
    // Centres come back in the order they were inserted, so indices 0 to 3 stand for c0, c1, c2
    // and lp in the checks below.
    ASSERT_EQ(r->main->centreCount, 4);
    EXPECT_EQ(r->main->centres[3]->geometry, kGeometryLigandPoint);
    EXPECT_EQ(r->main->centres[3]->linkCount, 2);
    EXPECT_EQ(r->main->linkCount, 4);
    EXPECT_EQ(r->main->centres[1]->formalCharge.numerator, 1);
    ASSERT_EQ(r->constraintCount, 3);
    EXPECT_EQ(r->constraints[0]->kind, 1);
    EXPECT_DOUBLE_EQ(r->constraints[0]->value, 1.5);
    EXPECT_EQ(r->constraints[1]->kind, 2 + 256);
    EXPECT_EQ(r->constraints[1]->steps, 5);
    EXPECT_DOUBLE_EQ(r->constraints[1]->endValue, 120.0);
    EXPECT_EQ(r->constraints[2]->kind, 513);
    EXPECT_EQ(r->pointCount, 1);
    EXPECT_EQ(r->planeCount, 1);
    ASSERT_EQ(r->residueCount, 1);
    ASSERT_EQ(r->peptideCount, 1);
    // Compared as pointers: the peptide must refer to the imported molecule's own centres, not
    // merely to atoms that look alike.
    EXPECT_EQ(r->peptides[0]->ca, r->main->centres[0]);
    EXPECT_EQ(r->peptides[0]->n, r->main->centres[1]);
    ASSERT_EQ(l->columnCells.count, 1);
    EXPECT_STREQ(l->columnCells.cells[0].rule, "E(ligand set)");
    ASSERT_EQ(l->customRowCells.count, 1);
    ASSERT_EQ(CachedCellCount(r->cells), 1);
    EXPECT_STREQ(GetNamedCachedCellRule(r->cells, "Energy"), "=-7.5");
    EXPECT_EQ(l->molecules[1]->cells, nullptr);  // an empty Rules stream adds nothing
    EXPECT_DOUBLE_EQ(l->molecules[11]->main->centres[0]->x, 11.0);
    EXPECT_EQ(l->plotCount, 0);  // the plots are the results layer's
}

// A nucleotide residue keeps its record and its five identifying atoms, and
// reaction arrows come back with their ends (an atom, a bond, the gap
// between two atoms) and their labels, in their order.
TEST_F(WindowsDocumentTest, NucleotidesAndArrowsRoundTrip) {
    _Molecule* m = NewListMolecule(list, pools, nullptr);
    _Center* c[6];
    // A chain of six atoms 1.5 apart, all oxygen except the phosphorus at index 2. Five of them
    // get a role in the nucleotide record; the sixth belongs to the residue only, so the residue's
    // centre count must be 6 and not 5.
    for (int i = 0; i < 6; ++i) c[i] = insertAtom(m, nullptr, i == 2 ? 15 : 8, 4, 0, 1.5 * i, 0, 0);
    for (int i = 0; i < 5; ++i) insertLink(m, c[i], c[i + 1], 1);
    _resRec* residue = insertResidue(m, "G");
    residue->chain = FindChainByID(m, 1);
    residue->sequence = 3;
    for (_Center* a : c) addSingleResidueCenter(residue, a);
    _NucleotideRec* n = insertNucleotide(m, "G", residue);
    ASSERT_NE(n, nullptr);
    n->o3 = c[0], n->o5 = c[1], n->phosphorus = c[2], n->o1p = c[3], n->o2p = c[4];
    struct Arrow {
        // The kind alone does not tell an atom from a gap: both have kind 1, and a second atom
        // index makes it a gap. Kind 8 is a bond, given by its two atoms.
        int32_t sourceKind, targetKind;
        int from[2], to[2];  // atom indices, -1 for none
        const char* label;
    };
    // The labels skip from 2 to 7 so that a reader which numbered the arrows afresh would be
    // caught.
    const Arrow arrows[] = {
        {1, 1, {0, -1}, {5, -1}, "Transition 1"},  // atom to atom
        {8, 8, {1, 2}, {3, 4}, "Transition 2"},    // bond to bond
        {1, 1, {5, -1}, {0, 3}, "Transition 7"},   // atom to the gap between two atoms
    };
    for (const Arrow& a : arrows) {
        _Transition* t = NewTransition(m);
        ASSERT_NE(t, nullptr);
        t->sourceKind = a.sourceKind, t->targetKind = a.targetKind, t->shown = 1;
        // The four centres are two for the source followed by two for the target. The third arrow
        // becomes c[5], null, c[0], c[3].
        for (int k = 0; k < 2; ++k) {
            t->centres[k] = a.from[k] < 0 ? nullptr : c[a.from[k]];
            t->centres[2 + k] = a.to[k] < 0 ? nullptr : c[a.to[k]];
        }
        ASSERT_EQ(reserveLabel(&m->labels, a.label), 1);
        t->label = strdup(a.label);
    }
    // The next line relies on a new arrow going to the head of the list, so that m->transitions is
    // this one. It gets a source atom but no target, and the import must therefore find 3 arrows,
    // not 4.
    NewTransition(m)->sourceKind = 1;  // not complete: not written
    m->transitions->centres[0] = c[0];
    const std::string path = folder.File("arrows.orvanta");
    ASSERT_EQ(PCOrvantaExportPath(path.c_str(), list), 0);

    int status = 1;
    _MoleculeList* l = Import(path, &status);
    ASSERT_EQ(status, 0);
    _Molecule* r = l->molecules[0];
    ASSERT_EQ(r->main->centreCount, 6);
    _Center* const* atoms = r->main->centres;
    ASSERT_EQ(r->nucleotideCount, 1);
    const _NucleotideRec* back = r->nucleotides[0];
    EXPECT_EQ(back->base, 2);
    ASSERT_NE(back->residue, nullptr);
    // The nucleotide is only useful with its residue attached, so the checks follow the pointers
    // from the record to the residue, on to the chain and back to the chain's head.
    EXPECT_EQ(back->residue->kind, kResidueNucleotide);
    EXPECT_EQ(back->residue->sequence, 3) << "the number as written, not renumbered from 1";
    ASSERT_NE(back->residue->chain, nullptr);
    EXPECT_EQ(back->residue->chain->number, 1);
    EXPECT_EQ(back->residue->chain->head, back->residue);
    EXPECT_EQ(back->residue->centreCount, 6);
    EXPECT_EQ(back->o3, atoms[0]);
    EXPECT_EQ(back->o5, atoms[1]);
    EXPECT_EQ(back->phosphorus, atoms[2]);
    EXPECT_EQ(back->o1p, atoms[3]);
    EXPECT_EQ(back->o2p, atoms[4]);
    ASSERT_EQ(NumberOfTransitions(r), 3);
    const _Transition* t = r->transitions;
    // New arrows go to the head, so the list runs from the newest to the oldest and is compared
    // with the table backwards: the head must be Transition 7, the last row.
    for (int i = 2; i >= 0; --i, t = t->next) {
        const Arrow& a = arrows[i];
        SCOPED_TRACE(a.label);
        EXPECT_EQ(t->sourceKind, a.sourceKind);
        EXPECT_EQ(t->targetKind, a.targetKind);
        EXPECT_EQ(t->shown, 1);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(t->centres[k], a.from[k] < 0 ? nullptr : atoms[a.from[k]]);
            EXPECT_EQ(t->centres[2 + k], a.to[k] < 0 ? nullptr : atoms[a.to[k]]);
        }
        ASSERT_NE(t->label, nullptr);
        EXPECT_STREQ(t->label, a.label);
    }
}

// The export is made to fail twice, once with nothing at the path and once over an existing file.
// The first must not create the file, the second must leave its three bytes as they were.
TEST_F(WindowsDocumentTest, FailedExportLeavesNoFileAndKeepsTheOld) {
    _Molecule* m = NewListMolecule(list, pools, nullptr);
    insertAtom(m, nullptr, 6, 4, 0, 0, 0, 0);
    const std::string path = folder.File("new.orvanta");
    OVDocFileMethods failing{};
    failing.rename = [](const char*, const char*) { return -1; };
    // The file methods are shared by the whole program, so the former ones are kept and put back.
    // The checks in between are EXPECT, not ASSERT: a failed ASSERT would leave the test early,
    // with the failing rename still in place for the tests that follow.
    OVDocFileMethods saved = OVDocSetFileMethods(&failing);
    EXPECT_NE(PCOrvantaExportPath(path.c_str(), list), 0);
    EXPECT_FALSE(fs::exists(path));
    WriteAll(path, {7, 7, 7});
    EXPECT_NE(PCOrvantaExportPath(path.c_str(), list), 0);
    OVDocSetFileMethods(&saved);
    EXPECT_EQ(ReadAll(path), (std::vector<unsigned char>{7, 7, 7}));
    // The old file is the one entry the folder may hold after both failures.
    size_t entries = 0;
    for (auto& e : fs::directory_iterator(folder.path)) (void)e, ++entries;
    EXPECT_EQ(entries, 1u);  // no temporary file left behind
}

TEST_F(WindowsDocumentTest, DamagedDocuments) {
    int status = 1;
    // 600 bytes is more than the 512-byte header of a compound file, so the document is not merely
    // too short: its content has to be recognised as wrong.
    WriteAll(folder.File("junk.orvanta"), std::vector<unsigned char>(600, 0x41));
    Import(folder.File("junk.orvanta"), &status);
    EXPECT_EQ(status, kPCHeaderCorrupted);
    Import(folder.File("missing.orvanta"), &status);
    EXPECT_EQ(status, kPCNoPrivileges);
    // Opening for writing and closing at once gives a container that can be read but holds no
    // molecules. It must be told apart from a corrupted header.
    CSSFile file;
    ASSERT_EQ(file.Open(folder.File("empty.orvanta").c_str(), "w"), 1);
    file.Close();
    Import(folder.File("empty.orvanta"), &status);
    EXPECT_EQ(status, kPCNoMolecules);
}

// An imported molecule is taken two ways from here: exported again as a Windows-version document,
// whose Rules stream must match the source byte for byte, and saved as a molecule document, which
// must contain the output text of the source.
TEST_F(WindowsDocumentTest, AMoleculeOfTheirsSavedAsAMoleculeDocumentKeepsItsOutput) {
    int status = 1;
    _MoleculeList* l = Import(kTheirs, &status);
    ASSERT_EQ(status, 0);
    _Molecule* m = l->molecules[0];
    // The molecule's cells are kept as read and written back by an export.
    const std::string again = folder.File("again.orvanta");
    ASSERT_EQ(PCOrvantaExportPath(again.c_str(), l), 0);
    CSSFile theirs, ours;
    ASSERT_EQ(theirs.Open(kTheirs.c_str(), "r"), 1);
    ASSERT_EQ(ours.Open(again.c_str(), "r"), 1);
    char* a = nullptr;
    char* b = nullptr;
    int32_t la = 0, lb = 0;
    ASSERT_EQ(ReadPCStream(theirs, "/Molecules/M0000/Rules", &a, &la), 0);
    ASSERT_EQ(ReadPCStream(ours, "/Molecules/M0000/Rules", &b, &lb), 0);
    // The strings are built from the lengths returned, not up to a terminator, so zero bytes
    // within the streams and a difference in length are compared too. The buffers belong to the
    // caller and are freed below.
    EXPECT_EQ(std::string(a, size_t(la)), std::string(b, size_t(lb)));
    free(a);
    free(b);
    theirs.Close();
    ours.Close();

    const std::string path = folder.File("abc.omol");
    ASSERT_EQ(SaveOmolToPath(m, nullptr, path.c_str()), 0);
    auto bytes = ReadAll(path);
    const std::string text(bytes.begin(), bytes.end());
    // BEGINOUTPUT is added by the save; the lines after it are what section 6 of the source
    // returns.
    EXPECT_NE(text.find("BEGINOUTPUT\nfirst line\nsecond line\nENDOUTPUT\n"), std::string::npos);
}


// The ribbon bits of the display word and of a residue record, both ways:
// each style has its bits, "shown" is the high word's 4, and a word without
// ribbon bits reads as 0.
TEST(PCRibbonWord, EncodesAndDecodesEachStyle) {
    // The low word 0x10000000 does not settle the style by itself: with a high word of 1 it reads
    // as 0x20000, and with 6, which is 4 + 2, as 0x40001, where the 4 gives the final 1 for shown
    // and the 2 selects 0x40000. Bits that are not for ribbons, such as the 4 in 0x50000004 or the
    // whole of 0x09, must not reach the result.
    const struct {
        uint32_t low, high, word;
    } decoded[] = {
        {0x50000004, 4, 0x10001}, {0x09, 0, 0},          {0x90000000, 0, 0x80000}, {0x10000000, 1, 0x20000},
        {0x10000000, 6, 0x40001}, {0, 4, 1},             {0x40000000, 0, 0x10000}, {0x20000000, 0, 0},
    };
    for (const auto& c : decoded)
        EXPECT_EQ(PCDecodeRibbonWord(c.low, c.high), c.word) << std::hex << c.low << " " << c.high;
    // The bits hold the high word shifted up by 32 and the low word beneath it. For 0x40001 that
    // is 6 above and 0x10000000 below. The column back differs from word in one row, 0x30001,
    // where only shown survives.
    const struct {
        uint32_t word;
        uint64_t bits;
        uint32_t back;  // read from the bits again
    } encoded[] = {
        {0x20000, (uint64_t(1) << 32) | 0x10000000, 0x20000},
        {0x40001, (uint64_t(6) << 32) | 0x10000000, 0x40001},
        {0x80000, 0x90000000, 0x80000},
        {0x10001, (uint64_t(4) << 32) | 0x50000000, 0x10001},
        {0x30001, uint64_t(4) << 32, 1},  // a style without bits
        {0, 0, 0},
    };
    for (const auto& c : encoded) {
        EXPECT_EQ(PCEncodeRibbonWord(c.word), c.bits) << std::hex << c.word;
        EXPECT_EQ(PCDecodeRibbonWord(uint32_t(c.bits), uint32_t(c.bits >> 32)), c.back) << std::hex << c.word;
    }
}

// A molecule's and its residues' ribbon words come back from an exported
// document; a hidden biopolymer comes back with its ribbons shown.
TEST_F(WindowsDocumentTest, RibbonWordsRoundTrip) {
    // Two words change on the way. In the third row the model is 5 and the structure word 0 comes
    // back as 1, with the shown bit set, while the model stays 5. In the fourth the residue's
    // style 0x30000 is dropped and 1 is left, while the structure's 0x80001 in the same row is
    // kept.
    const struct {
        const char* name;
        int32_t model;
        uint32_t structure, residue;          // written
        uint32_t structureBack, residueBack;  // read
    } cases[] = {
        {"plain, shown", 2, 0x10001, 0x20001, 0x10001, 0x20001},
        {"by chain, hidden", 3, kRibbonByChain, 0, kRibbonByChain, 0},
        {"hidden atoms show the ribbons", 5, 0, kRibbonByResidue | 1, 1, kRibbonByResidue | 1},
        {"a style without bits keeps only shown", 3, 0x80001, 0x30001, 0x80001, 1},
    };
    // One molecule is made for each row, in the order of the table, so after the import molecule i
    // is checked against row i.
    for (const auto& c : cases) {
        _Molecule* m = NewListMolecule(list, pools, nullptr);
        _Center* a = insertAtom(m, nullptr, 7, 4, 0, 0, 0, 0);
        _Center* b = insertAtom(m, nullptr, 6, 4, 0, 1.45, 0, 0);
        insertLink(m, a, b, 1);
        _resRec* residue = insertResidue(m, "GLY");
        residue->chain = FindChainByID(m, 1);
        residue->sequence = 1;
        addSingleResidueCenter(residue, a);
        addSingleResidueCenter(residue, b);
        _pepRec* peptide = insertPeptide(m, 1, residue);
        // A nitrogen and a carbon are enough for the peptide record here; the residue's ribbon
        // word is what is being tested.
        peptide->n = a, peptide->ca = b;
        m->main->model = c.model;
        m->main->ribbonWord = c.structure;
        residue->ribbonWord = c.residue;
    }
    const std::string path = folder.File("ribbons.orvanta");
    ASSERT_EQ(PCOrvantaExportPath(path.c_str(), list), 0);
    int status = 1;
    _MoleculeList* l = Import(path, &status);
    ASSERT_EQ(status, 0);
    // Must hold before the loop, which indexes the molecules by the rows of the table.
    ASSERT_EQ(l->count, int32_t(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const _Molecule* r = l->molecules[i];
        EXPECT_EQ(r->main->model, cases[i].model);
        EXPECT_EQ(r->main->ribbonWord, cases[i].structureBack);
        ASSERT_EQ(r->residueCount, 1);
        EXPECT_EQ(r->residues[0]->ribbonWord, cases[i].residueBack);
    }
}
