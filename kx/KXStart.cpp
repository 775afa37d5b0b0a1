// Engine start, exit, return-code file and the cleaning of a molecule
// directory.
#include "kx/KXStart.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "kx/KXFiles.h"
#include "kx/KXOutput.h"
#include "kx/KXRuntime.h"

// Turns an engine program's command line into the job globals, leaves a provisional return-code
// file at the start and replaces it with the true status at the end. The start forms lead into
// initKX6 and the exit forms into exitWithReturnCode; between them they share the KX_BE_ globals
// and the file-local exit state. Options have to be read before a logical name such as RETURN or
// OUT is resolved, since the resolver reads those globals. The rest cleans molecule directories
// through folder descriptors and runs a test loop that waits for a signal, a file or a timer.
std::string KX_BE_exePath;
std::string KX_BE_exe_Name;
std::string KX_BE_root;
std::string KX_BE_cpuPrefix;
std::string KX_BE_Current_Dir = "./";
std::string KX_BE_prefix;
std::string KX_BE_input;
std::string KX_BE_output;
int KX_BE_fileNameMode = 2;
std::string KX_BE_Mol_Name = "tempMol";
std::string KX_BE_Monitor_Header;
std::string KX_BE_prettyName = "Orvanta Back-end";
int KX_BE_win32ID = 0;
int KX_AbortOnExec = 0;
// Written by a signal handler and read by the main flow, hence volatile and sig_atomic_t. It holds
// one number, so a second signal overwrites a first that was not yet read.
volatile std::sig_atomic_t KX_softKill = 0;

namespace {

KXExitCallback gExitCallback = nullptr;
// 1 lets exitWithReturnCode end the process; 0 makes it return to its caller right after the
// callback.
int gExitFlag = 1;
bool gEngineStarted = false;
bool gProvisionalWritten = false;  // the start left a return-code file to rewrite
// Kept at file level so that the text handed to the exit callback still exists after
// exitWithReturnCode has returned, which happens with exit flag 0.
std::string gExitReason;
int gSaveFilesFlag = 0;
std::vector<std::string> gArgStore;  // arguments read by initkx_fort_
// Holds pointers into the caller's argv, not copies of the strings, so that argv has to live as
// long as this list is used.
std::vector<char*> gNewArgv;         // the list handed back by initKX6

constexpr std::size_t kMaxPath = 2048;

// Declared ahead because initKX6 calls it, while its body needs writeReturnText further down.
int writeProvisionalReturnCode(int taskNumber);

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// strnlen stops at max, so a by-reference text without a closing NUL is not read past its given
// length. A null pointer gives an empty string.
std::string bounded(const char* text, std::size_t max) {
  if (text == nullptr) return {};
  return std::string(text, strnlen(text, max));
}

// Program folders from argument 0.
void takeProgramFolders(const char* arg0) {
  // With "/opt/ov/P4/engine" the name becomes "engine", the folder "/opt/ov/P4", the root
  // "/opt/ov" and the processor folder "P4". Without any separator the folder, root and processor
  // folder all end up empty.
  std::string path = bounded(arg0, 511);
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
  // A blank cuts like a separator, so the name is what follows the last slash, backslash or blank.
  std::size_t cut = path.find_last_of("/\\ ");
  KX_BE_exe_Name = cut == std::string::npos ? path : path.substr(cut + 1);
  std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut);
  while (!folder.empty() && isSeparator(folder.back())) folder.pop_back();
  KX_BE_exePath = folder;
  // The root starts out equal to the folder and stays so unless the loop below finds a separator
  // within the last five characters.
  KX_BE_root = folder;
  KX_BE_cpuPrefix.clear();
  // A short last component (at most 4 characters) is the processor folder.
  for (std::size_t back = 1; back <= 5 && back <= folder.size(); ++back) {
    char c = folder[folder.size() - back];
    // A blank before any separator means the short tail is only part of a longer folder name, so
    // it is not split off.
    if (c == ' ') break;
    if (isSeparator(c)) {
      std::string root = folder.substr(0, folder.size() - back);
      while (!root.empty() && isSeparator(root.back())) root.pop_back();
      KX_BE_root = root;
      KX_BE_cpuPrefix = folder.substr(folder.size() - back + 1);
      break;
    }
  }
}

