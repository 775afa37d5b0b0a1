// File-type detection over files made by RDKit and Open Babel and the name
// and first-line rules; reading by type.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "CLMacGUI/documents/FileHelpers.h"
#include "CLMacGUI/documents/FileType.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/tests/TempFolder.h"
#include "CLMacGUI/model/tests/ModelFixture.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "platform/carbon/dialogs/Alerts.h"

namespace {

const std::string kData = std::string(OV_TEST_DATA_DIR) + "/filetype/";

std::string Code(uint32_t type) {
    if (!type) return "0";
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char(type >> (24 - 8 * i));
    return s;
}

}  // namespace

TEST(DetermineFileType, FilesOfOtherPrograms) {
    struct Case {
        const char* file;
        const char* type;
    } cases[] = {
        {"aspirin_v2000.MOL", "sdf "},  // "mol" in capitals goes to the content: V2000 on line 4
        {"aspirin_v3000.mol", "sdf "},  {"aspirin_rdkit.sdf", "sdf "},  {"aspirin.mol2", "Syb2"},
        {"aspirin_mol2_noext", "Syb2"}, {"aspirin.pdb", "pdb "},        {"aspirin_pdb_noext", "pdb "},
        {"aspirin.xyz", "xyz "},        {"aspirin_xyz_noext", "0"},     {"aspirin.smiles", "Smil"},
    };
    for (const Case& c : cases) {
        uint32_t type = 1;
        EXPECT_EQ(DetermineFileTypeOfPath(&type, (kData + c.file).c_str()), 0);
        EXPECT_EQ(Code(type), c.type) << c.file;
    }
}

TEST(DetermineFileType, NamesAndFirstLines) {
    TempFolder folder;
    struct Case {
        const char* name;
        const char* text;
        const char* type;
    } cases[] = {
        {"results output", "anything\n", "TEXT"},
        {"output", "anything\n", "0"},
        {"_ORVANTADIR", "", "OLST"},
        {"list.OLST", "", "Olst"},
        {"a.oxf", "", "Oani"},
        {"a.orvanta", "", "PCss"},
        {"a.skc", "", "skc "},
        {"a.tgf", "", "tgf "},
        {"three.smi", "CCO ethanol\n", "Smil"},  // the extension most programs write
        {"b.SMI", "", "Smil"},
        {"doc", "INPUT=256~10~\n", "Omol"},
        {"list", "multiple=3\n", "Olst"},
        {"ex", "oani file\n", "Oani"},
        {"col", "OSTP\n", "Ostp"},
        {"k1", "OPT HF 3-21G\ntitle\n", "OINP"},
        {"k2", "dft dn\n", "OINP"},
        {"k3", "MMFF\n", "OINP"},
        {"k4", "OPT B3LYP 6-31G*\ntitle\n0 1\n6 0 0 0\nENDCART\n", "OINP"},
        {"k5", "OPT B3LYP 6-31G*\ntitle\n", "0"},
        {"s1", "12 MOL benzene\n", "Sybl"},
        {"s2", "0 MOL MACROMODEL MMFF\n", "0"},
        {"m", "MacroModel file\n", "Macr"},
        {"p", "REMARK\nATOM      1  C\n", "pdb "},
        {"c", "CONECT 1 2\n", "pdb "},
        {"empty", "", "0"},
    };
    for (const Case& c : cases) {
        std::string path = folder.File(c.name);
        std::ofstream(path) << c.text;
        uint32_t type = 1;
        DetermineFileTypeOfPath(&type, path.c_str());
        EXPECT_EQ(Code(type), c.type) << c.name;
    }
    uint32_t type = 1;
    DetermineFileTypeOfPath(&type, folder.File("missing").c_str());
    EXPECT_EQ(type, 0u);
}

class ProcessDataFileTest : public MoleculeFixture {
  protected:
    void SetUp() override {
        MoleculeFixture::SetUp();
        memset(&doc, 0, sizeof doc);
        doc.data = molecule;
        doc.fd = -1;
        gAskedRepairMolQuestion = 0;
        OVClearAlerts();
    }
    void TearDown() override {
        if (doc.stream) fclose(doc.stream);
        MoleculeFixture::TearDown();
    }
    int process(const std::string& path, uint32_t type) {
        if (doc.stream) fclose(doc.stream);
        doc.stream = fopen(path.c_str(), "r+");
        doc.type = type;
        return ProcessDataFile(&doc);
    }
    // A saved document of another molecule with two atoms.
    std::string saved(const char* name) {
        _Molecule* m = nullptr;
        EXPECT_EQ(addMolecule(&m, pools), 0);
        EXPECT_EQ(initMolecule(m, 1), 0);
        _Center* c = insertAtom(m, nullptr, 6, kGeometryTetrahedral, 0, 0, 0, 0);
        _Center* o = insertAtom(m, nullptr, 8, kGeometryTetrahedral, 0, 1.2, 0, 0);
        insertLink(m, c, o, 2);
        std::string path = folder.File(name);
        EXPECT_EQ(SaveOmolToPath(m, nullptr, path.c_str()), 0);
        freeMolecule(m, pools);
        return path;
    }
    _DocInfo doc;
    TempFolder folder;
};

