// One step of the CHARMM parameter-file fuzz target, shared with the corpus
// replay test: the bytes become params.CHARMM of a scratch engine folder and
// fcharmm0 must return 0, 6 or 12 with every rule row it appended ending in
// an end row. Returns an empty string, or what went wrong.
#pragma once

#include "mechanics/forcefield/CharmmParamFile.h"
#include "mechanics/forcefield/MmffTypeRules.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

inline std::string charmmReaderFuzzStep(const std::uint8_t* data, std::size_t size) {
    char tmpl[] = "/tmp/ov_charmm_fuzzXXXXXX";
    if (mkdtemp(tmpl) == nullptr) return "";
    const std::string folder = tmpl;
    mkdir((folder + "/params").c_str(), 0700);
    const std::string path = folder + "/params/params.CHARMM";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return "";   // the scratch folder stays only when it cannot be written
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    const char* old = std::getenv("ORVA_EXEC");
    const std::string kept = old != nullptr ? old : "";
    setenv("ORVA_EXEC", folder.c_str(), 1);
    freeCharmmDictionary();
    resetCharmmTables();
    const int status = fcharmm0(&gCharmmParamFile, charmmMap, charmmHmap, 0x800000u);
    closeMerckParamFile(&gCharmmParamFile);
    std::string failure;
    if (status != 0 && status != 6 && status != 12) failure = "status " + std::to_string(status) + "\n";
    int rows = 0;
    while (rows < kCharmmMapRows && charmmMap[rows].pattern.element != kMarkerTableEnd) ++rows;
    if (rows >= kCharmmMapRows) failure += "no end row\n";
    freeCharmmDictionary();
    resetCharmmTables();
    std::remove(path.c_str());
    rmdir((folder + "/params").c_str());
    rmdir(folder.c_str());
    if (old != nullptr) setenv("ORVA_EXEC", kept.c_str(), 1);
    else unsetenv("ORVA_EXEC");
    return failure;
}