// The job path of a "*PATH*" argument: '*' stands for a blank; a path that
// a Windows shell mangled ("C;C:..." forms) gets its drive letter back.
std::string starredPath(const char* text) {
  std::string path = bounded(text, 2045);
  // Everything from the first '?' on is dropped before the stars turn into blanks.
  std::size_t stop = path.find('?');
  if (stop != std::string::npos) path.resize(stop);
  std::replace(path.begin(), path.end(), '*', ' ');
  const char* shell = std::getenv("SHELL");
  std::size_t shellLen = shell != nullptr ? std::strlen(shell) : 0;
  // The last 6 characters of SHELL, the length of "bin/sh", are left out to get the shell's root
  // folder. With SHELL "C:/msys/bin/sh" (14 characters) the path "C;C:/msys/jobs/x" has "C:/msys/"
  // at index 2, so the text from index 9 is kept and the result is "C:/jobs/x". The size tests
  // come first because the indexing and the substr rely on them.
  if (shellLen >= 8 && path.size() >= 4 && path[1] == ';' && path[3] == ':' && path[0] == shell[0] &&
      path[2] == shell[0] && path.compare(2, shellLen - 6, shell, shellLen - 6) == 0 &&
      path.size() >= shellLen - 5) {
    path = std::string(1, shell[0]) + ":" + path.substr(shellLen - 5);
  }
  return path;
}

// A path ending in a separator names a molecule directory: mode 0 with the output file "output".
// Otherwise the part after the last separator is a base name, so "/a/mol" gives the directory
// "/a/" and the prefix "mol", and the file-name mode is left alone. Option -u can later turn that
// second form into the first.
void takeStarredJob(const std::string& path) {
  if (!path.empty() && isSeparator(path.back())) {
    KX_BE_Current_Dir = path;
    KX_BE_output = "output";
    KX_BE_prefix.clear();
    KX_BE_fileNameMode = 0;
    return;
  }
  std::size_t slash = path.find_last_of("/\\");
  KX_BE_Current_Dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  KX_BE_prefix = slash == std::string::npos ? path : path.substr(slash + 1);
}

// stat follows links, so a link to a regular file counts as one.
bool isRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void takePathJob(const char* arg) {
  std::string path = bounded(arg, 2046);
  if (path.size() > 4 && path.back() == '/') path.pop_back();
  // The search starts one before the last character, so a trailing slash left on a short path is
  // not taken as the split point: "a/b/" gives the directory "a/" and the input "b/".
  std::size_t slash = path.size() >= 2 ? path.find_last_of('/', path.size() - 2) : std::string::npos;
  if (slash == std::string::npos || path == "../") {
    KX_BE_Current_Dir.clear();
    // A bare word becomes the input only when such a file exists; otherwise the directory is empty
    // and the input keeps its earlier value.
    if (isRegularFile(path)) KX_BE_input = path;
    return;
  }
  KX_BE_Current_Dir = path.substr(0, slash + 1);
  KX_BE_input = path.substr(slash + 1);
  // Mode 1 has to be set before the start for this to apply, as the default is 2. An extension
  // needs at least two characters after the first dot: "mol.in" gives the prefix "mol", while
  // "mol.c" gives none.
  if (KX_BE_fileNameMode == 1 && KX_BE_prefix.empty()) {
    std::size_t dot = KX_BE_input.find('.');
    if (dot != std::string::npos && KX_BE_input.size() - dot >= 3) KX_BE_prefix = KX_BE_input.substr(0, dot);
  }
  // The molecule name is the path component in front of the last "_Fld", less a final ".1":
  // "/w/water.1_Fld/" gives "water". Without "_Fld" the name stays as it was.
  std::size_t fld = KX_BE_Current_Dir.rfind("_Fld");
  if (fld != std::string::npos) {
    std::size_t before = fld == 0 ? std::string::npos : KX_BE_Current_Dir.find_last_of('/', fld - 1);
    std::size_t start = before == std::string::npos ? 0 : before + 1;
    std::string name = KX_BE_Current_Dir.substr(start, fld - start);
    if (name.size() >= 2 && name.compare(name.size() - 2, 2, ".1") == 0) name.resize(name.size() - 2);
    KX_BE_Mol_Name = name;
  }
}

