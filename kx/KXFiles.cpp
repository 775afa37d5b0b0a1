// Logical file table and file-name resolution.
#include "kx/KXFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kx/KXOutput.h"
#include "kx/KXStart.h"

// Turns logical file names into paths. getfilename2_ normalises the caller's name, finds its row
// in this table and lets the row's kind choose the route: kind 0 is built from the job's
// directory, prefix, overrides and file-name mode, while other kinds are looked up in the
// parameter folder. openCascadingFile goes through getfilename2_, whereas FileName reads the table
// directly and joins the entry to a directory it is given. The KX_BE_ globals are read afresh on
// each call, so they must be set before a path is asked for. A new row needs kKXLogicalFileCount
// raised with it.
const KXLogicalFile kKXLogicalFiles[kKXLogicalFileCount + 1] = {
    {"INPUT", "input.cur", ".ovinput", "input", 0},
    {"OUT", "-", ".txt", "output", 0},
    {"VOUT", "voutput", ".verbose", "voutput", 0},
    {"LOG", "log", ".log", "log", 0},
    {"VOUT2", "log2", ".log2", "log2", 0},
    {"ARCHIVE", "archive", ".ovarchive", "archive", 0},
    {"TMPARC", "tarchive1", ".tarc1", "tarchive1", 0},
    {"TMPARC2", "tarchive2", ".tarc2", "tarchive2", 0},
    {"INFO", "info", "._*.ovgraphic", "info", 0},
    {"PREVARC", "fort.11", ".ovprevarc", "parchive", 0},
    {"PROPARC", "proparc", ".ovproparc", "proparc", 0},
    {"TMPPARC", "save.props", ".ovoldprop", "oldprop", 0},
    {"QCINPUT", "input.q", ".in", "input.q", 0},
    {"FCHK", "QC.FChk", ".fchk", "QC.FChk", 0},
    {"FCHK2", "tmp.FChk", ".fchk_tmp", "tmp.FChk", 0},
    {"TMPGIN", "input.g", "_g.ovinput", "input.g", 0},
    {"QCGRAD", "grads.xyz", "_g.xyz", "grads.xyz", 0},
    {"JBGRAD", "GRADov", "_g.jb", "GRADov", 0},
    {"RETURN", "ret_code", ".return", "ret_code", 0},
    {"MEMLOG", "memlog", ".mlog", "memlog", 0},
    {"CELL", "cell", ".cell", "cell", 0},
    {"SHEET", "sheet", ".sheet", "sheet", 0},
    {"SPIN", "spin", ".spin", "spin", 0},
    {"MOLTAG", "_orvanta", ".ovinput1", "_orvanta", 0},
    {"INUSE", "_inuse", ".inuse", "_inuse", 0},
    {"MM4IN", "mm4in", ".mmx", "mm4in", 0},
    {"MM4OUT", "mm4out", ".mmout", "mm4out", 0},
    {"MM4ARCH", "mm4arc", ".mmarc", "mm4arc", 0},
    {"MM4MACRO", "mm4script", ".mmcmd", "mm4script", 0},
    {"MM4ERR", "mm4err", ".err", "mm4err", 0},
    {"MM4LOCPARM", "CONST.MM4", ".CONST.MM4", "CONST.MM4", 0},
    {"MM4LOCIN", "CPD.MM4", ".CPD.MM4", "CPD.MM4", 0},
    {"MM4_4", "TAPE4.MM4", ".TAPE4.MM4", "TAPE4.MM4", 0},
    {"MM4_9", "TAPE9.MM4", ".TAPE9.MM4", "TAPE9.MM4", 0},
    {"MM4_S", "SUMMARY.TXT", ".SUMMARY.TXT", "SUMMARY.TXT", 0},
    {"MM4_6", "TAPE6.MM4", ".TAPE6.MM4", "TAPE6.MM4", 0},
    {"MM4_FORCE", "FORCE.MAT", ".FORCE.MAT", "FORCE.MAT", 0},
    {"MM4_ERR", "ERRMSG.MM4", ".ERRMSG.MM4", "ERRMSG.MM4", 0},
    {"BASE", "./", "", "./", 0},
    {"PREFS", "preferences", "preferences", "preferences", 0},
    {"BONDLEN", "bondlengths", "bondlengths", "bondlengths", 3},
    {"MMFF94", "params.MMFF94", "MMFF94.ovp", "params.MMFF94", 2},
    {"SYBYL", "params.SYB", "SYBYL.ovp", "params.SYB", 1},
    {"CHARMM", "params.CHARMM", "CHARMM.ovp", "params.CHARMM", 2},
    {"AMBER", "params.AMBER99", "AMBER99.ovp", "params.AMBER99", 3},
    {"MM4", "params.MM4", "MM4.ovp", "params.MM4", 4},
    {"LOGP0", "logP.ovp", "logP.ovp", "logP.ovp", 5},
    {"LOGPU", "userLogP.ovp", "userLogP.ovp", "userLogP.ovp", 6},
    {"MASS", "params.MASS", "MASS.ovp", "params.MASS", 110},
    {"PARAM", "", "", "", 111},
    {"MNDO", "params.MNDO", "MNDO.ovp", "params.MNDO", 50},
    {"PM3", "params.PM3", "PM3.ovp", "params.PM3", 51},
    {"AM1", "params.AM1", "AM1.ovp", "params.AM1", 52},
    {"RM1", "params.RM1", "RM1.ovp", "params.RM1", 52},
    {"MNDOD", "params.MNDOD", "MNDOD.ovp", "params.MNDOD", 53},
    {"PM3D", "params.PM3D", "PM3D.ovp", "params.PM3D", 54},
    {"DFT99", "BASIS.99au", "DFT99.ovp", "DFT99.ovp", 70},
    {"TSDB", "ts.DB", "ts.DB", "ts.DB", 0},
    {"", "", "", "", 0},
};

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }
// The cast is needed because isalpha is undefined for negative char values.
bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// The upper-cased logical name of a by-reference text, "${NAME}" unwrapped.
std::string logicalNameOf(const char* name, int nameLength) {
  std::string upper;
  // Reading ends at the first NUL or blank, after nameLength characters when that is positive, and
  // after 1023 in any case. Blank padding thus drops out: "out   " with length 6 gives "OUT".
  for (int i = 0; name != nullptr && i < 1023 && (nameLength <= 0 || i < nameLength); ++i) {
    char c = name[i];
    if (c == '\0' || c == ' ') break;
    upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  // "${out}" is "${OUT}" by now, 6 characters, so substr(2, 3) leaves "OUT".
  if (upper.size() >= 3 && upper.compare(0, 2, "${") == 0 && upper.back() == '}') {
    upper = upper.substr(2, upper.size() - 3);
  }
  return upper;
}

// Path of a file of the job (kind 0).
std::string jobFilePath(const KXLogicalFile& row) {
  // Directory and prefix are joined as they stand; no separator is put between them.
  std::string path = KX_BE_Current_Dir + KX_BE_prefix;
  const std::string& input = KX_BE_input;
  const std::string& output = KX_BE_output;
  const std::string logical = row.logicalName;
  if (logical == "INPUT" && !input.empty()) {
    bool absolute = isSeparator(input[0]) || (input.size() >= 2 && isLetter(input[0]) && input[1] == ':');
    return absolute ? input : path + input;
  }
  if (logical == "OUT" && !output.empty()) {
    // "-" counts as absolute so that standard output keeps its bare name instead of getting the
    // directory in front.
    bool absolute = output == "-" || isSeparator(output[0]) ||
                    (output.size() >= 3 && isLetter(output[0]) && output[1] == ':' && output[2] == '\\');
    return absolute ? output : path + output;
  }
  switch (KX_BE_fileNameMode) {
    case 2:
      return path + row.altName;
    case 1: {
      // The suffix needs a base name: with directory and prefix both empty, LOG becomes
      // "default.log".
      if (path.empty()) path = "default";
      const char* suffix = row.suffix;
      // With path "/tmp/job", LOG only adds its suffix and gives "/tmp/job.log". PREFS holds a
      // whole file name, so "job" is cut off first and the result is "/tmp/preferences".
      if (suffix[0] == '\0' || suffix[0] == '.' || suffix[0] == '_') return path + suffix;
      std::size_t slash = path.find_last_of("/\\");
      if (slash != std::string::npos && slash >= 2) path.resize(slash + 1);
      return path + suffix;
    }
    default:
      return path + row.dirName;
  }
}

// Path of a parameter file (kind > 0): <engine folder>/params/<name>, or
// the bare file name when that does not exist.
std::string parameterFilePath(const KXLogicalFile& row) {
  // ORVA_EXEC comes first, then ORVA_ROOT, then KX_BE_root; a variable set to empty text counts as
  // unset. The message appears whenever ORVA_EXEC is missing, even if ORVA_ROOT then supplies the
  // folder.
  const char* folder = std::getenv("ORVA_EXEC");
  if (folder == nullptr || folder[0] == '\0') {
    KX_printf(" ...ORVA_EXEC is not set\n");
    folder = std::getenv("ORVA_ROOT");
    if (folder == nullptr || folder[0] == '\0') folder = KX_BE_root.c_str();
  }
  std::string path = std::string(folder) + "/params/" + row.altName;
  struct stat st;
  // stat also succeeds on a directory, so PARAM, whose altName is empty, resolves to the params
  // folder itself.
  if (stat(path.c_str(), &st) == 0) return path;
  KX_printf(" Unable to find '%s' '%s'\n", row.dirName, path.c_str());
  return row.dirName;
}

}  // namespace