TEST_F(ProcessDataFileTest, ProbesInOrder) {
    EXPECT_EQ(ProcessDataFile(&doc), -38);
    std::string path = saved("m.omol");
    EXPECT_EQ(process(path, kFileTypeExchange), -1);
    EXPECT_EQ(process(path, kFileTypeMolecule), 0);
    EXPECT_EQ(molecule->main->centreCount, 2);

    // A destroyed header is offered for repair, then read.
    std::string text;
    {
        std::ifstream in(path);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(path) << std::string(256, '#') << text.substr(256);
    OVScriptAlertAnswer(kAlertStdAlertOKButton);  // "Repair"
    EXPECT_EQ(process(path, kFileTypeMolecule), 0);
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_NE(OVShownAlerts()[0].message.find("needs minor repairs. Repair it now?"), std::string::npos);

    // A bare input text is a molecule directory's input.
    std::string input = folder.File("input");
    std::ofstream(input) << "  SP HF 3-21G\nformaldehyde\n0 1\n 6 0 0 0\n 8 1.2 0 0\nENDCART\nENDINPUT\n";
    EXPECT_EQ(process(input, 0), 0);
    EXPECT_EQ(molecule->docType, kFileTypeInput);

    // Kinds without a reader, and a "MOL " line numbered 0.
    for (const char* content : {"0 MOL nothing\n", "just words\n"}) {
        std::string other = folder.File("other");
        std::ofstream(other) << content;
        OVClearAlerts();
        EXPECT_EQ(process(other, 0), -39) << content;
        ASSERT_EQ(OVShownAlerts().size(), 1u);
        EXPECT_EQ(OVShownAlerts()[0].message, "OrvantaModel could not recognize the contents of \" this molecule\".");
    }
    // Foreign structure files are read into a molecule of a list, PDB
    // content whatever the document's type.
    EXPECT_EQ(process(kData + "aspirin_rdkit.sdf", kFileTypeMDL), -50);
    std::string pdb = folder.File("pdb");
    std::ofstream(pdb) << "HEADER x\nATOM      1\n";
    OVClearAlerts();
    EXPECT_EQ(process(pdb, 0), -50);
    EXPECT_TRUE(OVShownAlerts().empty());
}


namespace {

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string WithLineEnds(const std::string& text, const char* end) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string(end) : std::string(1, c);
    return out;
}

}  // namespace

// A document the program saved, its line ends turned to CR LF or CR (as
// editors and transfers leave them), reads as the LF original with no
// question. CR LF moves every section: a document that may be written gets
// back the text the program wrote, a read-only one is read from a copy and
// left as it is. CR moves nothing, and the document is read as it stands.
// A header destroyed as well is repaired from the same lines into a file
// that opens.
TEST_F(ProcessDataFileTest, DocumentsReadTheSameWithAnyLineEnds) {
    enum OnDisk { kLeft, kAsSaved, kRepaired };
    const std::string path = saved("m.omol");
    const std::string original = FileText(path);
    ASSERT_EQ(process(path, kFileTypeMolecule), 0);
    OVString* expected = nullptr;
    ASSERT_EQ(SaveStructure(&expected, molecule->main, 0), 0);
    const struct {
        const char* name;
        const char* end;
        uint32_t readOnly;
        bool headerDestroyed;
        OnDisk onDisk;
    } cases[] = {
        {"LF", "\n", 0, false, kAsSaved},
        {"CR LF", "\r\n", 0, false, kAsSaved},
        {"CR", "\r", 0, false, kLeft},
        {"CR LF, read-only", "\r\n", kDocReadOnly, false, kLeft},
        {"CR, read-only", "\r", kDocReadOnly, false, kLeft},
        {"CR LF, header destroyed", "\r\n", 0, true, kRepaired},
        {"CR, header destroyed", "\r", 0, true, kRepaired},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        std::string text = original;
        if (row.headerDestroyed) text = std::string(256, '#') + text.substr(256);
        text = WithLineEnds(text, row.end);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        _Molecule* m = nullptr;
        ASSERT_EQ(addMolecule(&m, pools), 0);
        ASSERT_EQ(initMolecule(m, 1), 0);
        doc.data = m;
        doc.readOnly = row.readOnly;
        OVClearAlerts();
        if (row.headerDestroyed) OVScriptAlertAnswer(kAlertStdAlertOKButton);  // "Repair"

        EXPECT_EQ(process(path, kFileTypeMolecule), 0);
        OVString* read = nullptr;
        ASSERT_EQ(SaveStructure(&read, m->main, 0), 0);
        EXPECT_STREQ(GetOVStringBuffer(read), GetOVStringBuffer(expected));
        DisposeOVString(&read);
        EXPECT_EQ(OVShownAlerts().size(), row.headerDestroyed ? 1u : 0u);
        if (row.onDisk == kLeft) {
            EXPECT_EQ(FileText(path), text);
        }
        if (row.onDisk == kAsSaved) {
            EXPECT_EQ(FileText(path), original);
        }
        if (row.onDisk == kRepaired) {
            FILE* now = fopen(path.c_str(), "r");
            HeaderSectionRec table[kSectionCount];
            EXPECT_EQ(ParseHeaderRecordPOSIX(now, table), 0) << "the repaired file opens";
            fclose(now);
        }
        doc.data = molecule;
        freeMolecule(m, pools);
    }
    DisposeOVString(&expected);
}
