// Summary rows and the request-list rewrite.
#include "graphics/RequestSummary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/ArchiveMolecule.h"
#include "graphics/GraphicsRequest.h"
#include "graphics/RequestList.h"
#include "graphics/RequestParser.h"
#include "kx/KXFiles.h"
#include "kx/KXOutput.h"
#include "kx/KXStart.h"

namespace {

bool g_headerPrinted = false;
constexpr char kBlank12[] = "            ";

// The name of a density, potential, ionization or orbital term, by its
// fields; property names lipophilicity and orbital columns differ a little.
const char* term_name(const RequestTerm& t, bool propertyColumn, int* moNumber) {
  // The bits are tested in a fixed order and the first match decides, so a term with several bits
  // set takes the name of the earliest test; *moNumber stays 0 except for orbitals.
  const int f = t.propertyFlags;
  const bool gradient = (f & 0x200) != 0;
  *moNumber = 0;
  if (f & 1) {
    if (t.a == 4) return gradient ? "  DensityG  " : "   Density  ";
    if (t.a == 8) return gradient ? " Spin Dens.G" : "Spin Density";
    return kBlank12;
  }
  if (!propertyColumn && (f & 0x100000)) {
    return t.c == 0 ? "    VDW     " : t.c == 1 ? "    SASA    " : "    ????    ";
  }
  if (f & 4) {
    if (gradient) return t.b == 3 ? "   ElpotG   " : t.b == 7 ? "   ElchgG   " : kBlank12;
    switch (t.b) {
      case 3: return "    Elpot   ";
      case 5: return "   Polpot   ";
      case 6: return "Elpot+Polpot";
      case 7: return "    Elchg   ";
      default: return kBlank12;
    }
  }
  if (f & 0x10) return gradient ? "   LocalIG  " : "   LocalI   ";
  if (f & 0x20) {
    if (propertyColumn) return gradient ? "    LipoG   " : "    Lipo    ";
    if (f & 0x400) return "    Lipo1   ";
    if (f & 0x800) return "    Lipo2   ";
    if (f & 0x1000) return "    Lipo3   ";
    if (f & 0x2000) return "    Lipo4   ";
    return kBlank12;
  }
  if (f & 2) {
    *moNumber = t.a;
    if (t.molecule && t.molecule->unrestricted) {
      if (t.b == 1) return gradient ? "  Alpha MOG " : "  Alpha MO  ";
      if (t.b == 2) return gradient ? (propertyColumn ? "   Beta MOG " : "  Beta MOG  ") : "   Beta MO  ";
      return kBlank12;
    }
    return gradient ? "     MOG    " : "     MO     ";
  }
  return kBlank12;
}

// The name column of the terms of one kind.
const char* column(const GraphicsRequest& r, int kind, int* moNumber) {
  *moNumber = 0;
  // Counts the terms of this kind and remembers the last one, which is the only one when the count
  // is 1. Several terms, or one with a label, have no single name and show as a grid operation
  // without an orbital number.
  int count = 0;
  const RequestTerm* last = nullptr;
  for (const auto& t : r.terms) {
    if (t->kind != kind) continue;
    ++count;
    last = t.get();
  }
  if (count > 1 || (last && !last->label.empty())) return "  Grid op.  ";
  if (count == 1) return term_name(*last, kind == 2, moNumber);
  return kBlank12;
}

}  // namespace

void reset_request_summary() { g_headerPrinted = false; }

