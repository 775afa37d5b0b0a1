// Molecule and list directories and job working folders: exported files,
// marker bytes, unsafe names, the name-database surface folder, and the
// split of a document into a working folder and its merge back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CLMacGUI/documents/CmdList.h"
#include "CLMacGUI/documents/JobFolder.h"
#include "CLMacGUI/documents/MoleculeDirectory.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/tests/TempFolder.h"
#include "CLMacGUI/model/tests/ModelFixture.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/SafeWrite.h"
#include "platform/carbon/dialogs/Alerts.h"

namespace fs = std::filesystem;

namespace {

// Whole file as one string, so the tests compare exact bytes, line ends and missing end lines
// included.
std::string Slurp(const std::string& path) {
    auto bytes = ReadAll(path);
    return std::string(bytes.begin(), bytes.end());
}

// The section file whose temporary file cannot be made (disk full, no
// permission); every other file is made as usual.
const char* gRefusedFile = "";
// Stands in for mkostemp. The name is matched between "/." and ".", so refusing "input" hits a
// pattern holding "/.input." and not one whose file name merely contains that word. Refusal
// follows mkostemp's own convention, -1 with errno set, so the caller sees an ordinary full disk.
int RefuseOneTemporaryFile(char* pattern, int flags) {
    const std::string name = std::string("/.") + gRefusedFile + ".";
    if (std::string(pattern).find(name) != std::string::npos) {
        errno = ENOSPC;
        return -1;
    }
    return mkostemp(pattern, flags);
}

// A four-line archive with its end line. The number columns of the third line are 4 wide from
// column 17 on: 0, 1, a blank column, then 2. That last one, in columns 29 to 32, is what
// JobInputAndCommandListFacts expects back as archiveState 2. The closing "ENDARCHIVE\n" is 11
// characters, which the split test cuts off again.
std::string Archive() {
    return "ORVANTA ARCHIVE 1\nsecond\n  ARCHIVE HEAD     0   1       2 rest\nENDARCHIVE\n";
}

}  // namespace

// Fixture holding one small named molecule and a temporary folder to write into. The molecule
// starts without cached results; a test that needs them calls cacheResults or sets single
// sections, so the absence of a result file can be tested too.
class DirectoryTest : public MoleculeFixture {
  protected:
    // Builds oxygen and a single hydrogen joined by one bond, which is why the read-back test
    // expects 2 centres and not the 3 of real water. The base SetUp must run first, since it
    // supplies the molecule that is filled in here.
    void SetUp() override {
        MoleculeFixture::SetUp();
        molecule->name = strdup("water");
        _Center* o = atom(8);
        _Center* h = atom(1, 0.96, 0, 0, kGeometryTerminal);
        insertLink(molecule, o, h, 1);
        snprintf(molecule->calc.task, sizeof molecule->calc.task, "Energy");  // SOPT HF 3-21G
    }
    // Sections are cached with their closing END line, as they stand in a document; the export and
    // split tests then check which files lose that line. The graphics section has a header line
    // ending in "~9" and one encoded line, which come out as two separate files, info and
    // gr_request.1.
    void cacheResults(_Molecule* m) {
        SetOVString(&m->cachedSections[kSectionArchive], Archive().c_str());
        SetOVString(&m->cachedSections[kSectionPropArchive], "PROP REAL E 1\n-1.0\nENDPROPARC\n");
        SetOVString(&m->cachedSections[kSectionOutput], "out 1\nENDOUTPUT\n");
        SetOVString(&m->cachedSections[kSectionRetCode], "0\nENDRETCODE\n");
        SetOVString(&m->cachedSections[kSectionVerboseOutput], "vout\nENDVOUTPUT\n");
        SetOVString(&m->cachedSections[kSectionIsoData], "surface=VDW pending~9\nQUJDREVG\nENDISODATA\n");
        SetOVString(&m->cachedSections[kSectionCells], "CELL x\nENDCELLS\n");
    }
    TempFolder folder;
};