bool isNamed(const char* name, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (std::strcmp(name, n) == 0) return true;
  }
  return false;
}

bool isScratchFolder(const char* name) {
  return isNamed(name, {"scratch", "ov_conf_scratch", "QmMm_scratch"}) ||
         (std::strncmp(name, "save.", 5) == 0 && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0);
}

bool isJobFile(const char* name) { return isNamed(name, {"_orvanta", "input", "info", "propin", "display", "cell"}); }

// The two prefixes accept any ending, while the listed names must match in full and in the same
// case.
bool isResultFile(const char* name) {
  return isNamed(name, {"output", "voutput", "archive", "proparc", "log", "ret_code"}) ||
         std::strncmp(name, "gr_req", 6) == 0 || std::strncmp(name, "Graphi", 6) == 0;
}

// Opens a folder relative to dirFd without following a link.
int openFolderAt(int dirFd, const char* name) {
  // O_NOFOLLOW makes the open fail if the name has become a link since it was examined, so the
  // cleaning stays inside the folder it started in.
  return openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Removes everything inside the folder dirFd (closed here), links as links.
void removeContents(int dirFd, int depth) {
  // From here the descriptor belongs to the DIR, and closedir closes it too; only when fdopendir
  // fails must it be closed by hand.
  DIR* dir = fdopendir(dirFd);
  if (dir == nullptr) {
    close(dirFd);
    return;
  }
  while (struct dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat st;
    // An entry that can no longer be examined is skipped, and the loop goes on with the rest.
    if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // Each nested call keeps a folder open, so the depth is capped. At depth 64 a subfolder is
      // not entered; unlinkat then removes it only if it is empty, and otherwise it and its
      // parents stay.
      int sub = depth < 64 ? openFolderAt(dirfd(dir), name) : -1;
      if (sub >= 0) removeContents(sub, depth + 1);
      unlinkat(dirfd(dir), name, AT_REMOVEDIR);
    } else {
      unlinkat(dirfd(dir), name, 0);
    }
  }
  closedir(dir);
}

}  // namespace

// The values repeat those at the definitions above, so a changed default has to be changed in both
// places. gNewArgv is not touched, which keeps the list handed back by the last start usable.
void resetKX_BE_globals() {
  KX_BE_exePath.clear();
  KX_BE_exe_Name.clear();
  KX_BE_root.clear();
  KX_BE_cpuPrefix.clear();
  KX_BE_Current_Dir = "./";
  KX_BE_prefix.clear();
  KX_BE_input.clear();
  KX_BE_output.clear();
  KX_BE_fileNameMode = 2;
  KX_BE_Mol_Name = "tempMol";
  KX_BE_Monitor_Header.clear();
  KX_BE_prettyName = "Orvanta Back-end";
  KX_BE_win32ID = 0;
  KX_AbortOnExec = 0;
  gExitCallback = nullptr;
  gExitFlag = 1;
  gEngineStarted = false;
  gProvisionalWritten = false;
  gExitReason.clear();
  gSaveFilesFlag = 0;
}

