// One step of the AMBER parameter-file fuzz target, shared with the corpus
// replay test: the bytes become params.AMBER99 of a scratch engine folder
// and a whole AMBER set-up of ethane (the reader and every term reader) must
// return 0, 6 or 12 and leave the rule tables ended. Returns an empty
// string, or what went wrong.
#pragma once

#include "kx/KXOutput.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/forcefield/AmberParamFile.h"
#include "mechanics/forcefield/AmberSetup.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/MmffTypeRules.h"
#include "mechanics/forcefield/tests/FieldJob.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

inline void amberFuzzQuiet(const char*) {}

inline std::string amberReaderFuzzStep(const std::uint8_t* data, std::size_t size) {
    char tmpl[] = "/tmp/ov_amber_fuzzXXXXXX";
    if (mkdtemp(tmpl) == nullptr) return "";
    const std::string folder = tmpl;
    mkdir((folder + "/params").c_str(), 0700);
    const std::string path = folder + "/params/params.AMBER99";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return "";
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    const char* old = std::getenv("ORVA_EXEC");
    const std::string kept = old != nullptr ? old : "";
    setenv("ORVA_EXEC", folder.c_str(), 1);
    freeFambers();
    resetAmberTables();
    OVSetOutputCB(amberFuzzQuiet);
    std::string failure;
    {
        fieldjob::FieldJob job(fieldjob::ethaneElements(), {}, fieldjob::ethaneCoords(), fieldjob::ethaneBonds());
        std::unique_ptr<MmMolecule> mol(new MmMolecule{});
        mol->options.forceField = 52;
        mol->coords = job.xyz.data();
        job.pars.mol = mol.get();
        job.pars.engineFlags = 0x4000u;
        job.pars.nBondsQ = 16;
        uint32_t flags = 0x800000u;
        int n = job.pars.nAtoms, notice = 0;
        const int status = fillAmber(&n, job.elements.data(), job.types.data(), job.table.data(), job.xyz.data(),
                                     &flags, &notice, &job.pars);
        if (status != 0 && status != 6 && status != 12) failure = "status " + std::to_string(status) + "\n";
        int rows = 0;
        while (rows < kAmberMapRows && amberMap[rows].pattern.element != kMarkerTableEnd) ++rows;
        if (rows >= kAmberMapRows) failure += "no end row\n";
        mol->coords = nullptr;
        job.pars.mol = nullptr;
    }
    OVSetOutputCB(nullptr);
    freeFambers();
    resetAmberTables();
    std::remove(path.c_str());
    rmdir((folder + "/params").c_str());
    rmdir(folder.c_str());
    if (old != nullptr) setenv("ORVA_EXEC", kept.c_str(), 1);
    else unsetenv("ORVA_EXEC");
    return failure;
}