TEST_F(DirectoryTest, ExportedMoleculeHasItsSectionFilesAndMarker) {
    cacheResults(molecule);
    ASSERT_EQ(SaveORVANTAMol(molecule, nullptr, "water", folder.path.c_str()), 0);
    std::string dir = folder.File("water");
    for (const char* name : {"input", "archive", "proparc", "output", "retcode", "voutput", "cell", "_orvanta"})
        EXPECT_TRUE(fs::exists(dir + "/" + name)) << name;
    EXPECT_EQ(Slurp(dir + "/proparc"), "PROP REAL E 1\n-1.0\n");  // no end line
    // The "~9" of the cached header line is gone, and a second line names the file that holds the
    // decoded data.
    EXPECT_EQ(Slurp(dir + "/info"), "surface=VDW pending\ngr_request.1\n");
    EXPECT_EQ(Slurp(dir + "/gr_request.1"), "ABCDEF");
    EXPECT_EQ(Slurp(dir + "/archive").find("ENDARCHIVE"), std::string::npos);
    // The marker is compared byte for byte with a stored sample, because its content and not just
    // its presence is part of the format.
    EXPECT_EQ(Slurp(dir + "/_orvanta"), Slurp(std::string(OV_TEST_DATA_DIR) + "/omol/_orvanta"));
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test:
    // a result of 0 means the file starts with this text.
    EXPECT_EQ(Slurp(dir + "/input").rfind("  SOPT HF 3-21G \nwater\n0 1\n", 0), 0u);

    int ours = 0;
    // The return value and the answer are separate: the status is 0 for a readable folder either
    // way, and ours tells whether a marker was found. The parent folder below gives status 0 with
    // ours 0.
    ASSERT_EQ(DirIsORVANTAMolOrList(dir.c_str(), &ours), 0);
    EXPECT_EQ(ours, 1);
    // The marker must also be recognised in capitals, so the lookup cannot rely on one exact
    // spelling.
    fs::rename(dir + "/_orvanta", dir + "/_ORVANTA");
    ASSERT_EQ(DirIsORVANTAMolOrList(dir.c_str(), &ours), 0);
    EXPECT_EQ(ours, 1);
    ASSERT_EQ(DirIsORVANTAMolOrList(folder.path.c_str(), &ours), 0);
    EXPECT_EQ(ours, 0);

    // The directory reads back as a molecule.
    _Molecule* back = nullptr;
    ASSERT_EQ(addMolecule(&back, pools), 0);
    ASSERT_EQ(initMolecule(back, 1), 0);
    EXPECT_EQ(loadORVANTAInput(back, (dir + "/input").c_str()), 0);
    EXPECT_EQ(back->main->centreCount, 2);
    EXPECT_STREQ(back->calc.task, "Energy");
    EXPECT_STREQ(back->calc.method, "HF");
    EXPECT_STREQ(back->calc.basis, "3-21G");
    EXPECT_EQ(back->docType, kDocTypeDirectory);
    char* text = nullptr;
    // No such section was cached, so the export made no file for it. The section is looked up from
    // the path of the input file, and -43 is the Mac "file not found" code.
    EXPECT_EQ(MakeORVANTASectionBuffer((dir + "/input").c_str(), kSectionPropInput, &text), -43);
    freeMolecule(back, pools);
}

// A section file that cannot be made fails the export: the folder gets no
// marker (it is no molecule), and the alert names the section.
TEST_F(DirectoryTest, ExportFailsWhenASectionFileCannotBeMade) {
    cacheResults(molecule);
    // Four sections are refused in turn, the first being the input itself, so a failure is tested
    // both with and without a usable input file in the folder.
    const char* const sections[] = {"input", "archive", "proparc", "voutput"};
    for (const char* section : sections) {
        SCOPED_TRACE(section);
        gRefusedFile = section;
        OVDocFileMethods refusing{};
        refusing.mkostemp = RefuseOneTemporaryFile;
        const OVDocFileMethods saved = OVDocSetFileMethods(&refusing);
        OVClearAlerts();
        // A folder name of its own for each round, such as "water-archive", keeps files left by an
        // earlier refused export from affecting the next checks.
        const std::string name = std::string("water-") + section;
        const int status = SaveORVANTAMol(molecule, nullptr, name.c_str(), folder.path.c_str());
        // The saved methods go back before anything is checked. A failing ASSERT returns from the
        // test at once, and the refusing function would then stay installed for the tests that
        // follow.
        OVDocSetFileMethods(&saved);
        EXPECT_NE(status, 0);
        const std::string dir = folder.File(name);
        EXPECT_FALSE(fs::exists(dir + "/_orvanta"));
        EXPECT_FALSE(fs::exists(dir + "/" + section));
        // Starts at 1, the wrong answer, so the check below fails if the call leaves the value
        // untouched.
        int ours = 1;
        ASSERT_EQ(DirIsORVANTAMolOrList(dir.c_str(), &ours), 0);
        EXPECT_EQ(ours, 0) << "not read as a molecule";
        const std::vector<OVAlertRecord> alerts = OVShownAlerts();
        // ASSERT and not EXPECT, because the next lines index alerts[0]. The exact count also
        // shows that one failure raises one alert.
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].message, "The molecule folder \"" + name + "\" could not be saved.");
        EXPECT_EQ(alerts[0].explanation, std::string("Its section file \"") + section +
                                             "\" could not be made: the folder holds no whole molecule and is "
                                             "not marked as one.");
    }
    // With every file made, the same molecule exports whole.
    OVClearAlerts();
    // gRefusedFile still names the last section here, which has no effect: it is read only by the
    // refusing function, and that is no longer installed.
    ASSERT_EQ(SaveORVANTAMol(molecule, nullptr, "whole", folder.path.c_str()), 0);
    EXPECT_TRUE(fs::exists(folder.File("whole") + "/_orvanta"));
    EXPECT_TRUE(OVShownAlerts().empty());
}