// Works in a fixed order: program folders from argument 0, the job from argument 1, then the
// options, which override what the job argument set. The provisional file comes after them,
// because its place and its text depend on these globals. With no argument beyond the program name
// it returns early, without a provisional file and without using taskNumber or prettyName. Globals
// that the command line does not mention keep their values from before.
void initKX6(int argc, char** argv, int* newArgc, char*** newArgv, int taskNumber,
             const char* prettyName) {
  elaptime_();
  gEngineStarted = true;
  gNewArgv.clear();
  if (argc >= 1 && argv != nullptr) gNewArgv.push_back(argv[0]);
  // Adds the closing null that an argv list ends with and leaves it out of the count. It runs once
  // per start, after the last argument is pushed, because a later push could move the array whose
  // address is handed out.
  auto handBack = [&]() {
    gNewArgv.push_back(nullptr);
    if (newArgc != nullptr) *newArgc = static_cast<int>(gNewArgv.size()) - 1;
    if (newArgv != nullptr) *newArgv = gNewArgv.data();
  };
  if (argc < 1 || argv == nullptr) {
    handBack();
    return;
  }
  takeProgramFolders(argv[0]);
  if (argc < 2) {
    handBack();
    return;
  }
  if (const char* header = std::getenv("ORVANTA_MACX_JOB_HEADER")) KX_BE_Monitor_Header = bounded(header, 1024);

  const char* job = argv[1];
  // The second form begins with a single quote that reached the program as part of the argument;
  // it makes the marker 7 characters long instead of 6.
  const bool starred = std::strncmp(job, "*PATH*", 6) == 0 || std::strncmp(job, "'*PATH*", 7) == 0;
  int first = 2;
  if (std::strcmp(job, ".") == 0) {
    KX_BE_Current_Dir = "./";
  } else if (starred) {
    takeStarredJob(starredPath(job + (job[0] == '\'' ? 7 : 6)));
  } else if (job[0] == '-') {
    // There is no job argument here, so argument 1 is itself read as an option.
    first = 1;
  } else {
    takePathJob(job);
  }

  bool createOut = false;
  for (int i = first; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0) {
      // The "--" itself is passed on as well, so the receiver can see where the untouched part
      // begins.
      for (; i < argc; ++i) gNewArgv.push_back(argv[i]);
      break;
    }
    // Only a dash plus exactly one character is an option here; "-", "-in" and plain words go to
    // the caller unchanged. The tests run left to right, so arg[2] is read only when arg[1] is not
    // the NUL.
    if (arg[0] != '-' || arg[1] == '\0' || arg[2] != '\0') {
      gNewArgv.push_back(argv[i]);
      continue;
    }
    const char letter = arg[1];
    std::string* target = nullptr;
    std::size_t max = kMaxPath;
    switch (letter) {
      case 'A': KX_AbortOnExec = -1; continue;
      case 'O': createOut = true; continue;
      case 'u':
        // For a starred job the base name becomes a folder: the directory "/a/" with the prefix
        // "mol" turns into "/a/mol/", the prefix is emptied and mode 0 applies. When either part
        // is empty the option changes nothing. For any other job only the mode changes.
        if (!starred) {
          KX_BE_fileNameMode = 0;
        } else if (!KX_BE_Current_Dir.empty() && !KX_BE_prefix.empty()) {
          KX_BE_Current_Dir += KX_BE_prefix + "/";
          KX_BE_prefix.clear();
          KX_BE_output = "output";
          KX_BE_fileNameMode = 0;
        }
        continue;
      case 'd': target = &KX_BE_Current_Dir; break;
      case 'i': target = &KX_BE_input; break;
      case 'o': target = &KX_BE_output; break;
      case 'p': target = &KX_BE_prefix; break;
      case 'h': target = &KX_BE_Monitor_Header; max = 1024; break;
      default: gNewArgv.push_back(argv[i]); continue;
    }
    // The next argument is taken as the value whatever it looks like, so "-i -p" sets the input to
    // "-p".
    if (i + 1 < argc) *target = bounded(argv[++i], max);  // a value-less last option is ignored
  }

  if (taskNumber > 0) KX_BE_win32ID = taskNumber;
  if (prettyName != nullptr) KX_BE_prettyName = bounded(prettyName, 127);
  if (taskNumber == -1) {
    // Task number -1 also drops any callback installed before the start, so a program that wants
    // one has to install it afterwards.
    KXSetExitCB(nullptr, 0);
  } else {
    // Set whether or not the write succeeds, so the exit still tries to write the true code.
    gProvisionalWritten = true;
    writeProvisionalReturnCode(taskNumber);
  }
  handBack();
  if (createOut) {
    // Resolved only now, so that a -o, -d or -p given after -O still counts. The file is created
    // empty, or emptied if it exists; the names "-" and "" are skipped, and a failed open is
    // ignored.
    char out[kKXPathMax];
    getfilename2_("OUT", out, nullptr, 0, sizeof out);
    if (std::strcmp(out, "-") != 0 && out[0] != '\0') {
      int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd >= 0) close(fd);
    }
  }
}