const KXLogicalFile* findLogicalFile(const char* logicalName) {
  if (logicalName == nullptr) return nullptr;
  // The end row lies outside the loop, so an empty name gives null instead of matching it.
  for (int i = 0; i < kKXLogicalFileCount; ++i) {
    if (std::strcmp(kKXLogicalFiles[i].logicalName, logicalName) == 0) return &kKXLogicalFiles[i];
  }
  return nullptr;
}

void getfilename2_(const char* name, char* path, int* pathLength, int nameLength, int pathCapacity) {
  std::string logical = logicalNameOf(name, nameLength);
  const KXLogicalFile* row = findLogicalFile(logical.c_str());
  std::string result;
  // An unknown name leaves the result empty, so the caller sees length 0 and a path that is all
  // blanks or just a NUL.
  if (row == nullptr) {
    KX_printf("WARNING: Illegal file descriptor '%s'\n", logical.c_str());
  } else {
    result = row->kind == 0 ? jobFilePath(*row) : parameterFilePath(*row);
  }
  // The engine's standard output.
  if (result.compare(0, 3, "./-") == 0 ||
      (result.size() >= 2 && result[0] == '-' && std::isspace(static_cast<unsigned char>(result[1])))) {
    // Standard output can arrive in other spellings: OUT in mode 0 with directory "./" and no
    // prefix comes out as "./-".
    result = "-";
  }
  const bool padded = nameLength >= 1 && pathCapacity > 0;
  const int capacity = pathCapacity > 0 ? pathCapacity : kKXPathMax;
  // Only the NUL-terminated form gives up a byte. With capacity 8, the 9 characters of "input.cur"
  // are cut to 8 when padded and to 7 when terminated; n reports what was stored, not the full
  // length.
  int n = static_cast<int>(std::min<std::size_t>(result.size(), static_cast<std::size_t>(padded ? capacity : capacity - 1)));
  if (path != nullptr) {
    std::memcpy(path, result.data(), static_cast<std::size_t>(n));
    if (padded) {
      std::memset(path + n, ' ', static_cast<std::size_t>(capacity - n));
    } else {
      path[n] = '\0';
    }
  }
  if (pathLength != nullptr) *pathLength = n;
}