TEST_F(DirectoryTest, ListDirectoryAndUnsafeNames) {
    _Molecule* members[3];
    const char* names[] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(addMolecule(&members[i], pools), 0);
        ASSERT_EQ(initMolecule(members[i], 1), 0);
        members[i]->name = strdup(names[i]);
        // One carbon per member is enough to give it an input file; the member's name becomes its
        // subfolder, as in "B/input".
        insertAtom(members[i], nullptr, 6, kGeometryTetrahedral, 0, 0, 0, 0);
    }
    ASSERT_EQ(SaveORVANTAList(members, 3, "sheet text\n", "list", folder.path.c_str()), 0);
    // Two kinds of marker are in play: a member folder carries "_orvanta" like a molecule exported
    // alone, while the list folder carries "_orvantadir" beside its sheet.
    for (const char* name : {"A/_orvanta", "B/input", "C/input", "sheet", "_orvantadir"})
        EXPECT_TRUE(fs::exists(folder.File("list/") + name)) << name;
    EXPECT_EQ(Slurp(folder.File("list/_orvantadir")), Slurp(std::string(OV_TEST_DATA_DIR) + "/omol/_orvantadir"));
    for (_Molecule* m : members) freeMolecule(m, pools);

    // 255 characters must already be refused, so the longest accepted name is shorter than that.
    const std::string tooLong(255, 'n');
    // The names would reach outside the folder, name the folder itself, add a path level, break a
    // line, be empty or be too long. Both the name check and the export have to refuse them, so
    // the export cannot skip the check.
    for (const char* bad : {"..", ".", "a/b", "x\ny", "", tooLong.c_str()}) {
        EXPECT_FALSE(IsSafeComponentName(bad)) << bad;
        EXPECT_NE(SaveORVANTAMol(molecule, nullptr, bad, folder.path.c_str()), 0);
    }
    EXPECT_TRUE(IsSafeComponentName("water 2"));
}

// A list folder whose sheet (its cells, plots and layout) cannot be made
// is refused as a molecule folder is: no marker, the alert names the file.
TEST_F(DirectoryTest, ListExportFailsWhenItsSheetCannotBeMade) {
    _Molecule* member = nullptr;
    ASSERT_EQ(addMolecule(&member, pools), 0);
    ASSERT_EQ(initMolecule(member, 1), 0);
    member->name = strdup("A");
    insertAtom(member, nullptr, 6, kGeometryTetrahedral, 0, 0, 0, 0);
    // The member's own "input" does not match this name, so the refusal falls on the file of the
    // list and not on that of its member.
    gRefusedFile = "sheet";
    OVDocFileMethods refusing{};
    refusing.mkostemp = RefuseOneTemporaryFile;
    const OVDocFileMethods saved = OVDocSetFileMethods(&refusing);
    OVClearAlerts();
    const int status = SaveORVANTAList(&member, 1, "sheet text\n", "list", folder.path.c_str());
    OVDocSetFileMethods(&saved);
    EXPECT_NE(status, 0);
    const std::string dir = folder.File("list");
    EXPECT_FALSE(fs::exists(dir + "/sheet"));
    EXPECT_FALSE(fs::exists(dir + "/_orvantadir"));
    int ours = 1;
    ASSERT_EQ(DirIsORVANTAMolOrList(dir.c_str(), &ours), 0);
    EXPECT_EQ(ours, 0) << "not read as a list";
    const std::vector<OVAlertRecord> alerts = OVShownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "The list folder \"list\" could not be saved.");
    EXPECT_EQ(alerts[0].explanation,
              "Its sheet file \"sheet\" could not be made: the folder holds no whole list and is not marked as one.");
    // With the sheet made, the same list exports whole.
    OVClearAlerts();
    ASSERT_EQ(SaveORVANTAList(&member, 1, "sheet text\n", "whole", folder.path.c_str()), 0);
    EXPECT_EQ(Slurp(folder.File("whole/sheet")), "sheet text\n");
    EXPECT_TRUE(fs::exists(folder.File("whole/_orvantadir")));
    EXPECT_TRUE(OVShownAlerts().empty());
    freeMolecule(member, pools);
}

