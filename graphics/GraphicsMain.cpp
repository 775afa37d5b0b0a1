// The top level of ov_graphics and its one exit path.
#include "graphics/GraphicsMain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "graphics/ArchiveReader.h"
#include "graphics/EngineState.h"
#include "graphics/ExpTable.h"
#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"
#include "graphics/numerics/BoysTables.h"
#include "graphics/numerics/OrbitalKernels.h"
#include "kx/KXFiles.h"
#include "kx/KXOutput.h"
#include "kx/KXRuntime.h"
#include "kx/KXStart.h"

namespace {

constexpr char kProgramLabel[] = "Graphics Program";

// Output goes to the file of the logical name OUT unless that is "-".
void redirect_output() {
  char path[kKXPathMax];
  getfilename2_("OUT", path, nullptr, 0, kKXPathMax);
  // Append mode keeps what the file already holds. The complaint goes to stderr, because stdout is
  // no longer usable once freopen has failed.
  if (std::strcmp(path, "-") != 0 && !std::freopen(path, "a+", stdout)) {
    std::fprintf(stderr, "ov_graphics: cannot open the output file %s\n", path);
  }
}

// The signs of every orbital set of every quantum molecule.
void normalize_phases() {
  for (ArchiveMolecule* m : g_moleculeList) {
    // Molecules without a quantum method or without shells have no orbitals to sign, so the arrays
    // passed below belong to real orbital sets.
    if (m->methodClass != kMethodQuantum || m->shells.empty()) continue;
    normalize_mo_phases(m, &m->shellCount, &m->orbitalCount, &m->basisCount,
                        m->atomicNumber.data(), m->shells.data(), m->alphaMO.data());
    // The beta orbitals are a second set over the same shells and get a call of their own, made
    // only for unrestricted molecules.
    if (m->unrestricted) {
      normalize_mo_phases(m, &m->shellCount, &m->orbitalCount, &m->basisCount,
                          m->atomicNumber.data(), m->shells.data(), m->betaMO.data());
    }
  }
}

}  // namespace

void graphics_print_callback(const char* text) {
  std::fputs(text, stdout);
  const size_t length = std::strlen(text);
  // Text that stops in mid-line is not flushed here. The length test comes first because an empty
  // string has no last character to look at.
  if (length > 0 && text[length - 1] == '\n') std::fflush(stdout);
}

// The int result only satisfies the callback type; graphics_exit_code never returns, so no value
// is ever handed back.
int graphics_exit_callback(int status, const char*) { graphics_exit_code(&status); }

void graphics_exit(int status, const char* message, int length) {
  // Buffered text has to go out first, since exitKX ends the process.
  std::fflush(stdout);
  exitKX(status, message, length, kGraphicsProgramNumber, 1, kProgramLabel);
  std::exit(status);  // exitKX ends the process; this only keeps the promise
}

void graphics_exit_code(const int* status) { graphics_exit(*status, nullptr, 0); }

void graphics_fatal_exit(const int* status, const char* message, int length) {
  graphics_exit(*status, message, length);
}

void graphics_main(int argc, char** argv) {
  initKX2(argc, argv);
  OVSetExitCB(graphics_exit_callback);
  OVSetOutputCB(graphics_print_callback);
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  redirect_output();
  KX_printf("ORVANTA GRAPHICS PROGRAM:  MAC/P4             build 126   ");
  KX_printf("\n\nGraphics requests:\n");

  ArchiveMolecule* molecule = nullptr;
  const int status = read_structure_and_archive("", &molecule);
  if (status != kArchiveOk) {
    // A local buffer is enough for the message, because graphics_exit does not return and the
    // buffer outlives its use. The exit status is the reader's own code.
    char message[64];
    std::snprintf(message, sizeof message, "Unable to load structural information [%d]", status);
    graphics_exit(status, message, 0);
  }
  try {
    g_moleculeList.push_back(molecule);
  } catch (const std::bad_alloc&) {
    graphics_exit(kGraphicsNoMemory, "Unable to allocate molecule list", 0);
  }
  // This walks g_moleculeList, so it must come after the molecule has been added.
  normalize_phases();

  // TODO(graphics): read_graphics_commands, build_request, process_request,
  // print_request_summary and update_info_file come with the request
  // language; until then the run has no requests to build or process.
  std::vector<std::unique_ptr<GraphicsRequest>> requests;
  int failures = 0;

  init_exp_table();
  init_boys_tables();

  std::fflush(stdout);
  // The mark closes the set-up time and also starts the clean-up time printed below. Set-up is
  // reported only above 0.01 and at print level 2 or more.
  double mark = cputime_();
  if (mark > 0.01 && g_graphicsPrintLevel > 1) KX_printf("   graphics setup time %2.2f \n", mark);
  for (auto& request : requests) {
    // A request whose objects cannot be freed ends the run at once, with the code from
    // free_request_objects as the exit status.
    const int freed = free_request_objects(request.get());
    if (freed != 0) graphics_exit_code(&freed);
  }
  const double now = cputime_();
  if (g_graphicsPrintLevel > 1) KX_printf("   graphics cleanup time %2.2f \n", now - mark);

  if (failures > 0) graphics_exit(kGraphicsIncomplete, "Unable to complete all graphics, see output.\n", 0);
  const int success = kGraphicsSuccess;
  graphics_exit_code(&success);
}