std::FILE* openCascadingFile(const char* name) {
  char shortName[1025];
  std::size_t n = 0;
  while (name != nullptr && n < 1024 && name[n] != '\0') {
    shortName[n] = name[n];
    ++n;
  }
  shortName[n] = '\0';
  char path[kKXPathMax];
  int length = 0;
  // A nameLength of 0 selects the NUL-terminated form that fopen needs, even though a capacity is
  // passed.
  getfilename2_(shortName, path, &length, 0, sizeof path);
  // Length 0 means an unknown name, and length 1 covers "-", which stands for standard output and
  // is not a file to read.
  if (length < 2) return nullptr;
  return std::fopen(path, "rb");
}

const char* FileName(const char* directory, const char* name) {
  const KXLogicalFile* row = findLogicalFile(name);
  const char* file = name != nullptr ? name : "";
  if (row != nullptr) {
    file = KX_BE_fileNameMode == 1 ? row->suffix : KX_BE_fileNameMode == 2 ? row->altName : row->dirName;
  }
  // Nothing is allocated on this path: the result is table text, the caller's own name or a
  // literal, so it must not be freed.
  if (directory == nullptr) return file;

  std::string folder = directory;
  static const char kInputCur[] = "/input.cur";
  const std::size_t tail = sizeof kInputCur - 1;
  // The directory may be given as the path of its input file: "/a/b/input.cur" is reduced to
  // "/a/b", and ARCHIVE in mode 0 then gives "/a/b/archive".
  if (folder.size() >= tail && folder.compare(folder.size() - tail, tail, kInputCur) == 0) {
    folder.resize(folder.size() - tail);
  }
  if (row != nullptr && std::strcmp(file, "-") == 0 && std::strcmp(row->logicalName, "OUT") == 0) {
    // Inside a directory the output has to be a real file, so the "-" of mode 0 is replaced by a
    // name.
    file = "output";
  }
  std::string result = folder + "/" + file;
  // The copy comes from malloc because the caller releases it with std::free; it is null when the
  // allocation fails.
  char* copy = static_cast<char*>(std::malloc(result.size() + 1));
  if (copy != nullptr) std::memcpy(copy, result.c_str(), result.size() + 1);
  return copy;
}

int molsInDirectoriesByDefault() { return KX_BE_fileNameMode == 1 ? 0 : 1; }