// Here the files go straight into the given folder, with no subfolder named after the molecule.
// With nothing cached there is an input and a surface request but no archive files. The second
// call writes into the same folder again, now with a property archive cached.
TEST_F(DirectoryTest, NameDatabaseSurfaceFolder) {
    ASSERT_EQ(AutogenOrvantaModelSurfaces(molecule, folder.path.c_str()), 0);
    EXPECT_TRUE(fs::exists(folder.File("input")));
    EXPECT_FALSE(fs::exists(folder.File("archive")));
    EXPECT_FALSE(fs::exists(folder.File("proparc")));
    EXPECT_EQ(Slurp(folder.File("info")),
              "surface=VDW property=potential(charges) value=0.000 resolution=high pending\ngr_request.1\n");
    // The call changes the molecule as well as the disk: its document type becomes that of a
    // directory.
    EXPECT_EQ(molecule->docType, kDocTypeDirectory);

    SetOVString(&molecule->cachedSections[kSectionPropArchive], "PROP X\nENDPROPARC\n");
    ASSERT_EQ(AutogenOrvantaModelSurfaces(molecule, folder.path.c_str()), 0);
    // Two lines are put ahead of the cached text, a title and a line holding one space, and the
    // ENDPROPARC line is dropped.
    EXPECT_EQ(Slurp(folder.File("proparc")), "Orvanta Database-Extracted Properties Archive\n \nPROP X\n");
}

TEST_F(DirectoryTest, WorkingFolderNames) {
    std::string base = folder.File("job");
    char out[4096];
    // The first call takes the plain "_Fld" name. It leaves that folder in place, so the same base
    // then yields "_Fld1": an existing folder is passed over, never reused.
    ASSERT_EQ(CreateWorkingDir(base.c_str(), out, sizeof out), 0);
    EXPECT_EQ(std::string(out), base + "_Fld");
    ASSERT_EQ(CreateWorkingDir(base.c_str(), out, sizeof out), 0);
    EXPECT_EQ(std::string(out), base + "_Fld1");
    struct stat info;
    ASSERT_EQ(stat(out, &info), 0);
    // The mask keeps the owner's three bits, so the test demands read, write and search for the
    // owner and says nothing about group or others.
    EXPECT_EQ(info.st_mode & 0700, 0700u);
}

