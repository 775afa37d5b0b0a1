// One step of the request-list fuzz target, shared with the test that
// replays its corpus: the input is a request list ("info") and, after a
// line "====", a job input; both are read, and every request line is
// parsed and rewritten. Nothing may crash, leak or write past its room.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "graphics/ArchiveMolecule.h"
#include "graphics/EngineState.h"
#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"
#include "graphics/RequestList.h"
#include "graphics/RequestParser.h"
#include "graphics/RequestSummary.h"
#include "kx/KXOutput.h"
#include "kx/KXStart.h"

inline void request_fuzz_quiet(const char*) {}

// The folder the step works in: made once per process; the replaying test
// removes it.
inline const std::string& request_fuzz_scratch() {
  static std::string scratch;
  if (scratch.empty()) {
    char pattern[] = "/tmp/ov_request_fuzzXXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    scratch = pattern;
  }
  return scratch;
}

// Returns the number of requests read (for the replaying test).
inline int request_fuzz_step(const std::uint8_t* data, std::size_t size) {
  const std::string& scratch = request_fuzz_scratch();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t split = text.find("\n====\n");
  const std::string info = text.substr(0, split);
  const std::string input = split == std::string::npos ? "" : text.substr(split + 6);
  char old[4096];
  if (!getcwd(old, sizeof old) || chdir(scratch.c_str()) != 0) std::abort();
  for (const auto& [name, body] : {std::pair<const char*, const std::string&>{"info", info},
                                   std::pair<const char*, const std::string&>{"input", input}}) {
    std::FILE* file = std::fopen(name, "wb");
    if (!file) std::abort();
    std::fwrite(body.data(), 1, body.size(), file);
    std::fclose(file);
  }
  resetKX_BE_globals();
  OVSetOutputCB(request_fuzz_quiet);

  auto molecule = std::make_unique<ArchiveMolecule>();
  molecule->atomCount = 1;
  molecule->nuclearCharge = {6};
  molecule->atomicNumber = {6};
  molecule->coordinates = {0, 0, 0};
  molecule->methodClass = kMethodQuantum;
  molecule->orbitalCount = 8;
  molecule->alphaOccupied = 3;
  auto total = std::make_unique<DensityMatrix>();
  total->name = "total";
  total->values = {0.0f};
  molecule->densities.push_back(std::move(total));
  g_moleculeList = {molecule.get()};

  int count = 0;
  if (read_graphics_commands(&count) == 0) {
    std::vector<std::unique_ptr<GraphicsRequest>> requests(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      build_request(i, &requests);
      const std::string line = rewritten_request_line(g_requestTable[i].line, requests[i].get());
      if (line.size() > g_requestTable[i].line.size() + 2) std::abort();
    }
  }
  while (!g_graphicObjects.empty()) remove_graphic_object(g_graphicObjects.front());
  g_moleculeList.clear();
  reset_graphics_commands();
  reset_request_parser();
  g_graphicsPrintLevel = 1;
  OVSetOutputCB(nullptr);
  if (chdir(old) != 0) std::abort();
  return count;
}
