// Printing Manager model over CUPS' command-line programs.
#include "platform/carbon/printing/Printing.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/carbon/printing/PDFWriter.h"
#include "platform/quicktime/GraphicsExport.h"
#include "platform/system/Processes.h"

// ===========================================================================
// Objects

namespace {

enum ObjectKind : int32_t { kSession = 1, kPageFormat, kSettings };

// HeaderOf reads this through the object's untyped address, so it has to be the first member of
// each reference-counted type. The kind then tells PMRelease which type to delete.
struct Header {
  ObjectKind kind;
  int32_t refs;  // PMRelease frees at 0
};

}  // namespace

// Has no Header and is not reference counted: the session owns it, and a PMPrinter handed to a
// caller is valid only as long as that session.
struct OpaquePMPrinter {
  std::string name;
  std::string paper = "A4";             // the default "PageSize"

  CFStringRef cfName = nullptr;         // owned
  std::vector<PMResolution> resolutions;  // "Resolution" choices, in lpoptions' order
  double paperWidth = 595, paperHeight = 842;  // points
};

struct OpaquePMPageFormat {
  Header h{kPageFormat, 1};
  // The calls that compute rectangles or show dialogs refuse a format until this is set.
  bool filled = false;          // set by PMSessionDefaultPageFormat
  std::string paper;            // its name (OVPaperNames)
  // Stays portrait whatever the orientation; OrientedPaper swaps the sides when they are needed.
  double paperWidth = 0, paperHeight = 0;  // points, portrait
  PMOrientation orientation = kPMPortrait;
  double margin = 18;           // points on every side: the page rectangle lies inside
  PMResolution resolution{72, 72};
};

struct OpaquePMPrintSettings {
  Header h{kSettings, 1};
  bool filled = false;
  std::string jobName;
  // The range offered in the dialog. The pair below is the range chosen for printing, which
  // PMSetFirstPage and PMSetLastPage change on their own.
  UInt32 minPage = 1, maxPage = kPMPrintAllPages;
  UInt32 first = 1, last = kPMPrintAllPages;
};

struct OpaquePMPrintSession {
  Header h{kSession, 1};
  // Page and document ends keep the first failure here, and PMSessionEndDocument sends the job
  // only while it is noErr.
  OSStatus error = noErr;
  // Set by the first attempt even if it finds no printer, so the programs are not run again for
  // this session.
  bool printersRead = false;
  OpaquePMPrinter* printer = nullptr;  // owned; null when there is none
  WindowRef sheetWindow = nullptr;
  PMSheetDoneUPP sheetDone = nullptr;
  // The running job.
  bool inDocument = false;
  // Holding a reference lets the caller release its own while the job runs; the same goes for the
  // two formats below.
  PMPrintSettings jobSettings = nullptr;  // retained
  PMPageFormat jobFormat = nullptr;       // retained
  GWorldPtr page = nullptr;               // the page being drawn
  PMPageFormat pageFormat = nullptr;      // its format, retained
  OVPDFDocument pdf;
};

