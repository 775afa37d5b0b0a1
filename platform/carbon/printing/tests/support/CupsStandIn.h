// Test helper: puts the CUPS stand-ins of outside/cups (built into
// OV_CUPS_BIN) first on PATH, or leaves lp out entirely, and gives lp a
// private spool folder. PATH comes back when the helper ends.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/carbon/printing/Printing.h"

// Puts the CUPS stand-ins first on PATH (or no lp at all) and gives lp a
// private spool folder; restores PATH afterwards.
struct CupsStandIn {
  std::string savedPath;
  std::string spool;
  explicit CupsStandIn(bool withCups = true) {
    savedPath = getenv("PATH") ? getenv("PATH") : "";
    char folder[] = "/tmp/ov-cups-test-XXXXXX";
    spool = mkdtemp(folder);
    setenv("OV_CUPS_SPOOL", spool.c_str(), 1);
    setenv("PATH", withCups ? (std::string(OV_CUPS_BIN) + ":" + savedPath).c_str() : "/nonexistent", 1);
    OVClearPrintDialogs();
  }
  ~CupsStandIn() {
    setenv("PATH", savedPath.c_str(), 1);
    for (const char* name : {"job-1.pdf", "job-2.pdf", "jobs.log"}) unlink((spool + "/" + name).c_str());
    rmdir(spool.c_str());
  }
  std::string Log() const {
    std::ifstream in(spool + "/jobs.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