void initKX4(int argc, char** argv, int* newArgc, char*** newArgv) {
  initKX6(argc, argv, newArgc, newArgv, 0, nullptr);
}

void KXTermWithParent() {
  // The parent is read before the request and compared after it, because prctl reports only a
  // later death. If the parent ended in between, getppid has changed and the process raises the
  // signal itself.
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // Adopted already (by init or a subreaper): the parent is gone.
  if (parent == 1 || getppid() != parent) raise(SIGTERM);
}

void initKX2(int argc, char** argv) { initKX6(argc, argv, nullptr, nullptr, 0, nullptr); }

void initkx_fort_(const int* taskNumber, const char* name, int length) {
  gArgStore.clear();
  // The kernel separates the arguments with NUL bytes, which is why getline splits at '\0'. If
  // nothing can be read the count is 0 and initKX6 returns early.
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(cmdline, arg, '\0')) gArgStore.push_back(arg);
  std::vector<char*> args;
  // The pointers are taken only after the store is filled, since growing the vector moves its
  // strings. The store outlives this call because gNewArgv keeps pointers into it.
  for (std::string& a : gArgStore) args.push_back(a.data());
  args.push_back(nullptr);
  std::string pretty;
  bool havePretty = false;
  if (name != nullptr) {
    std::size_t max = length > 0 ? std::min(255, length) : 255;
    pretty = bounded(name, max);
    while (!pretty.empty() && pretty.back() == ' ') pretty.pop_back();
    // A name made of blanks counts as not given, so the default program name stays.
    havePretty = !pretty.empty();
  }
  initKX6(static_cast<int>(gArgStore.size()), args.data(), nullptr, nullptr,
          taskNumber != nullptr ? *taskNumber : 0, havePretty ? pretty.c_str() : nullptr);
}

void initkx_() { initkx_fort_(nullptr, nullptr, 0); }

int KXEngineStarted() { return gEngineStarted ? 1 : 0; }

void KXSetExitCB(KXExitCallback callback, int exitFlag) {
  gExitCallback = callback;
  gExitFlag = exitFlag;
}

namespace {

// Writes the return-code text beside RETURN and renames it over the target,
// so that a reader never sees half a file.
int writeReturnText(const std::string& text) {
  char path[kKXPathMax];
  getfilename2_("RETURN", path, nullptr, 0, sizeof path);
  if (path[0] == '\0' || std::strcmp(path, "-") == 0) return -ENOENT;
  // The temporary file lies in the same folder as the target, since rename replaces a file in one
  // step only within a file system.
  std::string temp = std::string(path) + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return -errno;
  // mkstemp creates the file for its owner alone; this makes it readable to others, such as a
  // monitor under another account.
  bool ok = fchmod(fd, 0644) == 0;
  // In each of these lines the call stands before "&& ok", so it runs even after an earlier
  // failure and the descriptor is closed in any case. A short write counts as a failure, and fsync
  // comes before the rename so that the new name does not appear ahead of its content.
  ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ok;
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), path) != 0) {
    int err = errno != 0 ? errno : EIO;
    unlink(temp.c_str());
    return -err;
  }
  return 0;
}