namespace {

// Scripted answers, taken in the order they were pushed. Like the other variables here it belongs
// to the process, not to a session.
std::deque<bool> gAnswers;
OVPrintDialogPresenter gPresenter = nullptr;
std::vector<OSType> gShown;
UInt32 gDialogMinPage = 0, gDialogMaxPage = 0;  // the last print dialog's page range

Header* HeaderOf(PMObject o) { return static_cast<Header*>(o); }

void FreePrinter(OpaquePMPrinter* p) {
  if (!p) return;
  if (p->cfName) CFRelease(p->cfName);
  delete p;
}

// Drops everything the job holds and makes the session ready for another one. It also runs when a
// session is freed without a job, so the fields may be null, and it clears each pointer so that a
// second call releases nothing twice.
void EndJob(PMPrintSession s) {
  DisposeGWorld(s->page);
  s->page = nullptr;
  PMRelease(s->pageFormat);
  s->pageFormat = nullptr;
  PMRelease(s->jobSettings);
  s->jobSettings = nullptr;
  PMRelease(s->jobFormat);
  s->jobFormat = nullptr;
  s->pdf = OVPDFDocument();
  s->inDocument = false;
}

// ===========================================================================
// CUPS programs

// Runs a program found on PATH with arguments and collects at most 256 KiB
// of its output. False when it cannot run or does not exit with 0.
bool RunForOutput(const char* program, const std::vector<std::string>& args, std::string* out) {
  std::string path;
  if (!OVFindProgram(program, &path)) return false;
  std::vector<const char*> argv{program};
  // The array borrows pointers into args, which therefore must stay unchanged until the process
  // has been started.
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int fd = -1;
  if (OVSpawnProcess(path.c_str(), argv.data(), nullptr, nullptr, &pid, &fd) != noErr) return false;
  // Output is read before waiting for the exit: a child that fills the pipe would block, and
  // waiting for it first would hang both sides.
  OVReadChildOutput(fd, 262144, out);
  int status = 0;
  if (OVWaitStartedProcess(pid, &status) != noErr) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Splits at newlines, trims carriage returns and spaces at the line's end and drops empty lines,
// so "a \r\n\nb" gives "a" and "b". A last line without a newline counts too.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The choices of one option line of `lpoptions -l` ("Key/Text: a *b c"),
// with the default (marked '*') in *def.
bool OptionChoices(const std::vector<std::string>& lines, const char* key, std::vector<std::string>* choices,
                   std::string* def) {
  size_t keyLength = strlen(key);
  for (const std::string& line : lines) {
    // The key must be followed by '/' or ':' so that a longer key with the same beginning is not
    // taken for it.
    if (line.compare(0, keyLength, key) != 0 || (line.size() > keyLength && line[keyLength] != '/' &&
                                                 line[keyLength] != ':'))
      continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    // The choices start after the first colon. "PageSize/Media Size: A4 *Letter" adds A4 and
    // Letter to the list and puts Letter in *def. The list is appended to, so the caller clears it
    // before reusing it.
    size_t pos = colon + 1;
    while (pos < line.size()) {
      while (pos < line.size() && line[pos] == ' ') ++pos;
      size_t end = line.find(' ', pos);
      if (end == std::string::npos) end = line.size();
      std::string word = line.substr(pos, end - pos);
      if (!word.empty() && word[0] == '*') {
        word.erase(0, 1);
        if (def) *def = word;
      }
      if (!word.empty()) choices->push_back(word);
      pos = end;
    }
    // The first line with the key decides; later ones are not looked at.
    return true;
  }
  return false;
}

// "600dpi" or "600x300dpi"; false for anything else.
bool ParseResolution(const std::string& word, PMResolution* r) {
  unsigned h = 0, v = 0;
  char tail[8] = "";
  // "600x300dpi" fills both numbers here. With "600dpi" the literal x does not match, so the next
  // form is tried and the one number serves both directions. The tail must be exactly "dpi"; its 8
  // bytes hold the 7 characters allowed plus the terminator.
  if (sscanf(word.c_str(), "%6ux%6u%7s", &h, &v, tail) == 3 && !strcmp(tail, "dpi")) {
  } else if (sscanf(word.c_str(), "%6u%7s", &h, tail) == 2 && !strcmp(tail, "dpi")) {
    v = h;
  } else {
    return false;
  }
  if (h == 0 || v == 0 || h > 9600 || v > 9600) return false;
  r->hRes = h;
  r->vRes = v;
  return true;
}

struct Paper {
  const char* name;
  double w, h;  // points, portrait
};
// OVPaperNames returns the names in this order. Matching is exact, so a name in other spelling or
// case is unknown.
const Paper kPapers[] = {{"A4", 595, 842}, {"Letter", 612, 792}, {"Legal", 612, 1008}, {"A3", 842, 1191},
                         {"A5", 420, 595}};

// The paper of the name; null for a name not in the table.
const Paper* FindPaper(const std::string& name) {
  for (const Paper& p : kPapers)
    if (name == p.name) return &p;
  return nullptr;
}

// The paper's width and height in points as the orientation turns it.
void OrientedPaper(PMPageFormat f, double* w, double* h) {
  const bool turned = f->orientation == kPMLandscape;
  *w = turned ? f->paperHeight : f->paperWidth;
  *h = turned ? f->paperWidth : f->paperHeight;
}

// Reads the current printer once per session.
OpaquePMPrinter* CurrentPrinter(PMPrintSession s) {
  if (s->printersRead) return s->printer;
  // Marked before the search, so each early return below also settles the answer as no printer.
  s->printersRead = true;
  std::string lp;
  // The listing needs lpstat only, but without lp nothing could be sent, so that counts as having
  // no printer.
  if (!OVFindProgram("lp", &lp)) return nullptr;
  std::string names, def;
  if (!RunForOutput("lpstat", {"-e"}, &names)) return nullptr;
  std::vector<std::string> printers = Lines(names);
  if (printers.empty()) return nullptr;
  // The first listed printer serves when no default is reported. The result of the next call can
  // be ignored for that reason: without a matching line this choice stands.
  std::string chosen = printers[0];
  RunForOutput("lpstat", {"-d"}, &def);
  const char* prefix = "system default destination: ";
  for (const std::string& line : Lines(def))
    if (line.compare(0, strlen(prefix), prefix) == 0) {
      std::string name = line.substr(strlen(prefix));
      // A default is accepted only if it is also among the listed printers.
      for (const std::string& p : printers)
        if (p == name) chosen = name;
    }
  auto* p = new OpaquePMPrinter;
  p->name = chosen;
  p->cfName = CFStringCreateWithCString(nullptr, chosen.c_str(), kCFStringEncodingUTF8);
  std::string options;
  std::vector<std::string> choices;
  std::string paper;
  // Failure here is not fatal: the printer then keeps A4 and gets the 300 dpi fallback below.
  if (RunForOutput("lpoptions", {"-p", chosen, "-l"}, &options)) {
    std::vector<std::string> lines = Lines(options);
    if (OptionChoices(lines, "Resolution", &choices, nullptr))
      for (const std::string& c : choices) {
        PMResolution r;
        if (ParseResolution(c, &r)) p->resolutions.push_back(r);
      }
    // OptionChoices appends, so the resolutions have to go first. Of the paper sizes only the
    // default is used.
    choices.clear();
    OptionChoices(lines, "PageSize", &choices, &paper);
  }
  // Guarantees at least one resolution, also when none of the printer's words could be parsed.
  if (p->resolutions.empty()) p->resolutions.push_back({300, 300});
  // An unknown or missing default leaves the name and both sizes at A4; "Letter" would set 612 x
  // 792.
  if (const Paper* known = FindPaper(paper)) {
    p->paper = known->name;
    p->paperWidth = known->w;
    p->paperHeight = known->h;
  }
  s->printer = p;
  return p;
}

// The script's answer, else the person's through the presenter, else a
// cancel.
bool Answer(const OVPrintDialogRecord& record) {
  // Scripted answers come before the presenter, so a test is decided without a person even if one
  // is installed.
  if (!gAnswers.empty()) {
    bool a = gAnswers.front();
    gAnswers.pop_front();
    return a;
  }
  if (gPresenter) return gPresenter(record);
  fprintf(stderr, "printing: nobody to answer the %s dialog (no presenter); cancelled\n",
          record.kind == OVFourCC('p', 'a', 'g', 'e') ? "page setup" : "print");
  return false;
}

// The dialog is recorded before it is answered, so cancelled ones count as shown. Cancelling is
// not an error: the status is noErr and the choice comes back through *accepted and the sheet
// callback, which has run by the time this returns.
OSStatus RunDialog(PMPrintSession s, OSType kind, PMPageFormat format, PMPrintSettings settings, Boolean* accepted) {
  gShown.push_back(kind);
  Boolean ok = Answer(OVPrintDialogRecord{kind, s->sheetWindow, s, format, settings});
  if (accepted) *accepted = ok;
  if (s->sheetDone) s->sheetDone(s, s->sheetWindow, ok);
  return noErr;
}

// Writes the job's PDF into a new private folder and gives it to lp.
OSStatus SendToPrinter(PMPrintSession s) {
  OpaquePMPrinter* printer = CurrentPrinter(s);
  std::string lp;
  if (!printer || !OVFindProgram("lp", &lp)) return kPMNoDefaultPrinter;
  std::vector<uint8_t> bytes;
  // The bytes are built before the folder is made, so a failure here leaves nothing on disk.
  OSStatus status = OVPDFBytes(s->pdf, &bytes);
  if (status != noErr) return status;
  const char* tmp = getenv("TMPDIR");
  // TMPDIR is used only as an absolute path; empty or relative values fall back to /tmp.
  std::string folder = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/ov-print-XXXXXX";
  // mkdtemp writes the final name over the X characters, so it needs a writable, terminated copy.
  std::vector<char> name(folder.begin(), folder.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) return ioErr;  // 0700
  std::string file = std::string(name.data()) + "/job.pdf";
  status = OVWriteFileAtomically(file, bytes);
  if (status == noErr) {
    std::string title = s->jobSettings->jobName.empty() ? "OrvantaModel" : s->jobSettings->jobName;
    // The array borrows the strings' pointers, so title and file must outlive the spawn. "--" ends
    // the options, and what follows is taken as a file name.
    const char* argv[] = {"lp", "-d", printer->name.c_str(), "-t", title.c_str(), "--", file.c_str(), nullptr};
    pid_t pid = 0;
    status = OVSpawnProcess(lp.c_str(), argv, nullptr, nullptr, &pid, nullptr);
    int wait = 0;
    // A program that started but was killed or exited with another code than 0 is reported as a
    // general error; a failure to start keeps its own status.
    if (status == noErr && (OVWaitStartedProcess(pid, &wait) != noErr || !WIFEXITED(wait) ||
                            WEXITSTATUS(wait) != 0))
      status = kPMGeneralError;
  }
  // Runs on success and failure alike, and after the wait, because lp must have read the file
  // before it goes. The folder can be removed only once it is empty.
  unlink(file.c_str());
  rmdir(name.data());
  return status;
}

}  // namespace

OSStatus PMCreateSession(PMPrintSession* session) {
  // The new object starts with one reference, which the caller gives back with PMRelease.
  if (!session) return paramErr;
  *session = new OpaquePMPrintSession;
  return noErr;
}

OSStatus PMCreatePageFormat(PMPageFormat* format) {
  // The format comes unfilled: PMSessionDefaultPageFormat or PMSessionValidatePageFormat has to
  // run before its rectangles can be asked for.
  if (!format) return paramErr;
  *format = new OpaquePMPageFormat;
  return noErr;
}

OSStatus PMCreatePrintSettings(PMPrintSettings* settings) {
  if (!settings) return paramErr;
  *settings = new OpaquePMPrintSettings;
  return noErr;
}

OSStatus PMRetain(PMObject object) {
  if (!object) return paramErr;
  ++HeaderOf(object)->refs;
  return noErr;
}

OSStatus PMRelease(PMObject object) {
  // Unlike PMRetain, null is accepted, which lets EndJob release fields that were not set.
  if (!object) return noErr;
  Header* h = HeaderOf(object);
  if (--h->refs > 0) return noErr;
  switch (h->kind) {
    case kSession: {
      auto* s = static_cast<PMPrintSession>(object);
      // Gives back the references the job holds on settings and formats, which may free them
      // through this same function.
      EndJob(s);
      FreePrinter(s->printer);
      delete s;
      break;
    }
    case kPageFormat:
      delete static_cast<PMPageFormat>(object);
      break;
    case kSettings:
      delete static_cast<PMPrintSettings>(object);
      break;
  }
  return noErr;
}

// ===========================================================================
// Page formats and settings

OSStatus PMSessionDefaultPageFormat(PMPrintSession session, PMPageFormat format) {
  // Works without a printer by falling back to A4. It resets orientation and resolution as well,
  // so these must be set afterwards; the margin is left alone.
  if (!session || !format) return paramErr;
  OpaquePMPrinter* p = CurrentPrinter(session);
  format->paper = p ? p->paper : "A4";
  format->paperWidth = p ? p->paperWidth : 595;
  format->paperHeight = p ? p->paperHeight : 842;
  format->orientation = kPMPortrait;
  format->resolution = {72, 72};
  format->filled = true;
  return noErr;
}

OSStatus PMSessionValidatePageFormat(PMPrintSession session, PMPageFormat format, Boolean* changed) {
  if (!session || !format) return paramErr;
  if (changed) *changed = false;
  // A filled format is accepted unchanged; only an unfilled one gets the defaults and is reported
  // as changed.
  if (!format->filled) {
    OSStatus s = PMSessionDefaultPageFormat(session, format);
    if (changed) *changed = true;
    return s;
  }
  return noErr;
}

OSStatus PMSetResolution(PMPageFormat format, const PMResolution* r) {
  if (!format || !r) return paramErr;
  // The same upper limit as in ParseResolution, so a resolution read from the printer passes.
  if (r->hRes <= 0 || r->vRes <= 0 || r->hRes > 9600 || r->vRes > 9600) return kPMValueOutOfRange;
  format->resolution = *r;
  return noErr;
}

OSStatus PMGetResolution(PMPageFormat format, PMResolution* r) {
  if (!format || !r) return paramErr;
  *r = format->resolution;
  return noErr;
}

OSStatus PMGetOrientation(PMPageFormat format, PMOrientation* orientation) {
  if (!format || !orientation) return paramErr;
  *orientation = format->orientation;
  return noErr;
}

OSStatus PMSetOrientation(PMPageFormat format, PMOrientation orientation, Boolean) {
  if (!format) return paramErr;
  if (orientation != kPMPortrait && orientation != kPMLandscape) return kPMValueOutOfRange;
  format->orientation = orientation;
  return noErr;
}

std::vector<std::string> OVPaperNames() {
  std::vector<std::string> names;
  for (const Paper& p : kPapers) names.push_back(p.name);
  return names;
}

std::string OVGetPageFormatPaper(PMPageFormat format) { return format ? format->paper : std::string(); }

// Changes name and size together and leaves orientation, resolution and the filled mark as they
// are. An unknown name changes nothing.
OSStatus OVSetPageFormatPaper(PMPageFormat format, const std::string& name) {
  if (!format) return paramErr;
  const Paper* paper = FindPaper(name);
  if (!paper) return kPMValueOutOfRange;
  format->paper = paper->name;
  format->paperWidth = paper->w;
  format->paperHeight = paper->h;
  return noErr;
}

OSStatus PMGetAdjustedPaperRect(PMPageFormat format, PMRect* rect) {
  if (!format || !rect) return paramErr;
  if (!format->filled) return kPMInvalidPageFormat;
  // The origin is the page rectangle's top left corner, so the paper begins at negative
  // coordinates. A4 at 600 dpi gives -150 for top and left (18 * 600 / 72), about 6866.67 for the
  // bottom and 4808.33 for the right.
  double sx = format->resolution.hRes / 72, sy = format->resolution.vRes / 72, w, h;
  OrientedPaper(format, &w, &h);
  *rect = {-format->margin * sy, -format->margin * sx, (h - format->margin) * sy, (w - format->margin) * sx};
  return noErr;
}

OSStatus PMGetAdjustedPageRect(PMPageFormat format, PMRect* rect) {
  if (!format || !rect) return paramErr;
  if (!format->filled) return kPMInvalidPageFormat;
  // Both margins come off each side: A4 at 600 dpi gives about 4658.33 x 6716.67, and at the
  // default 72 dpi 559 x 806.
  double sx = format->resolution.hRes / 72, sy = format->resolution.vRes / 72, w, h;
  OrientedPaper(format, &w, &h);
  *rect = {0, 0, (h - 2 * format->margin) * sy, (w - 2 * format->margin) * sx};
  return noErr;
}

OSStatus PMSessionDefaultPrintSettings(PMPrintSession session, PMPrintSettings settings) {
  if (!session || !settings) return paramErr;
  settings->minPage = settings->first = 1;
  settings->maxPage = settings->last = kPMPrintAllPages;
  settings->filled = true;
  return noErr;
}

OSStatus PMSetJobNameCFString(PMPrintSettings settings, CFStringRef name) {
  if (!settings) return paramErr;
  char buffer[1024] = "";
  // A null name skips the conversion and clears the job name. One that does not fit the buffer in
  // UTF-8 is refused and the old name stays.
  if (name && !CFStringGetCString(name, buffer, sizeof buffer, kCFStringEncodingUTF8)) return paramErr;
  settings->jobName = buffer;
  return noErr;
}

// Sets the offered and the chosen range together, so an earlier choice of first or last page is
// overwritten.
OSStatus PMSetPageRange(PMPrintSettings settings, UInt32 minPage, UInt32 maxPage) {
  if (!settings) return paramErr;
  if (minPage < 1 || maxPage < minPage) return kPMValueOutOfRange;
  settings->minPage = minPage;
  settings->maxPage = maxPage;
  settings->first = minPage;
  settings->last = maxPage;
  return noErr;
}

OSStatus PMGetFirstPage(PMPrintSettings settings, UInt32* first) {
  if (!settings || !first) return paramErr;
  *first = settings->first;
  return noErr;
}

OSStatus PMGetLastPage(PMPrintSettings settings, UInt32* last) {
  if (!settings || !last) return paramErr;
  *last = settings->last;
  return noErr;
}

OSStatus PMSetFirstPage(PMPrintSettings settings, UInt32 first, Boolean) {
  if (!settings) return paramErr;
  // Not compared with the last page, so the two can be set one after the other. A first page
  // beyond the last makes OVPrintPages draw nothing.
  if (first < 1) return kPMValueOutOfRange;
  settings->first = first;
  return noErr;
}

OSStatus PMSetLastPage(PMPrintSettings settings, UInt32 last, Boolean) {
  if (!settings) return paramErr;
  if (last < 1) return kPMValueOutOfRange;
  settings->last = last;
  return noErr;
}

// ===========================================================================
// Printers and dialogs

OSStatus PMSessionGetCurrentPrinter(PMPrintSession session, PMPrinter* printer) {
  if (!session || !printer) return paramErr;
  *printer = CurrentPrinter(session);
  return *printer ? noErr : kPMNoDefaultPrinter;
}

// The string still belongs to the printer; a caller that keeps it beyond the session has to retain
// it.
CFStringRef PMPrinterGetName(PMPrinter printer) { return printer ? printer->cfName : nullptr; }

OSStatus PMPrinterGetPrinterResolutionCount(PMPrinter printer, UInt32* count) {
  if (!printer || !count) return paramErr;
  *count = UInt32(printer->resolutions.size());
  return noErr;
}

OSStatus PMPrinterGetIndexedPrinterResolution(PMPrinter printer, UInt32 index, PMResolution* r) {
  if (!printer || !r) return paramErr;
  // The index starts at 1, so 0 is refused and index 1 reads element 0.
  if (index < 1 || index > printer->resolutions.size()) return kPMNoSuchEntry;
  *r = printer->resolutions[index - 1];
  return noErr;
}

OSStatus PMSessionUseSheets(PMPrintSession session, WindowRef window, PMSheetDoneUPP done) {
  if (!session) return paramErr;
  session->sheetWindow = window;
  session->sheetDone = done;
  return noErr;
}

OSStatus PMSessionPageSetupDialog(PMPrintSession session, PMPageFormat format, Boolean* accepted) {
  if (!session || !format) return paramErr;
  if (!format->filled) return kPMInvalidPageFormat;
  return RunDialog(session, OVFourCC('p', 'a', 'g', 'e'), format, nullptr, accepted);
}

OSStatus PMSessionPrintDialog(PMPrintSession session, PMPrintSettings settings, PMPageFormat format,
                              Boolean* accepted) {
  if (!session || !settings || !format) return paramErr;
  if (!settings->filled) return kPMInvalidPrintSettings;
  if (!format->filled) return kPMInvalidPageFormat;
  // Noted before the answer, so the range can be read back after a cancelled dialog too.
  gDialogMinPage = settings->minPage;
  gDialogMaxPage = settings->maxPage;
  return RunDialog(session, OVFourCC('p', 'r', 'n', 't'), format, settings, accepted);
}

// ===========================================================================
// Jobs

OSStatus PMSessionBeginDocument(PMPrintSession session, PMPrintSettings settings, PMPageFormat format) {
  if (!session || !settings || !format) return paramErr;
  if (session->inDocument) return kPMOutOfScope;
  // Checked before anything is retained, so a failed begin leaves no job to end.
  if (!CurrentPrinter(session)) return session->error = kPMNoDefaultPrinter;
  session->inDocument = true;
  PMRetain(settings);
  PMRetain(format);
  session->jobSettings = settings;
  session->jobFormat = format;
  return noErr;
}

OSStatus PMSessionBeginPage(PMPrintSession session, PMPageFormat format, const PMRect*) {
  if (!session) return paramErr;
  // One page at a time: the open one must be ended before the next begins.
  if (!session->inDocument || session->page) return kPMOutOfScope;
  PMPageFormat f = format ? format : session->jobFormat;
  PMRect page;
  OSStatus status = PMGetAdjustedPageRect(f, &page);
  if (status != noErr) return status;
  double w = page.right - page.left, h = page.bottom - page.top;
  // The canvas bounds are 16-bit, which limits the resolution: A4 is about 26867 pixels high at
  // 2400 dpi but 53733 at 4800, which is refused.
  if (w < 1 || h < 1 || w > 32767 || h > 32767) return kPMValueOutOfRange;
  // The fraction is cut off, so a height of 6716.67 becomes 6716 rows.
  Rect bounds = {0, 0, int16_t(h), int16_t(w)};
  GWorldPtr world = nullptr;
  if (NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) != noErr || !world) return memFullErr;
  // A page starts white.
  PixMapHandle pm = GetGWorldPixMap(world);
  memset(GetPixBaseAddr(pm), 0xFF, size_t(GetPixRowBytes(pm)) * size_t(bounds.bottom));
  // Retained after the last step that can fail, so the error returns above have nothing to undo
  // here.
  PMRetain(f);
  session->pageFormat = f;
  session->page = world;
  return noErr;
}