TEST_F(DirectoryTest, SplitAndMergeAWorkingFolder) {
    cacheResults(molecule);
    std::string doc = folder.File("w.omol");
    ASSERT_EQ(SaveOmolToPath(molecule, nullptr, doc.c_str()), 0);
    char work[4096];
    ASSERT_EQ(CreateWorkingDir(folder.File("w").c_str(), work, sizeof work), 0);
    std::string dir = work;

    // Opened for reading and writing because the split replaces section bodies inside the document
    // itself. The same stream serves both splits and the merge, and is closed only after the
    // merge.
    FILE* f = fopen(doc.c_str(), "r+");
    ASSERT_EQ(UnbundleMacMol(f, work), 0);
    EXPECT_EQ(Slurp(dir + "/output"), "out 1\n");
    // The archive file is the cached text less the 11 characters of its end line.
    EXPECT_EQ(Slurp(dir + "/archive"), Archive().substr(0, Archive().size() - 11));
    // The cell file differs from the others: it keeps its end line and gains a BEGINCELLS line.
    EXPECT_EQ(Slurp(dir + "/cell"), "BEGINCELLS\nCELL x\nENDCELLS\n");
    // The document is read by path while f is still open, so the split must have flushed its
    // changes to disk by the time it returns.
    std::string split = Slurp(doc);
    // The body of the section is now a single line, "@" and the full path of the split file,
    // between unchanged begin and end lines.
    EXPECT_NE(split.find("BEGINOUTPUT\n@" + dir + "/output\nENDOUTPUT\n"), std::string::npos);
    // Graphics are split by a call of their own, into the same folder and through the same stream.
    ASSERT_EQ(UnbundleMacGraphics(f, work), 0);
    EXPECT_EQ(Slurp(dir + "/info"), "surface=VDW pending\ngr_request.1\n");
    EXPECT_EQ(Slurp(dir + "/gr_request.1"), "ABCDEF");

    // A second split of a document that holds references gives empty files.
    char again[4096];
    ASSERT_EQ(CreateWorkingDir(folder.File("w").c_str(), again, sizeof again), 0);
    ASSERT_EQ(UnbundleMacMol(f, again), 0);
    EXPECT_EQ(Slurp(std::string(again) + "/output"), "");

    // The engine's results come back; no voutput drops its reference.
    std::ofstream(dir + "/archive") << "NEW ARCHIVE\n";
    // In a working folder the file is called "ret_code", whereas an exported molecule folder has
    // "retcode". The two names are not interchangeable.
    std::ofstream(dir + "/ret_code") << "0 done\n";
    fs::remove(dir + "/voutput");
    // A successful merge also removes the working folder, so anything still needed from it must be
    // read before this call.
    ASSERT_EQ(BundleMacMol(f, work, 0, 0), 0);
    fclose(f);
    EXPECT_FALSE(fs::exists(dir));
    std::string merged = Slurp(doc);
    f = fopen(doc.c_str(), "r");
    HeaderSectionRec table[kSectionCount];
    ASSERT_EQ(ParseHeaderRecordPOSIX(f, table), 0);
    char* body = nullptr;
    // The buffer comes back with its end line and belongs to the caller, who releases it with free
    // before body is used again.
    ASSERT_EQ(MakeSectionBufPOSIX(f, table, kSectionArchive, &body), 0);
    EXPECT_STREQ(body, "NEW ARCHIVE\nENDARCHIVE\n");
    free(body);
    ASSERT_EQ(MakeSectionBufPOSIX(f, table, kSectionIsoData, &body), 0);
    // Encoding the graphics file again gives the very text that was cached, so split and merge
    // lose nothing here.
    EXPECT_STREQ(body, "surface=VDW pending~9\nQUJDREVG\nENDISODATA\n");
    free(body);
    EXPECT_EQ(table[kSectionVerboseOutput].length, 0);
    EXPECT_GT(table[kSectionRetCode].length, 0);
    EXPECT_NE(merged.find("BEGININPUT"), std::string::npos);
    fclose(f);
}

// A graphics section made up of nothing but its end line is a valid, empty one: the split returns
// 0 and leaves no info file.
TEST_F(DirectoryTest, EmptyGraphicsSectionWritesNoInfo) {
    std::string doc = folder.File("g.omol");
    SetOVString(&molecule->cachedSections[kSectionIsoData], "ENDISODATA\n");
    ASSERT_EQ(SaveOmolToPath(molecule, nullptr, doc.c_str()), 0);
    FILE* f = fopen(doc.c_str(), "r+");
    ASSERT_EQ(UnbundleMacGraphics(f, folder.path.c_str()), 0);
    fclose(f);
    EXPECT_FALSE(fs::exists(folder.File("info")));
}