int writeProvisionalReturnCode(int taskNumber) {
  char line[600];
  std::snprintf(line, sizeof line, " 125 0 %3d %s %s\n", taskNumber, KX_BE_exe_Name.c_str(),
                "(This should be rewritten when task finishes)");
  return writeReturnText(std::string(line) + " Job terminated via a system signal, see output.\n");
}

}  // namespace

int writeReturnCodeFile(int status, int taskNumber, const char* reason) {
  char line[600];
  std::snprintf(line, sizeof line, " %4d %d %3d %s\n", status, 0, taskNumber, KX_BE_exe_Name.c_str());
  return writeReturnText(std::string(line) + (reason != nullptr ? reason : "") + "\n");
}

// The callback runs first, even when the exit flag makes the routine return, and in that case
// nothing is printed or written. Otherwise the reason is printed for mode > 0, the file is written
// for any mode but 0 or after a provisional one, and the process ends. A negative mode therefore
// writes the file without printing.
void exitWithReturnCode(int status, const char* message, int length, int taskNumber, int mode,
                        const char* name) {
  if (message != nullptr && message[0] != '\0') {
    std::size_t max = length >= 1 ? std::min(255, length) : 255;
    gExitReason = bounded(message, max);
    if (length >= 1) {  // a blank-padded text of the by-reference style
      while (!gExitReason.empty() && gExitReason.back() == ' ') gExitReason.pop_back();
    }
  } else if (status == 0) {
    gExitReason = "Successful completion";
  } else {
    gExitReason = "No Message Returned";
  }
  const bool failedWithoutMessage = (message == nullptr || message[0] == '\0') && status != 0;
  if (gExitCallback != nullptr) gExitCallback(status, gExitReason.c_str());
  if (gExitFlag == 0) return;
  if (mode > 0) {
    KX_printf("\n  Reason for exit: %s\n", gExitReason.c_str());
    printFinalTime(name, -1);
  }
  // A failure without a message sends the reader of the return-code file
  // to the output, where the messages of the run are.
  const char* fileReason = failedWithoutMessage ? "Error Occurred, see output for details" : gExitReason.c_str();
  // A run that left the provisional 125 must leave its true code, whatever
  // its task number.
  if (mode != 0 || gProvisionalWritten) writeReturnCodeFile(status, taskNumber, fileReason);
  // The parent process sees just the low 8 bits of the status, so 256 looks like 0 there, while
  // the return-code file holds the whole number.
  std::fflush(nullptr);
  std::exit(status);
}

// Takes the task number and name kept by the start. Only a task number above 0 gives mode 1 and so
// the printed reason; with 0 the file is still rewritten if the start left a provisional one.
void exitKXTask(int status, const char* message, int length) {
  exitWithReturnCode(status, message, length, KX_BE_win32ID, KX_BE_win32ID > 0 ? 1 : 0,
                     KX_BE_prettyName.c_str());
}

void exitkx_(const int* status) { exitKXTask(status != nullptr ? *status : 0, nullptr, 0); }

void exitkxs_(const int* status, const char* message, int length) {
  exitKXTask(status != nullptr ? *status : 0, message, length);
}

void exitKXc(int status, const char* message) { exitKXTask(status, message, 0); }

void exitKX(int status, const char* message, int length, int taskNumber, int mode, const char* name) {
  // A task number or name given by the caller wins; the values from the start fill in for 0 and
  // for an empty name.
  if (taskNumber == 0 && KX_BE_win32ID > 0) taskNumber = KX_BE_win32ID;
  if ((name == nullptr || name[0] == '\0') && !KX_BE_prettyName.empty()) name = KX_BE_prettyName.c_str();
  exitWithReturnCode(status, message, length, taskNumber, mode, name);
}