OSStatus PMSessionGetGraphicsContext(PMPrintSession session, CFStringRef graphicsContext, void** context) {
  if (!session || !context) return paramErr;
  // A null type means QuickDraw, the one kind of context offered. The canvas still belongs to the
  // session and is gone after PMSessionEndPage.
  if (graphicsContext && CFStringCompare(graphicsContext, kPMGraphicsContextQuickDraw, 0) != kCFCompareEqualTo)
    return kPMGeneralError;
  if (!session->page) return kPMOutOfScope;
  *context = session->page;
  return noErr;
}

OSStatus PMSessionEndPage(PMPrintSession session) {
  if (!session) return paramErr;
  if (!session->page) return kPMOutOfScope;
  PMPageFormat f = session->pageFormat;
  PixMapHandle pm = GetGWorldPixMap(session->page);
  Rect b;
  GetPortBounds(session->page, &b);
  // Placement is in points and independent of the resolution: the image is scaled to the paper
  // less its margins. PDF counts from the bottom left, but the equal margins make (m, m) right
  // there too. A4 gives 559 x 806 at (18, 18).
  double m = f->margin, w, h;
  OrientedPaper(f, &w, &h);
  OSStatus status = OVPDFAddImagePage(&session->pdf, w, h, reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)),
                                      b.right - b.left, b.bottom - b.top, size_t(GetPixRowBytes(pm)), m, m,
                                      w - 2 * m, h - 2 * m);
  // Canvas and format go whether or not the page was added, so a failed page does not block the
  // next begin.
  DisposeGWorld(session->page);
  session->page = nullptr;
  PMRelease(session->pageFormat);
  session->pageFormat = nullptr;
  if (status != noErr && session->error == noErr) session->error = status;
  return status;
}