TEST_F(DirectoryTest, DirectoryMoleculeKeepsItsOutputAsADocument) {
    SetOVString(&molecule->cachedSections[kSectionOutput], "engine said hello\nENDOUTPUT\n");
    SetOVString(&molecule->cachedSections[kSectionArchive], Archive().c_str());
    ASSERT_EQ(SaveORVANTAMol(molecule, nullptr, "dirmol", folder.path.c_str()), 0);
    std::string input = folder.File("dirmol/input");
    // Only output and archive were cached, and the ordinary output is not copied into a verbose
    // one. The saved document is checked for the same thing below.
    EXPECT_FALSE(fs::exists(folder.File("dirmol/voutput")));

    _Molecule* back = nullptr;
    ASSERT_EQ(addMolecule(&back, pools), 0);
    ASSERT_EQ(initMolecule(back, 1), 0);
    ASSERT_EQ(loadORVANTAInput(back, input.c_str()), 0);
    _DocInfo doc;
    memset(&doc, 0, sizeof doc);
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(input.c_str()), &ref, nullptr), noErr);
    // The document's file is the input inside the exported folder, which ties the molecule to the
    // result files lying beside it. doc and ref are locals and must outlive each use of back->doc.
    doc.file = &ref;
    back->doc = &doc;
    std::string path = folder.File("dirmol.omol");
    ASSERT_EQ(SaveOmolToPath(back, nullptr, path.c_str()), 0);
    std::string text = Slurp(path);
    EXPECT_NE(text.find("BEGINOUTPUT\nengine said hello\nENDOUTPUT\n"), std::string::npos);
    EXPECT_EQ(text.find("BEGINVOUTPUT"), std::string::npos);
    // doc lives on this test's stack, so the molecule lets go of it before it is freed.
    back->doc = nullptr;
    freeMolecule(back, pools);
}

TEST_F(DirectoryTest, JobInputAndCommandListFacts) {
    SetOVString(&molecule->cachedSections[kSectionArchive], Archive().c_str());
    SetOVString(&molecule->cachedSections[kSectionPropArchive],
                "PROP STRING PROP_KEYWORDS 1 BEGIN\n \"NMR\"\nEND\nENDPROPARC\n");
    SetOVString(&molecule->cachedSections[kSectionIsoData], "surface=VDW pending~9\nQUJDREVG\nENDISODATA\n");
    std::string doc = folder.File("job.omol");
    ASSERT_EQ(SaveOmolToPath(molecule, nullptr, doc.c_str()), 0);
    FILE* f = fopen(doc.c_str(), "r+");
    CmdListParams params = {};
    ASSERT_EQ(GetCmdListParams(f, &params), 0);
    EXPECT_STREQ(GetOVStringBuffer(params.keywords), "SOPT HF 3-21G");
    EXPECT_STREQ(GetOVStringBuffer(params.propKeywords), "NMR");
    // Without an initial-keywords record the input's keywords stand in.
    EXPECT_STREQ(GetOVStringBuffer(params.initialKeywords), "SOPT HF 3-21G");
    // Read from columns 29 to 32 of the archive's third line, which hold "   2".
    EXPECT_EQ(params.archiveState, 2);
    EXPECT_EQ(params.counts[8], 1);
    EXPECT_EQ(params.counts[1], 1);
    // Only the header line is reported, with "~9" removed and the encoded data left out.
    EXPECT_STREQ(GetOVStringBuffer(params.isoInfo), "surface=VDW pending\n");
    // The strings compared above belong to params, so they are released after the last comparison.
    DisposeCmdListParams(&params);

    std::string input = folder.File("job_input");
    // The given keywords replace the document's own first line, "SOPT HF 3-21G", while title,
    // charge line and coordinates follow unchanged. The engine's input has no ENDINPUT line,
    // though inner end lines such as ENDCART stay.
    ASSERT_EQ(MakeInputFile(f, input.c_str(), "OPT MMFF"), 0);
    fclose(f);
    std::string text = Slurp(input);
    EXPECT_EQ(text.rfind("OPT MMFF\nwater\n0 1\n", 0), 0u) << text;
    EXPECT_NE(text.find("ENDCART"), std::string::npos);
    EXPECT_EQ(text.find("ENDINPUT"), std::string::npos);
}