void dumpKX_BE_globals(std::FILE* file) {
  if (file == nullptr) file = stderr;
  std::fprintf(file, " Current_Dir    : %s\n", KX_BE_Current_Dir.c_str());
  std::fprintf(file, " _Mol_Name      : %s\n", KX_BE_Mol_Name.c_str());
  std::fprintf(file, " molPrefix      : %s\n", KX_BE_prefix.c_str());
  std::fprintf(file, " input file     : %s\n", KX_BE_input.c_str());
  // The stars show where the header begins and ends, so blanks at either end can be seen.
  std::fprintf(file, " monitor header : **%s**\n", KX_BE_Monitor_Header.c_str());
  std::fprintf(file, " output file    : %s\n", KX_BE_output.c_str());
  std::fprintf(file, " exec. name     : %s\n", KX_BE_exe_Name.c_str());
  std::fprintf(file, " bin directory  : %s\n", KX_BE_exePath.c_str());
  std::fprintf(file, " cpu subdir     : %s\n", KX_BE_cpuPrefix.c_str());
  std::fprintf(file, " exe root       : %s\n", KX_BE_root.c_str());
  std::fprintf(file, "\n");
  std::fprintf(file, " file name mode : %d\n", KX_BE_fileNameMode);
  std::fprintf(file, " proccesName    : '%s' (0x%x)\n", KX_BE_prettyName.c_str(),
               static_cast<unsigned>(KX_BE_win32ID));
}

const char* getCpuDir(char* buffer) {
  if (buffer != nullptr) {
    // At most 5 characters and the NUL are stored. An empty prefix gives an empty string here, but
    // a null pointer when no buffer is passed.
    std::snprintf(buffer, 6, "%s", KX_BE_cpuPrefix.c_str());
    return buffer;
  }
  return KX_BE_cpuPrefix.empty() ? nullptr : KX_BE_cpuPrefix.c_str();
}

int clean_ov_dir(const char* folder, int level) {
  // With O_NOFOLLOW a folder given as a link is refused, and the call returns the negative errno.
  int fd = open(folder != nullptr ? folder : ".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -errno;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    int err = errno;
    close(fd);
    return -err;
  }
  while (struct dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat st;
    if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // Subfolders outside the scratch names stay at every level, together with what they hold.
      if (!isScratchFolder(name)) continue;
      int sub = openFolderAt(dirfd(dir), name);
      if (sub >= 0) removeContents(sub, 1);
      unlinkat(dirfd(dir), name, AT_REMOVEDIR);
    } else if (S_ISREG(st.st_mode)) {
      // For "input" and "output": level 0 removes both, level 1 keeps "input", and level 2 keeps
      // both. A file on neither list goes at every level. Links and other special entries match
      // neither branch and stay.
      bool keep = isJobFile(name) ? level > 0 : level >= 2 && isResultFile(name);
      if (!keep) unlinkat(dirfd(dir), name, 0);
    }
  }
  closedir(dir);
  return 0;
}

void setsavefileflag_(const int* /*ignored*/) { gSaveFilesFlag = 1; }

int isSavefileFlagSet() { return gSaveFilesFlag; }

void cleandir(const int* /*ignored*/) {
  // Works on the process's current directory, not on KX_BE_Current_Dir, and does nothing once
  // setsavefileflag_ has been called.
  if (gSaveFilesFlag == 0) clean_ov_dir(".", 2);
}

namespace {

// Only stores the number; the printing and counting are done in the loop, because printf-style
// calls are not allowed inside a signal handler.
void softKillHandler(int signalNumber) { KX_softKill = signalNumber; }

const char* signalName(int signalNumber) {
  switch (signalNumber) {
    case SIGTERM: return "SIGTERM";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    default: return "?";
  }
}

// The status written into the watched file: 1 and the first integer when its
// first line holds two integers (the file is then removed), else 0.
int readSpinFile(const char* path, int* status) {
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return 0;
  char line[256];
  int first = 0;
  int second = 0;
  bool done = gFGETS(line, sizeof line, f) != nullptr && std::sscanf(line, "%d %d", &first, &second) == 2;
  std::fclose(f);
  // A file without two integers yet is left in place and read again in the next round, so its
  // writer may still be filling it.
  if (!done) return 0;
  unlink(path);
  *status = first;
  return 1;
}

}  // namespace