OSStatus PMSessionEndDocument(PMPrintSession session) {
  if (!session) return paramErr;
  if (!session->inDocument) return kPMOutOfScope;
  // A page left open is finished first. Its failure is kept in session->error and stops the
  // sending below.
  if (session->page) PMSessionEndPage(session);
  OSStatus status = noErr;
  // A job that failed or printed no page sends nothing.
  if (session->error == noErr && session->pdf.pageCount > 0) status = SendToPrinter(session);
  if (status != noErr && session->error == noErr) session->error = status;
  // Runs after success and failure, so the session can begin another document. The status returned
  // covers the sending; earlier page failures are read through PMSessionError.
  EndJob(session);
  return status;
}

OSStatus PMSessionError(PMPrintSession session) { return session ? session->error : paramErr; }

OSStatus PMSessionSetError(PMPrintSession session, OSStatus error) {
  if (!session) return paramErr;
  // Overwrites what was there, so passing noErr clears an earlier failure.
  session->error = error;
  return noErr;
}

// ===========================================================================
// Shared print steps

OSStatus OVSetBestSquareResolution(PMPrintSession session, PMPageFormat format, PMResolution* best) {
  if (!best) return paramErr;
  *best = {0, 0};
  PMPrinter printer = nullptr;
  OSStatus status = PMSessionGetCurrentPrinter(session, &printer);
  UInt32 count = 0;
  if (status == noErr) status = PMPrinterGetPrinterResolutionCount(printer, &count);
  for (UInt32 i = 1; status == noErr && i <= count; ++i) {
    PMResolution r;
    status = PMPrinterGetIndexedPrinterResolution(printer, i, &r);
    // Takes the largest resolution with equal directions: from 300x300, 600x600 and 1200x600 it
    // picks 600x600.
    if (status == noErr && r.hRes == r.vRes && r.hRes > best->hRes) *best = r;
  }
  // Without any square resolution the format keeps its own, *best stays 0 x 0 and the status is
  // still noErr.
  if (status == noErr && best->hRes > 0) status = PMSetResolution(format, best);
  return status;
}

