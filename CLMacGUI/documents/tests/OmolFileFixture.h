// A molecule (water) of pools of its own for the tests of single-file
// molecule documents, with every section a molecule can carry as cached
// text, and the failing system calls the failure tests inject.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CLMacGUI/documents/CmdList.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/SafeWrite.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/documents/tests/TempFolder.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Propin.h"
#include "CLMacGUI/model/tests/ModelFixture.h"
#include "platform/carbon/dialogs/Alerts.h"

inline std::string Text(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

inline void WriteText(const std::string& path, const std::string& text) {
    WriteAll(path, std::vector<unsigned char>(text.begin(), text.end()));
}

// An archive whose third line holds charge, multiplicity and state at
// columns 16, 20 and 28.
inline std::string Archive(int charge, int multiplicity, int state) {
    // The head is padded to 16 columns, charge and multiplicity take 4 each, and the empty string
    // gives 4 blanks at column 24, which puts the state at 28.
    char third[80];
    snprintf(third, sizeof third, "%-16s%4d%4d%4s%4d trailing\n", "  ARCHIVE HEAD", charge, multiplicity, "", state);
    return std::string("ORVANTA ARCHIVE 1\nsecond line\n") + third + "HESSIAN hess1\nWAVEFUNC wfn1\nENDARCHIVE\n";
}

// The assertion returns from this helper only: a failure is recorded, but the calling test goes
// on.
inline void SetCache(_Molecule* m, int index, const std::string& body) { ASSERT_EQ(SetOVString(&m->cachedSections[index], body.c_str()), 0); }

inline int FailingWrite(int, const void*, size_t) {
    // Fails the way a full disk does, with errno set, so that code reading errno finds a real
    // cause.
    errno = ENOSPC;
    return -1;
}
// Gives the same failure the ssize_t result that the write entry of the method table needs.
inline ssize_t FailWrite(int fd, const void* data, size_t size) { return FailingWrite(fd, data, size); }
inline int FailFsync(int) {
    errno = EIO;
    return -1;
}
inline int FailRename(const char*, const char*) {
    errno = EXDEV;
    return -1;
}

// Takes a leading dot as the mark of a leftover temporary, so a test must not give its own files
// in the folder such a name.
inline bool NoTemporaries(const std::string& folder) {
    for (auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string()[0] == '.') return false;
    return true;
}

class OmolFileTest : public MoleculeFixture {
  protected:
    // The base set-up comes first because the lines after it use its molecule. The repair flag is
    // global and stays set once "Repair All" is chosen, so without the reset a later test would
    // not be asked.
    void SetUp() override {
        MoleculeFixture::SetUp();
        molecule->name = strdup("water");
        buildWater(molecule);
        gAskedRepairMolQuestion = 0;
    }
    // The extra molecules are freed while their pools are still there, before the base class tears
    // down. The file methods and alerts are global, so they are reset here too, in case a test
    // stopped at an assertion with a failing call still installed.
    void TearDown() override {
        for (_Molecule* m : others) freeMolecule(m, pools);
        OVDocSetFileMethods(nullptr);
        OVClearAlerts();
        MoleculeFixture::TearDown();
    }
    void buildWater(_Molecule* m) {
        // Oxygen is inserted first; a test that needs it takes it as the first centre. The
        // hydrogens lie about 0.957 from it, at an angle near 104.5 degrees.
        _Center* o = insertAtom(m, nullptr, 8, kGeometryTetrahedral, 0, 0, 0, 0);
        _Center* h1 = insertAtom(m, nullptr, 1, kGeometryTerminal, 0, 0.9572, 0, 0);
        _Center* h2 = insertAtom(m, nullptr, 1, kGeometryTerminal, 0, -0.24, 0.927, 0);
        insertLink(m, o, h1, 1);
        insertLink(m, o, h2, 1);
    }
    // Makes an initialised molecule without atoms. It is listed in others and freed in TearDown,
    // so a test must not free it.
    _Molecule* fresh() {
        _Molecule* m = nullptr;
        EXPECT_EQ(addMolecule(&m, pools), 0);
        EXPECT_EQ(initMolecule(m, 1), 0);
        m->name = strdup("water");
        others.push_back(m);
        return m;
    }
    // Opens path, parses its header into m and reads it.
    int open(_Molecule* m, const std::string& path, FILE** stream) {
        *stream = fopen(path.c_str(), "r+");
        if (!*stream) return -43;
        // The header goes straight into the molecule's own section rows, before the sections are
        // read. On an error the stream stays open, and closing it is left to the caller.
        if (int s = ParseHeaderRecordPOSIX(*stream, m->sections->rows)) return s;
        return ReadOmolFile(m, *stream);
    }
    // Every section a molecule can carry, as cached texts.
    void cacheAllSections(_Molecule* m) {
        SetCache(m, kSectionArchive, Archive(0, 1, 2).substr(0));
        // The stored results were made with the molecule's keywords.
        OVString* line = nullptr;
        OVString* proparc = nullptr;
        // Composes the keywords from the molecule's settings as they are now, so a test has to
        // change method or basis before it calls cacheAllSections.
        ASSERT_EQ(ComposeKeywordsLine(m, &line), 0);
        // Begins with the bare end line; the initial keywords are then added to that text.
        ASSERT_EQ(SetOVString(&proparc, "ENDPROPARC\n"), 0);
        ASSERT_EQ(MakeProparcInitKeywordsBuffer(&proparc, GetOVStringBuffer(line)), 0);
        SetCache(m, kSectionPropArchive, GetOVStringBuffer(proparc));
        DisposeOVString(&line);
        DisposeOVString(&proparc);
        SetCache(m, kSectionOutput, "Job output line 1\nJob output line 2\nENDOUTPUT\n");
        SetCache(m, kSectionCells, "CELL Label=\"w\"\nENDCELLS\n");
        SetCache(m, kSectionIsoData, "SURF density~12\nQUJDREVGR0hJ\nENDISODATA\n");
        SetCache(m, kSectionIsoEntity, "ISOENTITY density 0.002\nENDISOENTITY\n");
        SetCache(m, kSectionRetCode, "0 Normal termination\nENDRETCODE\n");
        SetCache(m, kSectionVerboseOutput, "verbose\nENDVOUTPUT\n");
        // The archive is in the cache without its begin line.
        std::string archive = Archive(0, 1, 2);
        SetCache(m, kSectionArchive, archive);
    }
    std::vector<_Molecule*> others;
    TempFolder folder;
};