int spin_and_watch(double seconds, int termLimit) {
  char watched[kKXPathMax];
  getfilename2_("SPIN", watched, nullptr, 0, sizeof watched);
  KX_printf("\n\n");
  KX_printf(" ************************************************\n");
  KX_printf(" * Spinning process %d to test monitor.   \n", static_cast<int>(getpid()));
  KX_printf(" * \n");
  KX_printf(" * Will complete when \n");
  KX_printf(" *  + the file '%s'\n", watched);
  KX_printf(" *    is written with two integers on the \n");
  KX_printf(" *    first line, or\n");
  if (seconds > 0) KX_printf(" *  + after %.1f seconds have expired, or\n", seconds);
  KX_printf(" *  + after %d TERM signals are caught, or \n", termLimit);
  KX_printf(" *  + after a SIGUSR1 signal (treated as continue) is caught, or\n");
  KX_printf(" *  + after a SIGUSR2 signal (treated as an error) is caught.\n");
  KX_printf(" * ");

  struct sigaction catcher;
  std::memset(&catcher, 0, sizeof catcher);
  catcher.sa_handler = softKillHandler;
  sigemptyset(&catcher.sa_mask);
  struct sigaction oldTerm, oldUsr1, oldUsr2;
  // The earlier handlers are kept here and put back after the loop, so every way out has to leave
  // by break and not by return.
  sigaction(SIGTERM, &catcher, &oldTerm);
  sigaction(SIGUSR1, &catcher, &oldUsr1);
  sigaction(SIGUSR2, &catcher, &oldUsr2);

  // The timer measures from this value, so time that passed before the call does not count.
  const double start = elaptime_();
  int status = 0;
  int caught = 0;
  for (long round = 1;; ++round) {
    KXsleep(50);
    // One dot for every 10 rounds and a new line after 600, which makes 60 dots a line.
    if (round % 10 == 0) KX_printf(".");
    if (round % 600 == 0) KX_printf("\n * ");
    if (int signalNumber = KX_softKill; signalNumber != 0) {
      // Cleared before it is acted on, so that the next signal is seen as new. Several signals
      // within one round count as one, because only the last number is kept.
      KX_softKill = 0;
      if (signalNumber != SIGUSR1 && signalNumber != SIGUSR2) ++caught;
      KX_printf("\n * !!! Signal detected [%d] '%s' (%d)\n *", signalNumber, signalName(signalNumber), caught);
      KX_printf(" ");
      if (signalNumber == SIGUSR1) break;
      if (signalNumber == SIGUSR2) {
        status = 14;
        break;
      }
      // Tested only after a signal, so a limit of 0 still waits for the first one. With a limit of
      // 3 the third TERM ends the loop with status 14.
      if (caught >= termLimit) {
        KX_printf("!!! TERM limit exceeded returning\n");
        status = 14;
        break;
      }
    }
    int written = 0;
    // The signal is looked at before the file and the file before the timer, so a file written in
    // the last round still sets the status. When the timer ends the loop the status stays 0.
    if (readSpinFile(watched, &written)) {
      status = written;
      KX_printf(written != 0 ? "\n * !! Spinning Stopped !! Terminating\n" : "\n * !! Spinning Stopped !! \n");
      break;
    }
    if (seconds > 0 && elaptime_() - start >= seconds) {
      KX_printf("\n * !! Spinning Stopped (timer finished)!! \n");
      break;
    }
  }
  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGUSR1, &oldUsr1, nullptr);
  sigaction(SIGUSR2, &oldUsr2, nullptr);
  KX_printf(" ************************************************\n\n\n");
  return status;
}