namespace {

// Begins one page, draws it into the page's canvas as the current port and
// ends it; drawPage's failure, else the end-page status.
OSStatus PrintOnePage(PMPrintSession session, PMPageFormat format, UInt32 page, OVDrawPrintedPageProc drawPage,
                      void* refCon) {
  OSStatus status = PMSessionBeginPage(session, format, nullptr);
  if (status != noErr) return status;
  void* context = nullptr;
  status = PMSessionGetGraphicsContext(session, kPMGraphicsContextQuickDraw, &context);
  if (status == noErr && drawPage) {
    CGrafPtr savedPort;
    GDHandle savedDevice;
    // The drawing procedure uses the current port, so the caller's port and device are saved and
    // put back even when drawing fails.
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(static_cast<GWorldPtr>(context), nullptr);
    status = drawPage(refCon, page);
    SetGWorld(savedPort, savedDevice);
  }
  // The page is ended after a drawing failure too, because that frees the canvas. The drawing
  // error takes precedence over the end status.
  OSStatus end = PMSessionEndPage(session);
  return status != noErr ? status : end;
}

}  // namespace

OSStatus OVPrintPages(PMPrintSession session, PMPrintSettings settings, PMPageFormat format, UInt32 pages,
                      OVDrawPrintedPageProc drawPage, void* refCon) {
  if (!session || !settings || !format) return paramErr;
  UInt32 first = 1, last = pages;
  OSStatus status = PMGetFirstPage(settings, &first);
  if (status == noErr) status = PMGetLastPage(settings, &last);
  if (status == noErr) {
    // Cuts the open-ended kPMPrintAllPages to the real count. The result is written back below, so
    // the caller's settings show the range used.
    if (last > pages) last = pages;
    status = PMSetFirstPage(settings, first, false);
  }
  if (status == noErr) status = PMSetLastPage(settings, last, false);
  if (status == noErr) status = PMSessionBeginDocument(session, settings, format);
  if (status == noErr) {
    for (UInt32 page = first; page <= last && status == noErr; ++page)
      status = PrintOnePage(session, format, page, drawPage, refCon);
    // A page that failed to draw cancels the job: no half-drawn pages reach
    // the printer under an error message.
    if (status != noErr && PMSessionError(session) == noErr) PMSessionSetError(session, status);
    // Called after a failed page as well, since it releases the job; the error set above keeps it
    // from sending.
    OSStatus end = PMSessionEndDocument(session);
    if (status == noErr) status = end;
  }
  // Catches an error recorded in the session that no step returned as its status.
  if (status == noErr) status = PMSessionError(session);
  return status;
}

// ===========================================================================
// Presenter

void OVSetPrintDialogPresenter(OVPrintDialogPresenter presenter) { gPresenter = presenter; }

std::string OVCurrentPrinterName(PMPrintSession session) {
  // The first call in a session may run the CUPS programs; later ones use the stored result.
  OpaquePMPrinter* printer = session ? CurrentPrinter(session) : nullptr;
  return printer ? printer->name : std::string();
}

std::string OVPrintSettingsJobName(PMPrintSettings settings) { return settings ? settings->jobName : std::string(); }

// ===========================================================================
// Testing

void OVPushPrintDialogAnswer(bool accept) { gAnswers.push_back(accept); }
std::vector<OSType> OVPrintDialogsShown() { return gShown; }
void OVLastPrintDialogPageRange(UInt32* minPage, UInt32* maxPage) {
  if (minPage) *minPage = gDialogMinPage;
  if (maxPage) *maxPage = gDialogMaxPage;
}
// Forgets shown dialogs, unused answers and the last page range; an installed presenter stays.
void OVClearPrintDialogs() {
  gShown.clear();
  gAnswers.clear();
  gDialogMinPage = gDialogMaxPage = 0;
}