void print_request_summary(int index, const std::vector<std::unique_ptr<GraphicsRequest>>& requests,
                           double seconds) {
  // An index outside the list gives a null request, which prints no row, just like a failed one or
  // one without a grid.
  const GraphicsRequest* r =
      index >= 0 && static_cast<size_t>(index) < requests.size() ? requests[index].get() : nullptr;
  if (r && !r->failed && (r->flags & kRequestGrid)) {
    if (!g_headerPrinted) {
      KX_printf("\n%s\n\n",
                "Surface    Type        Property    S.mo P.mo Resolution  Value   Size   Time");
      g_headerPrinted = true;
    }
    int smo = 0, pmo = 0;
    const char* type = column(*r, 1, &smo);
    const char* property = column(*r, 2, &pmo);
    const int n = index + 1;
    // The four formats fill the same 14 characters after the property name, so a missing orbital
    // number leaves blanks and the resolution column does not move.
    if (smo != 0 && pmo != 0) {
      KX_printf("  %3d  %12s  %12s  %4d %4d   %6.3f   %6.3f %6.3f", n, type, property, smo, pmo,
                r->stepX, r->value, r->size);
    } else if (smo != 0) {
      KX_printf("  %3d  %12s  %12s  %4d        %6.3f   %6.3f %6.3f", n, type, property, smo,
                r->stepX, r->value, r->size);
    } else if (pmo != 0) {
      KX_printf("  %3d  %12s  %12s       %4d   %6.3f   %6.3f %6.3f", n, type, property, pmo,
                r->stepX, r->value, r->size);
    } else {
      KX_printf("  %3d  %12s  %12s              %6.3f   %6.3f %6.3f", n, type, property, r->stepX,
                r->value, r->size);
    }
    // Times from 0.02 s up fit two decimals; shorter ones would lose their digits there, so 0.0034
    // is printed as 3.4e-03, while anything below 1e-5 shows as a plain 0.00.
    if (seconds < 1e-5) {
      KX_printf(" %7.2f\n", 0.0);
    } else if (seconds >= 0.02) {
      KX_printf(" %7.2f\n", seconds);
    } else {
      KX_printf("   %8.1e\n", seconds);
    }
  }
  std::fflush(stdout);
}

std::string rewritten_request_line(const std::string& line, const GraphicsRequest* request) {
  std::string copy = line;
  // Lower-casing keeps the length and trimming only shortens the end, so a position found in copy
  // is also right in line.
  lowercase_trim(&copy);
  const size_t at = copy.find("pending");
  if (at == std::string::npos) return line;
  if (!request) return line.substr(0, at) + "pending ";
  if (request->failed) return line.substr(0, at) + "failed ";
  // 7 is the length of "pending"; the rest of the line is kept, so "a Pending surface=x" becomes
  // "a completed surface=x".
  return line.substr(0, at) + "completed" + line.substr(at + 7);
}

int update_info_file(int count, const std::vector<std::unique_ptr<GraphicsRequest>>& requests) {
  char path[kKXPathMax];
  getfilename2_("INFO", path, nullptr, 0, kKXPathMax);
  std::string dir = path;
  const size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash + 1);
  // The temporary file is made in the folder of the list itself, because rename cannot move a file
  // to another file system. mkstemp replaces the X characters in temp with the name it chose.
  std::string temp = (slash == std::string::npos ? std::string() : dir) + "temp.graphXXXXXX";
  const int fd = mkstemp(&temp[0]);
  if (fd < 0) {
    KXGenericStdout("\nUnable to open temporary .info file\n");
    return 11;
  }
  // umask can only be read by setting it, so it is put back at once. mkstemp makes a file for its
  // owner alone; with a mask of 022 the mode becomes 0644.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  std::FILE* file = fdopen(fd, "w");
  if (!file) {
    close(fd);
    unlink(temp.c_str());
    KXGenericStdout("\nUnable to open temporary .info file\n");
    return 11;
  }
  bool ok = true;
  for (int i = 0; i < count && static_cast<size_t>(i) < g_requestTable.size(); ++i) {
    const RequestSlot& slot = g_requestTable[i];
    const GraphicsRequest* r = static_cast<size_t>(i) < requests.size() ? requests[i].get() : nullptr;
    const std::string line = rewritten_request_line(slot.line, r);
    ok = ok && std::fprintf(file, "%s\n%s\n", line.c_str(), slot.target.c_str()) >= 0;
  }
  // The text has to reach the disk before the rename, so that the list is replaced only by a
  // complete file.
  ok = ok && std::fflush(file) == 0 && fsync(fd) == 0;
  // fclose stands first so that the file is closed even after an earlier error; its own failure
  // counts too.
  ok = (std::fclose(file) == 0) && ok;
  ok = ok && std::rename(temp.c_str(), path) == 0;
  if (!ok) {
    unlink(temp.c_str());
    KX_printf("\nUnable to rewrite the request list %s: %s\n", path, std::strerror(errno));
    return 11;
  }
  return 0;
}
