// A small run of the request machinery for tests: a molecule in the
// molecule list, a scratch molecule directory as working directory, the
// run's output captured, and every run-wide state reset afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/ArchiveMolecule.h"
#include "graphics/EngineState.h"
#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"
#include "graphics/RequestExecution.h"
#include "graphics/RequestList.h"
#include "graphics/RequestParser.h"
#include "graphics/RequestSummary.h"
#include "kx/KXOutput.h"
#include "kx/KXStart.h"

namespace request_fixture {

inline std::string& captured() {
  static std::string text;
  return text;
}
inline void capture(const char* text) { captured() += text; }

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A closed-shell molecule of two atoms, 10 orbitals, 5 occupied, with the
// densities "total" and "alpha" (no basis: densities of one value).
inline std::unique_ptr<ArchiveMolecule> small_molecule(bool unrestricted = false) {
  auto m = std::make_unique<ArchiveMolecule>();
  m->atomCount = 2;
  m->nuclearCharge = {8, 1};
  m->atomicNumber = {8, 1};
  m->coordinates = {0, 0, 0, 0, 0, 1.8f};
  m->methodClass = kMethodQuantum;
  m->orbitalCount = 10;
  m->alphaOccupied = 5;
  m->unrestricted = unrestricted ? 1 : 0;
  m->betaOccupied = unrestricted ? 4 : 0;
  for (const char* name : {"total", "alpha", "spin"}) {
    auto d = std::make_unique<DensityMatrix>();
    d->name = name;
    d->values = {0.0f};
    m->densities.push_back(std::move(d));
  }
  std::snprintf(m->method, sizeof m->method, "RHF");
  std::snprintf(m->basis, sizeof m->basis, "6-31G*");
  return m;
}

class RequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ov_request_testXXXXXX";
    dir_ = mkdtemp(pattern);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    resetKX_BE_globals();
    molecule_ = small_molecule();
    g_moleculeList = {molecule_.get()};
    captured().clear();
    OVSetOutputCB(capture);
    // each test fills the driver table it needs; the real one comes back after
    drivers_ = g_graphicsDrivers;
    g_graphicsDrivers = GraphicsDrivers();
  }
  void TearDown() override {
    OVSetOutputCB(nullptr);
    while (!g_graphicObjects.empty()) remove_graphic_object(g_graphicObjects.front());
    g_moleculeList.clear();
    reset_graphics_commands();
    reset_request_parser();
    reset_request_summary();
    reset_graphic_not_available();
    g_graphicsDrivers = drivers_;
    g_graphicsPrintLevel = 1;
    g_dftFlag = 0;
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  // Puts request lines into the table as the command reader would.
  void table(std::initializer_list<std::pair<std::string, std::string>> lines) {
    g_requestTable.clear();
    for (const auto& l : lines) g_requestTable.push_back(RequestSlot{l.first, l.second, 0});
    requests_.clear();
    requests_.resize(g_requestTable.size());
  }
  // Builds the one request line with the target "gr_request.1".
  int build(const std::string& line) {
    table({{line, "gr_request.1"}});
    return build_request(0, &requests_);
  }
  GraphicsRequest* request(size_t i = 0) { return requests_[i].get(); }
  std::string output() const { return captured(); }

  std::filesystem::path dir_, old_;
  std::unique_ptr<ArchiveMolecule> molecule_;
  GraphicsDrivers drivers_;
  std::vector<std::unique_ptr<GraphicsRequest>> requests_;
};

}  // namespace request_fixture