// What a molecule opened from a directory carries into the document it is
// saved to: the directory's own archive counts as the engine's whole
// archive (its state is left as written), its result files as present
// sections while the results fit the molecule; an archive cached from
// elsewhere (the name database) is abbreviated as before.
TEST_F(DirectoryTest, DirectoryResultsCarriedByWhereTheyCameFrom) {
    // Exported with no results cached; the result files are then written by hand beside the input,
    // so what is carried later can only come from the folder.
    ASSERT_EQ(SaveORVANTAMol(molecule, nullptr, "own", folder.path.c_str()), 0);
    const std::string dir = folder.File("own");
    char third[80];
    // The widths 16, 4, 4, 4 and 4 put the last number, the state, in columns 29 to 32. It is 0
    // here, so a rewritten state is easy to tell apart.
    snprintf(third, sizeof third, "%-16s%4d%4d%4s%4d rest\n", "  ARCHIVE HEAD", 0, 1, "", 0);
    const std::string archive = std::string("ORVANTA ARCHIVE 1\nsecond\n") + third;
    std::ofstream(dir + "/archive") << archive;
    std::ofstream(dir + "/proparc") << "PROP REAL E 1\n-1.0\n";
    std::ofstream(dir + "/output") << "out 1\n";
    std::ofstream(dir + "/retcode") << "0\n";
    const std::string input = dir + "/input";
    // The molecule as opened from the directory's input file.
    _DocInfo doc;
    memset(&doc, 0, sizeof doc);
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(input.c_str()), &ref, nullptr), noErr);
    doc.file = &ref;
    // Uses EXPECT because a gtest ASSERT returns without a value and cannot stand in a lambda that
    // returns a pointer. The molecules opened here share the one doc, so each must drop it before
    // being freed.
    auto open = [&]() {
        _Molecule* m = nullptr;
        EXPECT_EQ(addMolecule(&m, pools), 0);
        EXPECT_EQ(initMolecule(m, 1), 0);
        EXPECT_EQ(loadORVANTAInput(m, input.c_str()), 0);
        m->doc = &doc;
        return m;
    };
    // carried is indexed by section number. Unchanged, sections 1, 2, 6 and 10 are carried; a
    // label edit loses just section 2; a structure edit loses all, as the empty braces set each
    // entry to false. With a cached archive, section 1 alone is carried although the folder still
    // holds its result files, and the state becomes -88.
    const struct {
        const char* what;
        uint32_t editFlags;
        bool cachedArchive;  // an archive from the name database
        int archiveState;    // the state the archive text holds after the planning
        bool carried[kSectionCount];
    } cases[] = {
        {"unchanged", 0, false, 0, {0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0}},
        {"a label changed", kEditProperties, false, 0, {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0}},
        {"the structure changed", kEditStructure, false, 0, {}},
        {"archive from the name database", 0, true, -88, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        _Molecule* back = open();
        // Set after loading, so it stands for an edit made since the molecule was opened.
        back->editFlags = c.editFlags;
        if (c.cachedArchive) SetOVString(&back->cachedSections[kSectionArchive], (archive + "ENDARCHIVE\n").c_str());

        OVString *keywords = nullptr, *initial = nullptr;
        int keep = 0;
        HeaderSectionRec carry[kSectionCount];
        EXPECT_EQ(BuildSectionTableFromCmdList(back, nullptr, &keywords, &keep, &initial, carry), 0);
        for (int i = 0; i < kSectionCount; ++i) EXPECT_EQ(carry[i].length > 0, c.carried[i]) << "section " << i;
        // Starts at 1, which no case expects, so a parse that sets nothing is noticed.
        int state = 1;
        char wfn[64] = "", hessian[64] = "";
        // A cached archive is changed in place, so its buffer is parsed again. In the other cases
        // the test's own text is parsed, and the comparison with the file below shows that the
        // file still holds that same text.
        const char* seen = c.cachedArchive ? GetOVStringBuffer(back->cachedSections[kSectionArchive]) : archive.c_str();
        ASSERT_EQ(ParseArchiveForCmdList(seen, 0, 1, &state, wfn, hessian), 0);
        EXPECT_EQ(state, c.archiveState);
        EXPECT_EQ(Slurp(dir + "/archive"), archive) << "the directory's own file is never rewritten";
        DisposeOVString(&keywords);
        DisposeOVString(&initial);
        back->doc = nullptr;
        freeMolecule(back, pools);
    }
    // An archive that does not parse leaves the state unknown and never
    // fails the save.
    std::ofstream(dir + "/archive", std::ios::trunc) << "ORVANTA ARCHIVE 1\n";
    _Molecule* back = open();
    EXPECT_EQ(SaveORVANTAMol(back, nullptr, "again", folder.path.c_str()), 0);
    EXPECT_EQ(Slurp(folder.File("again/output")), "out 1\n");
    back->doc = nullptr;
    freeMolecule(back, pools);
}
