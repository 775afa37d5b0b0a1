// The keyword parser of the mechanics engine: one keyword line into the
// option block, the two flag words, NbRanges and the run settings of the
// molecule. Patterns are tried in a fixed order; the first match applies.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "mechanics/driver/BondTable.h"
#include "kx/KXOutput.h"
#include "kx/KXRuntime.h"
#include "kx/KXStart.h"
#include "kx/KXTokens.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "property/auxil/CLogPHooks.h"

namespace {

// The buffers for the value, for a piece of a number list and for a tag use the same size, so text
// copied out of a token fits with its terminator.
constexpr int kTokenSize = 129;  // tokens up to 128 characters
// The status readKeys gives when a token is refused or a range rule fails; otherwise it returns 0.
constexpr int kKeyStop = 4;

// Job-level words of other engines: accepted, ignored, not recorded.
bool isJobLevelWord(const char* t) {
  // Compared by prefix, so whatever follows is ignored too: GUESS=anything passes, and so does a
  // longer word that begins with RERUN.
  static const char* const prefixes[] = {"FINDBEST=", "PREOPT=", "GUESS=", "RERUN", "MSTATE=", "HESS="};
  for (const char* p : prefixes) {
    if (std::strncmp(t, p, std::strlen(p)) == 0) return true;
  }
  static const char* const exact[] = {"ORVANTA", "ACCEPT", "CONVERGE", "SKIPPROP", "DUMPINPUT", "READX"};
  for (const char* e : exact) {
    if (std::strcmp(t, e) == 0) return true;
  }
  static const char* const patterns[] = {
      "READKEYS=*", "GASES", "GAS", "MOLECULE", "PROTEINS", "NUCLEIC", "MONATOMIC_*", "COMP_NAME=*", "LIQUID",
      "LIQUIDS_SOL*", "SOLID", "SOLUTION", "POLYMER", "OPLSAA", "TEMP_MIN=*", "TEMP_MAX=*", "PRESS_INT=*",
      "VOLUME_MAX=*", "VOLUME_MIN=*"};
  for (const char* p : patterns) {
    if (tokcmp(p, t)) return true;
  }
  return false;
}

// Parses "n" (atoms 1 to n) or "a-b" / "a~b" (atoms a to b), atoms
// counted from 1, each number in C notation (strtol base 0: 010 is 8, 0x10
// is 16), into a range. The whole value or nothing: a value that goes on
// ("5x", "1-5,8-9") would freeze other atoms than the ones asked for.
bool parseRange(const char* value, int* first, int* last) {
  char* end = nullptr;
  // strtol reports overflow through errno but does not clear it, so a stale error would reject a
  // good number. The limits are tested separately because long can be wider than int.
  errno = 0;
  const long a = std::strtol(value, &end, 0);
  if (end == value || errno != 0 || a < INT_MIN || a > INT_MAX) return false;
  long b = a;
  const bool pair = *end == '-' || *end == '~';
  if (pair) {
    const char* second = end + 1;
    b = std::strtol(second, &end, 0);
    if (end == second || errno != 0 || b < INT_MIN || b > INT_MAX) return false;
  }
  // The outputs are written only once the whole text is accepted, so a refused value leaves the
  // caller's range as it was. "12" gives 1 to 12 and "5-9" gives 5 to 9, while "5-9,12" stops at
  // the comma and is refused.
  if (*end != '\0') return false;
  *first = pair ? static_cast<int>(a) : 1;
  *last = static_cast<int>(b);
  return true;
}

// Gives the number stored for a solvent name. SOLVENT= puts it into the engine flags unshifted, so
// a new code must fit inside kEngSolventMask. NONE is a valid choice with code 0, which is why an
// unknown name gives -1.
int solventCode(const char* value) {
  if (std::strcmp(value, "SASA_FG") == 0) return 1;
  if (std::strcmp(value, "SM50R") == 0 || std::strcmp(value, "SM5OR") == 0) return 2;
  if (std::strcmp(value, "SM50RCHEAP") == 0) return 3;
  if (std::strcmp(value, "EXPLICIT_WATER") == 0) return 4;
  if (std::strcmp(value, "NONE") == 0) return 0;
  return -1;
}

// Up to `most` comma-separated numbers of a value ("1,2", "10,12.5,8"),
// each read as KXReadNumber reads one: their count, or -1 when a piece is
// no number or more pieces follow.
int readNumberList(const char* text, int most, bool whole, double* out) {
  int count = 0;
  for (const char* at = text;; ++count) {
    const char* comma = std::strchr(at, ',');
    const size_t length = comma ? static_cast<size_t>(comma - at) : std::strlen(at);
    char piece[kTokenSize];
    // Tested before out[count] is written, so a list that is too long cannot run past the caller's
    // array: with most = 2, "10,12.5,8" fails at its third piece. Entries read before a failure
    // stay written, so callers pass scratch arrays.
    if (count == most || length >= sizeof piece) return -1;
    std::memcpy(piece, at, length);
    piece[length] = '\0';
    if (!KXReadNumber(piece, whole ? 1 : 0, &out[count])) return -1;
    if (!comma) return count + 1;
    at = comma + 1;
  }
}

// The state of one scan.
struct Scan {
  // Start of the whole keyword line; when echoing is switched on midway, the text from here up to
  // the current token is printed.
  const char* line;
  MmOptions* o;
  // The flag words belong to the caller and are changed in place. Later tokens of the line see the
  // changes at once, and a token refused further on does not undo them.
  int* run;
  int* eng;
  double* ranges;
  double* initialEnergy;
  // Written without a null test, so whoever sets up a Scan must point it at something;
  // initialEnergy, the hint pointers and mol may be null and are tested where they are used.
  int* cycleLimit;
  MmHintText** hints;
  int* nHints;
  int* maxHints;
  MmMolecule* mol;

  char token[kTokenSize];
  char value[kTokenSize];
  const char* tokenStart = nullptr;  // where the current token begins in the line
  bool firstToken = true;
  // Counts the words echoed so far. Zero means the heading is not out yet, and the count also
  // decides where the echo wraps.
  int echoed = 0;
  bool record = true;  // record the accepted token in the keyword history
  bool quiet = false;  // judging a word only: print nothing, touch no state outside the records
  // UPTOL and SIM_TIME are kept here and applied after the last token, so they act on the final
  // tolerances and time step wherever they stand in the line.
  double upTol = 0.0;
  double simTime = 0.0;

  // Replaces the mode field, so the last such keyword wins, while orMode adds to what is there.
  // STEPPED_MIN then SIMPLE_MIN keeps both modes' bits; in the opposite order only the stepped
  // mode remains.
  void setMode(int mode) { *run = (*run & ~kRunModeMask) | (mode << kRunModeShift); }
  void orMode(int mode) { *run |= mode << kRunModeShift; }
  void setFreq(int freq) { *run = (*run & ~kRunFreqMask) | (freq << kRunFreqShift); }
  // Sets the code and the kEngMmff94s bit together, so a bit left by an earlier keyword cannot
  // leak into the new choice. The bit is not limited to MMFF94: MMFFUB and AMBER99 set it as well,
  // and AMBER98 clears it.
  void setForceField(int code, bool mmff94s) {
    o->forceField = code;
    if (mmff94s) {
      *eng |= kEngMmff94s;
    } else {
      *eng &= ~kEngMmff94s;
    }
  }

  // Returns false so that a reader can report the bad value and pass the failure on in one
  // expression.
  bool invalid() {
    if (!quiet) KX_printf("\n Invalid option for '%s'\n", token);
    return false;
  }
  // Values are read as every check of a job reads them (KXReadNumber):
  // OPTCYCLE=1e3 is 1000 here as there, never 1.
  bool getInt(int* out) { return KXReadInt(value, out) ? true : invalid(); }
  bool getDouble(double* out) { return KXReadNumber(value, 0, out) ? true : invalid(); }
};

// Adds an accepted token and a blank to the molecule's keyword history. The buffer is created
// zeroed at the first token, sized from that line, and does not grow. A token that no longer fits
// is dropped, and a failed allocation just leaves no history.
void appendHistory(MmMolecule* mol, const char* lineStart, const char* token) {
  if (mol == nullptr) return;
  if (mol->keyHistory == nullptr) {
    const int cap = static_cast<int>(std::strlen(lineStart)) + 2064;
    mol->keyHistory = static_cast<char*>(std::calloc(static_cast<size_t>(cap), 1));
    if (mol->keyHistory == nullptr) return;
    mol->keyHistoryCap = cap;
  }
  const size_t used = std::strlen(mol->keyHistory);
  if (used > static_cast<size_t>(kKeyHistoryLimit)) {
    // The mark is seven characters, so eight bytes with its terminator must be free. keyHistoryCut
    // makes sure it is added once, however many tokens follow.
    if (!mol->keyHistoryCut && used + 8 <= static_cast<size_t>(mol->keyHistoryCap)) {
      std::strcat(mol->keyHistory, " ......");
      mol->keyHistoryCut = 1;
    }
    return;
  }
  // The token's length plus its blank; the terminator is counted separately in the test below.
  // With 10 bytes used, "OPT" has add = 4 and needs a capacity of 15: the token at 10 to 12, the
  // blank at 13, the terminator at 14.
  const size_t add = std::strlen(token) + 1;
  if (used + add + 1 > static_cast<size_t>(mol->keyHistoryCap)) return;
  std::memcpy(mol->keyHistory + used, token, add - 1);
  mol->keyHistory[used + add - 1] = ' ';
  mol->keyHistory[used + add] = '\0';
}

// MMFF94_LOGP / MMFF94_LOGD: drives the cLogP hooks. 0 or their status.
int logPAction(const char* value, bool distribution) {
  // A keyword given without a value has no action for the hooks, so it just selects the
  // calculation.
  if (value[0] == '\0') return 0;
  if (std::strcmp(value, "STARTMODEL") == 0) return startBuildingCLogPModel();
  if (std::strcmp(value, "BUILDMODEL") == 0) return finishBuildingCLogPModel();
  if (std::strncmp(value, "SETMODEL", 8) == 0 && (value[8] == ':' || value[8] == '=')) {
    // The name starts behind the 8 letters and the separator, hence 9; for WRITE it is 5 letters
    // and a separator, hence 6.
    return setCLogPModel(value + 9, distribution ? 1 : 0);
  }
  if (std::strncmp(value, "WRITE", 5) == 0 && (value[5] == ':' || value[5] == '=')) {
    return writeCLogPmodel(value + 6);
  }
  double goal = 0.0;
  // A value that is none of the actions is taken as a goal if it reads as a number; anything else
  // gives 1, which the caller reports as a setup problem.
  if (KXReadNumber(value, 0, &goal)) {
    setCLogPGoal(0, goal);
    return 0;
  }
  return 1;
}

enum class Outcome { Accepted, Stop, StopError };

// Applies one token. Accepted: go on; Stop: end of the scan, line
// accepted; StopError: status 4.
Outcome applyToken(Scan& s) {
  // One long chain in which order matters: an exact pattern has to stand before a wildcard that
  // would also take it, as PRINTLEV=NORMAL does before PRINTLEV=*. Many branches overwrite what an
  // earlier token set, so the order of words in the line matters too.
  const char* t = s.token;
  int* run = s.run;
  int* eng = s.eng;
  MmOptions* o = s.o;
  MmMolecule* mol = s.mol;
  auto fail = [](bool ok) { return ok ? Outcome::Accepted : Outcome::StopError; };
  int iv = 0;
  double dv = 0.0;

  if (tokcmp("BUILDER_PARENT", t)) {
    *run = (*run | kRunBuilder) & ~kRunPrintMask;
  } else if (tokcmp("NOT_INTERACTIVE", t)) {
    *run &= ~kRunBuilder;
  } else if (tokcmp("NO_ARCHIVE", t)) {
    *run |= kRunNoArchive;
  } else if (tokcmp("OPT", t)) {
    *run |= kRunOptimize;
  } else if (tokcmp("SOPT", t) || tokcmp("NOOPT", t)) {
    *run &= ~kRunOptimize;
  } else if (tokcmp("CONSTRAIN", t)) {
    *run |= kRunConstrain;
  } else if (tokcmp("NOCONSTR*", t)) {
    *run &= ~(kRunConstrain | kRunPartial);
  } else if (tokcmp("HONOR_NOES", t)) {
    *eng |= kEngHonorNoes;
  } else if (tokcmp("PARTIAL", t) || tokcmp("USEFROZ*", t) || tokcmp("FREEZE", t)) {
    *run |= kRunPartial;
  } else if (tokcmp("FREEZE=*", t)) {
    // The partial flag is set only after the range has been read, so a bad range ends the scan
    // without turning freezing on.
    if (!parseRange(s.value, &o->freezeFirst, &o->freezeLast)) return fail(s.invalid());
    *run |= kRunPartial;
  } else if (tokcmp("PINHEAVY|PINHEAVY=*", t)) {
    o->pinMode = 2;
    *run |= kRunConstrain;
    // The radius used when the keyword has no value. A given value replaces it and then has to
    // pass the 0.01 lower limit.
    o->pinRadius = 0.02;
    if (std::strchr(t, '=') != nullptr && !s.getDouble(&o->pinRadius)) return Outcome::StopError;
    if (o->pinRadius < 0.01) {
      if (!s.quiet) KX_printf("\nPinning radius %f A of '%s' is below 0.01 A\n", o->pinRadius, t);
      return Outcome::StopError;
    }
  } else if (tokcmp("CHECK_HESS|CHECK_HESS=*", t)) {
    // A plain CHECK_HESS means 2. With or without a value the keyword turns optimization and
    // symmetry off and selects frequency kind 1.
    o->hessCheck = 2;
    if (std::strchr(t, '=') != nullptr && !s.getInt(&o->hessCheck)) return Outcome::StopError;
    *run = (*run & ~kRunOptimize) | kRunNoSymmetry;
    s.setFreq(1);
  } else if (tokcmp("NUM_GRAD_STEP=*", t)) {
    if (!s.getDouble(&o->numGradStep)) return Outcome::StopError;
    // A gradient step alone also asks for the Hessian check, marked 99. A kind already chosen by
    // CHECK_HESS is kept, and a CHECK_HESS later in the line replaces the 99.
    if (o->hessCheck == 0) o->hessCheck = 99;
    *run = (*run & ~kRunOptimize) | kRunNoSymmetry;
    s.setFreq(1);
  } else if (tokcmp("SECOND", t)) {
    *run |= kRunSecondMin;
  } else if (tokcmp("NOSYMTRY", t) || tokcmp("NOMOVE", t)) {
    *run |= kRunNoSymmetry;
  } else if (tokcmp("MIN2SYM", t)) {
    *run |= kRunSecondMin | kRunNoSymmetry;
  } else if (tokcmp("THAW", t) || tokcmp("THAW=*", t)) {
    o->thawCount = 0;
    // t[4] is the character behind "THAW"; without "=" the count stays at the 0 set above.
    if (t[4] == '=' && !s.getInt(&o->thawCount)) return Outcome::StopError;
    s.setMode(kModeThaw);
    *run |= kRunConstrain;
  } else if (tokcmp("THAW_NON_HS", t)) {
    s.setMode(kModeThawNonH);
    *run |= kRunPartial;
  } else if (tokcmp("STEPPED_MIN", t)) {
    s.setMode(kModeStepped);
  } else if (tokcmp("SIMPLE_MIN", t)) {
    s.orMode(kModeSimple);
  } else if (tokcmp("NO_HUGEHESS|NOHUGEHESS", t)) {
    s.setMode(kModeNoHugeHessian);
  } else if (tokcmp("PCGMETHOD=*", t)) {
    return fail(s.getInt(&o->pcgMethod));
  } else if (tokcmp("UNROTATE", t)) {
    *run |= kRunUnrotate;
  } else if (tokcmp("MMFF94|MERCK", t)) {
    s.setForceField(kFFMmff94, false);
    *run |= kRunExtend;
  } else if (tokcmp("MMFF94S", t) || tokcmp("MMFF", t)) {
    // Plain MMFF selects the MMFF94S variant, while MMFF94 written out clears the bit.
    s.setForceField(kFFMmff94, true);
    *run |= kRunExtend;
  } else if (tokcmp("MMFFAQ", t)) {
    s.setForceField(kFFMmff94, false);
    // The same code solventCode gives for SM50R, so MMFFAQ acts like MMFF94 with
    // POSTSOLVENT=SM50R. A later SOLVENT= or ADDSOLVENT= that is applied resets it to 0.
    o->postSolvent = 2;
    *run |= kRunExtend;
  } else if (tokcmp("MMFFUB", t)) {
    s.setForceField(kFFMmffUb, true);
    *run |= kRunExtend;
  } else if (tokcmp("MM4EXT", t)) {
    o->forceField = kFFMm4Ext;
  } else if (tokcmp("MM4INT0", t) || tokcmp("MM4INT1", t) || tokcmp("MM4INT2", t) || tokcmp("MM4INT3", t)) {
    // t[6] is the digit behind "MM4INT", giving 128 to 131. Plain MM4 is 130, the same field as
    // MM4INT2.
    o->forceField = 128 + (t[6] - '0');
    *run |= kRunExtend;
  } else if (tokcmp("MM4", t)) {
    o->forceField = 130;
    *run |= kRunExtend;
  } else if (tokcmp("MMFF_CN_TORSION_FIX", t)) {
    *eng |= kEngCnTorsionFix;
  } else if (tokcmp("SYBYL|SBYLX", t)) {
    o->forceField = kFFSybyl;
    *run |= kRunExtend;
  } else if (tokcmp("XONLY", t)) {
    o->forceField = kFFGeneric;
    *run |= kRunExtend;
  } else if (tokcmp("CHARMM", t)) {
    o->forceField = kFFCharmm;
    *run |= kRunExtend;
  } else if (tokcmp("AMBER|AMBER*", t)) {  // "AMBER" alone selects AMBER99 too
    const char* equals = std::strchr(t, '=');
    const size_t nameLength = equals != nullptr ? static_cast<size_t>(equals - t) : std::strlen(t);
    // The length leaves out "=" and the variant, so both AMBER and AMBER=name have length 5 and
    // select AMBER99. Otherwise the first seven characters decide, and a word such as AMBER96 is
    // refused.
    if (nameLength == 5 || std::strncmp(t, "AMBER99", 7) == 0) {
      s.setForceField(kFFAmber99, true);
    } else if (std::strncmp(t, "AMBER98", 7) == 0) {
      s.setForceField(kFFAmber98, false);
    } else {
      if (!s.quiet) KX_printf(" Bad AMBER keyword '%s'\n", t);
      return Outcome::StopError;
    }
    // Cleared first, so a variant named by an earlier AMBER keyword does not survive a later one
    // without a variant.
    o->amberVariant[0] = '\0';
    if (equals != nullptr) {
      // The variant as written: the token itself is upper-cased.
      const char* raw = std::strchr(s.tokenStart, '=');
      // Behind an opening quote the raw text would start with the quote itself, so a quoted
      // variant is taken from the parsed value instead.
      const bool quoted = raw != nullptr && (raw[1] == '\'' || raw[1] == '"');
      const char* source = (raw != nullptr && !quoted) ? raw + 1 : s.value;
      // The raw text runs on to the end of the line, so the length comes from the parsed value. A
      // name too long for the field is cut to leave room for the terminator.
      const size_t n = std::min(std::strlen(s.value), sizeof o->amberVariant - 1);
      std::memcpy(o->amberVariant, source, n);
      o->amberVariant[n] = '\0';
    }
  } else if (tokcmp("EXTEND|USE_X", t)) {
    *run |= kRunExtend;
  } else if (tokcmp("NOEXTEND|PURE", t)) {
    *run &= ~kRunExtend;
  } else if (tokcmp("FMISSING", t)) {
    *run |= kRunFMissing;
  } else if (tokcmp("DEFZERO", t)) {
    *run |= kRunDefZero;
  } else if (tokcmp("MAINTAIND0", t)) {
    o->maintainD0 = 1;
  } else if (tokcmp("FREED0", t)) {
    o->maintainD0 = 0;
  } else if (tokcmp("FREQ_APPROX", t)) {
    s.setFreq(2);
  } else if (tokcmp("FREQ_ANA*", t)) {
    s.setFreq(3);
  } else if (tokcmp("FREQ", t) || tokcmp("NUMERICALFRE*", t)) {
    s.setFreq(1);
  } else if (tokcmp("NO_NEG_HESS", t)) {
    *eng |= kEngNoNegHessian;
  } else if (tokcmp("TRACK_NB_FROZEN_E", t)) {
    *run |= kRunTrackFrozenE | kRunPartial;
  } else if (tokcmp("ISOMERCHECK", t)) {
    *run |= kRunIsomerCheck;
  } else if (tokcmp("NOISOMERCHECK", t)) {
    *run &= ~kRunIsomerCheck;
  } else if (tokcmp("ALIGNPH*", t)) {
    *eng |= kEngAlign;
    o->alignFeatures = 0;
    o->alignMatchType = 0;
    if (std::strchr(t, '=') != nullptr && !s.getInt(&o->alignFeatures)) return Outcome::StopError;
  } else if (tokcmp("TEST_CLOGP", t)) {
    *eng |= kEngLogP;
  } else if (tokcmp("LOGP=*", t)) {
    // Other LOGP= values are accepted and change nothing.
    if (std::strcmp(s.value, "MMFF94") == 0) *eng |= kEngLogP;
  } else if (tokcmp("MMFF94_LOGP|MMFF94_LOGP=*|MMFF94_LOGD=*", t)) {
    *run = (*run & ~kRunOptimize) | kRunExtend;
    o->forceField = kFFMmff94;
    *eng = (*eng | kEngLogP | kEngTypeOnly) & ~kEngMmff94s;
    // The hooks act on state outside the scan's records, so a quiet scan leaves them alone and
    // takes the word whatever its value.
    const int result = s.quiet ? 0 : logPAction(s.value, std::strncmp(t, "MMFF94_LOGD", 11) == 0);
    if (result != 0) {
      if (!s.quiet) KX_printf("\nProblem setting up LOGP calculation (%d) '%s'\n", result, t);
      return Outcome::StopError;
    }
  } else if (tokcmp("CHECKPOINT=*|CHECKPOINTS=*", t)) {
    if (!s.getInt(&iv)) return Outcome::StopError;
    // The value is checked even without a molecule, so a bad number is refused in either case. The
    // other settings kept in the molecule follow the same pattern.
    if (mol != nullptr) mol->checkpointEvery = iv;
  } else if (tokcmp("MAX_CHECKPOINT=*|MAX_CHECKPOINTS=*", t)) {
    if (!s.getInt(&iv)) return Outcome::StopError;
    if (mol != nullptr) mol->maxCheckpoints = iv;
  } else if (tokcmp("SAVEFILES|SAVEFILES=*", t)) {
    if (!s.quiet) setsavefileflag_(nullptr);
  } else if (tokcmp("PRINTCOORDS", t)) {
    *run |= kRunPrintCoords;
  } else if (tokcmp("NOPRINTCOORDS", t)) {
    *run &= ~kRunPrintCoords;
  } else if (tokcmp("TYPE_ATOMS", t)) {
    *run |= kRunPrintCoords;
    *eng |= kEngTypeOnly;
  } else if (tokcmp("NOCOORDS", t)) {
    *run &= ~kRunPrintCoords;
  } else if (tokcmp("SMIRC", t)) {
    *run |= kRunSmirc;
  } else if (tokcmp("NOBADKEYWORDS", t)) {
    *run |= kRunNoBadKeywords;
  } else if (tokcmp("FLAGBADKEYWORDS", t)) {
    *run &= ~kRunNoBadKeywords;
  } else if (tokcmp("KEEPVERB*", t)) {
    *eng |= kEngKeepVerbose;
  } else if (tokcmp("DELETEVER*", t)) {
    *eng &= ~kEngKeepVerbose;
  } else if (tokcmp("PRINTLEV=NORMAL", t)) {
    *run = (*run & ~kRunPrintMask) | 1;
  } else if (tokcmp("PRINTLEV=VERBOSE", t)) {
    *run = (*run & ~kRunPrintMask) | 3;
  } else if (tokcmp("PRINTLEV=TERSE", t) || tokcmp("PRINTLEV=OFF", t)) {
    *run &= ~kRunPrintMask;
  } else if (tokcmp("PRINTLEV=*", t)) {
    if (!s.getInt(&iv)) return Outcome::StopError;
    // The level is put into the flag word unshifted, so a larger number would spill into
    // neighbouring flags.
    if (iv < 0 || iv > 7) {
      if (!s.quiet) KX_printf("\nInvalid print level\n");
      return Outcome::StopError;
    }
    *run = (*run & ~kRunPrintMask) | iv;
    // Levels above 3 also switch coordinate printing on. A lower level later in the line does not
    // switch it off again; NOCOORDS does.
    if (iv > 3) *run |= kRunPrintCoords;
  } else if (tokcmp("DUMPKE*|PRIVATEIO|PRIVATEIO=*|PRIVATE_IO", t)) {
    // Echoing starts in the middle of a line here, so the words already passed are printed from
    // the raw text. When that text is shorter than 3 or longer than 131 characters it is left out,
    // and echoToken prints the heading itself.
    if ((*run & kRunEcho) == 0 && !s.firstToken) {
      const long before = static_cast<long>(s.tokenStart - s.line);
      if (before >= 3 && before <= 131) {
        if (!s.quiet) KX_printf("KEYWORDS: %.*s ", static_cast<int>(before), s.line);
        s.echoed = 1;  // the prefix is out; go on echoing from here
      }
      // Earlier keyword lines went by without an echo. Their words are not at hand, so one keyword
      // is counted for each of those lines, which is why the message says "at least".
      if (mol != nullptr && mol->nKeyLines - 1 > 0) KX_printf(" [Missing at least %d keywords]", mol->nKeyLines - 1);
    }
    *run |= kRunEcho;
  } else if (tokcmp("PRINT=*", t)) {
    return fail(s.getInt(&o->printEvery));
  } else if (tokcmp("DEFUNITS=*", t)) {
    // A unit name that is not recognised keeps this 0, the same as KCAL.
    int units = 0;
    if (std::strncmp(s.value, "KCAL", 4) == 0) {
      units = 0;
    } else if (std::strncmp(s.value, "AU", 2) == 0 || std::strncmp(s.value, "HART", 4) == 0) {
      units = 2;
    } else if (std::strncmp(s.value, "KJ", 2) == 0) {
      units = 1;
    }
    *eng = (*eng & ~kEngUnitsMask) | (units << kEngUnitsShift);
  } else if (tokcmp("VDW=*", t)) {
    return fail(s.getDouble(&o->vdwStart));
  } else if (tokcmp("VDW2=*", t)) {
    return fail(s.getDouble(&o->vdwCut));
  } else if (tokcmp("CUT_OFF=*", t)) {
    if (!s.getDouble(&dv)) return Outcome::StopError;
    // Sets the end of the van der Waals switching region and starts it 2 before: CUT_OFF=10
    // switches from 8 to 10. A value of 2 or less would put the start at or below zero, and leaves
    // both distances unchanged.
    if (dv > 2.0) {
      o->vdwCut = dv;
      o->vdwStart = dv - 2.0;
    }
  } else if (tokcmp("BUFFER=*", t)) {
    return fail(s.getDouble(&o->buffer));
  } else if (tokcmp("TOUCH=*", t)) {
    return fail(s.getDouble(&o->touch));
  } else if (tokcmp("NEAR=*", t)) {
    return fail(s.getDouble(&o->nearRadius));
  } else if (tokcmp("FAR=*", t)) {
    return fail(s.getDouble(&o->farRadius));
  } else if (tokcmp("LONGVDW", t)) {
    // The four distances are set together because applyRangeRules checks them against each other.
    // A far radius of 100 allows for a cut of 80 with a buffer of up to 12.5 percent, since 80 *
    // 1.25 is 100.
    o->vdwStart = 50.0;
    o->vdwCut = 80.0;
    o->nearRadius = 15.0;
    o->farRadius = 100.0;
  } else if (tokcmp("KEEPFARELECT", t)) {
    o->elecStart = 2e34;
    o->elecCut = 4e36;
  } else if (tokcmp("FARELECT=*", t)) {
    return fail(s.getDouble(&o->elecStart));
  } else if (tokcmp("FARELECT2=*", t)) {
    return fail(s.getDouble(&o->elecCut));
  } else if (tokcmp("FARELECT", t)) {
    // Any start of zero or less tells applyRangeRules to use the van der Waals region for the
    // charges. That happens after the last token, so VDW= and VDW2= further on in the line still
    // count.
    o->elecStart = -1.0;
  } else if (tokcmp("GEOMETRYCY*|OPTCYCLE*", t)) {
    if (!s.getInt(&o->optCycles)) return Outcome::StopError;
    *s.cycleLimit = o->optCycles;
    // Zero cycles means no optimization; an OPT later in the line turns it on again, with the
    // cycle count still 0.
    if (o->optCycles == 0) *run &= ~kRunOptimize;
  } else if (tokcmp("TOLE=*", t)) {
    return fail(s.getDouble(&o->energyTol));
  } else if (tokcmp("GRADIENTOL*|TOLG=*", t)) {
    return fail(s.getDouble(&o->gradientTol));
  } else if (tokcmp("DISTANCETOL*|TOLB*", t)) {
    return fail(s.getDouble(&o->distanceTol));
  } else if (tokcmp("STOLERANCE=*|TOLSYM=*", t)) {
    return fail(s.getDouble(&o->symmetryTol));
  } else if (tokcmp("UPTOL=*", t)) {
    return fail(s.getDouble(&s.upTol));
  } else if (tokcmp("INITIALE=*|INITIAL=*", t)) {
    if (!s.getDouble(&dv)) return Outcome::StopError;
    o->initialEnergy = dv;
    if (s.initialEnergy != nullptr) *s.initialEnergy = dv;
  } else if (tokcmp("DEBUGEG=*", t)) {
    if (!s.quiet) KX_printf("DEBUGEG not implemented in optimized version\n");
  } else if (tokcmp("MAXSYMATOMS=*", t)) {
    return fail(s.getInt(&o->maxSymAtoms));
  } else if (tokcmp("AROMOOPSUM=*", t)) {
    return fail(s.getDouble(&o->aromOopSum));
  } else if (tokcmp("FFHINT=*", t)) {
    if (s.hints != nullptr && s.nHints != nullptr && s.maxHints != nullptr) {
      addHint(-1, s.value, s.hints, s.nHints, s.maxHints, nullptr);
    }
  } else if (tokcmp("USEONLY=*", t)) {
    if (!parseRange(s.value, &o->useOnlyFirst, &o->useOnlyLast)) return fail(s.invalid());
  } else if (tokcmp("DUMP_XTRA", t)) {
    *eng |= kEngDumpExtra;
  } else if (tokcmp("ADD_H1", t) || tokcmp("ADD_H2", t) || tokcmp("ADD_H3", t)) {
    *eng |= (t[5] - '0') << 20;
  } else if (tokcmp("TSOPT*", t)) {
    // Added to the modes already chosen rather than replacing them. Without "=" the mixing value
    // stays as it was.
    s.orMode(kModeTransitionState);
    *run |= kRunOptimize;
    if (std::strchr(t, '=') != nullptr) {
      if (!s.getDouble(&dv)) return Outcome::StopError;
      if (dv < 0.0 || dv > 1.0) {
        if (!s.quiet) KX_printf("\nInvlaid value for TSOPT keyword (%f)\n", dv);
        return Outcome::StopError;
      }
      o->tsMix = dv;
    }
  } else if (tokcmp("NO_PRO*", t)) {
    *run &= ~kRunPropArchive;
  } else if (tokcmp("DO_PROPARC", t) || tokcmp("DOPROPARC", t)) {
    *run |= kRunPropArchive;
  } else if (tokcmp("ONLYPROPIN", t)) {
    *run |= kRunPropArchive | kRunOnlyPropIn;
  } else if (tokcmp("RAND_SEED=*|ISEED=*", t)) {
    if (!s.getInt(&iv)) return Outcome::StopError;
    if (mol != nullptr) mol->randomSeed = iv;
  } else if (tokcmp("REFRESH_TIME", t)) {
    o->refreshTime = 0.25;
  } else if (tokcmp("REFRESH_TIME=*", t)) {
    return fail(s.getDouble(&o->refreshTime));
  } else if (tokcmp("SAVETEMP=*", t)) {
    if (!s.getInt(&iv)) return Outcome::StopError;
    o->refreshTime = iv;
  } else if (tokcmp("DO_DYN*|DYNAMIC*", t)) {
    *eng |= kEngDynamics;
    *run &= ~kRunOptimize;
  } else if (tokcmp("DYN_STEP=*", t)) {
    return fail(s.getDouble(&o->dynStep));
  } else if (tokcmp("TIME_STEP=*", t)) {
    if (!s.getDouble(&dv)) return Outcome::StopError;
    // TIME_STEP is in thousandths of the DYN_STEP unit: TIME_STEP=2 stores 0.002.
    o->dynStep = dv * 0.001;
  } else if (tokcmp("SIM_TIME=*", t)) {
    return fail(s.getDouble(&s.simTime));
  } else if (tokcmp("DYN_TEMP=*|TEMP_INIT=*", t)) {
    return fail(s.getDouble(&o->dynTemp));
  } else if (tokcmp("MULTISTEP=*", t)) {
    double steps[2] = {0, 0};
    const int n = readNumberList(s.value, 2, true, steps);
    // Checked before the casts below, because converting a double outside the range of int is
    // undefined. With a single number steps[1] is still 0 and passes, and the molecule's second
    // entry is then left alone.
    if (n < 1 || std::fabs(steps[0]) > INT_MAX || std::fabs(steps[1]) > INT_MAX) return fail(s.invalid());
    if (mol != nullptr) {
      mol->multiStep[0] = static_cast<int>(steps[0]);
      if (n == 2) mol->multiStep[1] = static_cast<int>(steps[1]);
    }
  } else if (tokcmp("PRESSURE=*", t)) {
    return fail(s.getDouble(&o->pressure));
  } else if (tokcmp("VACUME|VAC", t)) {
    *eng &= ~kEngBoundaryMask;
  } else if (tokcmp("BOXPBC|PBC", t)) {
    *eng = (*eng & ~kEngBoundaryMask) | kEngPeriodicBox;
  } else if (tokcmp("SOFTWALL", t)) {
    *eng = (*eng & ~kEngBoundaryMask) | kEngSoftWall;
  } else if (tokcmp("WALL_SIGMA=*", t)) {
    return fail(s.getDouble(&o->wallSigma));
  } else if (tokcmp("WALL_EPS=*", t)) {
    return fail(s.getDouble(&o->wallEps));
  } else if (tokcmp("CUBE=*", t)) {
    if (!s.getDouble(&dv)) return Outcome::StopError;
    if (mol != nullptr) mol->box[0] = mol->box[1] = mol->box[2] = dv;
    // A box needs some kind of boundary, so soft walls are chosen when none is set yet. PBC
    // earlier in the line is kept, and PBC later in the line replaces the walls.
    if ((*eng & kEngBoundaryMask) == 0) *eng |= kEngSoftWall;
  } else if (tokcmp("BOX_XYZ=*", t)) {
    double edges[3] = {0, 0, 0};
    if (readNumberList(s.value, 3, false, edges) != 3) {
      if (!s.quiet) KX_printf(" Bad value for %s\n", t);
      return Outcome::StopError;
    }
    if (mol != nullptr) std::copy(edges, edges + 3, mol->box);
    if ((*eng & kEngBoundaryMask) == 0) *eng |= kEngSoftWall;
  } else if (tokcmp("NEW_VEL*", t)) {
    *run |= kRunNewVelocities;
  } else if (tokcmp("NVE", t) || tokcmp("NVT", t) || tokcmp("NPH", t) || tokcmp("NPT", t) || tokcmp("NVT2", t) ||
             tokcmp("NVTCOL*", t)) {
    static const char* const names[] = {"NVE", "NVT", "NPH", "NPT", "NVT2"};
    static const int codes[] = {0, 1, 2, 3, 11};
    // 12 stands for the NVTCOL* words, which are not in the table because they match by wildcard.
    // An exact name found below overwrites it.
    o->ensemble = 12;
    for (int k = 0; k < 5; ++k) {
      if (std::strcmp(t, names[k]) == 0) o->ensemble = codes[k];
    }
    o->integrator = -1;
  } else if (tokcmp("H_NVE", t) || tokcmp("H_NVT", t) || tokcmp("H_NPH", t) || tokcmp("H_NPT", t)) {
    static const char* const names[] = {"H_NVE", "H_NVT", "H_NPH", "H_NPT"};
    for (int k = 0; k < 4; ++k) {
      // The H_ words number the integrator 1 to 4 and leave the ensemble alone, while the plain
      // names set the ensemble and reset the integrator to -1.
      if (std::strcmp(t, names[k]) == 0) o->integrator = k + 1;
    }
  } else if (tokcmp("NOSE_HOOVER=*", t)) {
    if (!s.getInt(&iv)) return Outcome::StopError;
    if (!s.quiet) KX_printf(" Internal keyword '%s' not implemented.\n", t);
    return Outcome::StopError;
  } else if (tokcmp("BAROSTAT=*|NH_W=*", t)) {
    if (!s.getDouble(&dv)) return Outcome::StopError;
    if (mol != nullptr) mol->barostatMass = dv;
  } else if (tokcmp("THERMOSTAT=*|NH_Q=*", t)) {
    if (!s.getDouble(&dv)) return Outcome::StopError;
    if (mol != nullptr) mol->thermostatMass = dv;
  } else if (tokcmp("NO_SHAKE", t)) {
    o->shakeMode = 0;
  } else if (tokcmp("SHAKE_BOND", t)) {
    o->shakeMode = 1;
  } else if (tokcmp("SHAKE_ANGLE_BOND", t)) {
    o->shakeMode = 2;
  } else if (tokcmp("SHAKE_H_BOND", t)) {
    o->shakeMode = 3;
  } else if (tokcmp("SHAKE_H_ANGLE_BOND", t)) {
    o->shakeMode = 4;
  } else if (tokcmp("SHAKE_TOL=*", t)) {
    if (!s.getDouble(&dv)) return Outcome::StopError;
    if (mol != nullptr) mol->shakeTol = dv;
  } else if (tokcmp("EXTERNAL_FIELD=NONE|EXTERNAL_FIELD=0", t)) {
    *eng &= ~kEngExternalField;
  } else if (tokcmp("EXTERNAL_FIELD=*", t)) {
    *eng |= kEngExternalField;
    // The field may be named or numbered: GRAVITY is 1, a word starting with ELEC is 2, and
    // anything else must read as an integer. NONE and 0 were taken by the branch before, which
    // turns the field off.
    if (std::strcmp(s.value, "GRAVITY") == 0) {
      o->fieldKind = 1;
    } else if (std::strncmp(s.value, "ELEC", 4) == 0) {
      o->fieldKind = 2;
    } else if (!s.getInt(&o->fieldKind)) {
      return Outcome::StopError;
    }
  } else if (tokcmp("FIELD_STRENGTH=*", t)) {
    return fail(s.getDouble(&o->fieldStrength));
  } else if (tokcmp("USE_MASA_NB", t)) {
    *eng |= kEngVerletNb;
  } else if (tokcmp("USE_SORTED_NB", t)) {
    *eng &= ~kEngVerletNb;
  } else if (tokcmp("FLAG_COLL*", t)) {
    if (mol != nullptr) mol->collisionFlag = 1;
  } else if (tokcmp("FLAG_HBON*|FLAG_HYDR*", t)) {
    if (mol != nullptr) mol->hbondFlag = 1;
  } else if (tokcmp("FLAG_NONE", t)) {
    if (mol != nullptr) mol->collisionFlag = mol->hbondFlag = 0;
  } else if (tokcmp("ADDFROZENLP", t)) {
    o->addFrozenLp = 1;
  } else if (tokcmp("SOLVENT=*|ADDSOLVENT=*|POSTSOLVENT=*", t)) {
    const bool plain = std::strncmp(t, "SOLVENT=", 8) == 0;
    // Depends on what has been set so far: SOLVENT= after OPT is dropped with a warning, but
    // before OPT it is applied. ADDSOLVENT= and POSTSOLVENT= are exempt from this test.
    if (plain && (*run & kRunOptimize || *eng & kEngDynamics)) {
      if (!s.quiet) KX_printf("\nWARNING: Ignoring SOLVENT keyword.\n");
      if (!s.quiet) KX_printf("         Try ADDSOLVENT or turn off optimization\n");
      s.record = false;
      return Outcome::Accepted;
    }
    const int code = solventCode(s.value);
    if (code < 0) {
      // With NOBADKEYWORDS in force an unknown method is passed over and the solvent settings stay
      // unchanged.
      if (*run & kRunNoBadKeywords) return Outcome::Accepted;
      if (!s.quiet) KX_printf("\nInvalid Solvation Method '%s'  (%s)\n", s.value, t);
      return Outcome::StopError;
    }
    // Of the three keywords only POSTSOLVENT starts with P. It leaves the solvent bits of the
    // engine flags alone, while the other two set those bits and cancel any post-run solvent.
    if (t[0] == 'P') {
      o->postSolvent = code;
    } else {
      *eng = (*eng & ~kEngSolventMask) | code;
      o->postSolvent = 0;
    }
  } else if (tokcmp("TERM_ZMAT", t)) {
    *run &= ~kRunSetupBit;
  } else if (tokcmp("NO_TERM_ZMAT", t)) {
    *run |= kRunSetupBit;
  } else if (tokcmp("FARMPM=1", t)) {
    *eng |= 1 << kEngFarMultipoleShift;
  } else if (tokcmp("FARMPM", t) || tokcmp("FARMPM=2", t)) {
    *eng |= 2 << kEngFarMultipoleShift;
  } else if (tokcmp("FARMPM=3", t) || tokcmp("FARMPM=4", t) || tokcmp("FARMPM=5", t)) {
    *eng |= (t[7] - '0') << kEngFarMultipoleShift;
  } else if (tokcmp("GRID_STEP=*", t)) {
    return fail(s.getDouble(&o->gridStep));
  } else if (tokcmp("GRID_ALPHA=*", t)) {
    return fail(s.getDouble(&o->gridAlpha));
  } else if (tokcmp("ADD2SOLVBOX=*", t)) {
    if (mol != nullptr) {
      std::strncpy(mol->solventBoxFile, s.value, sizeof mol->solventBoxFile - 1);
      // strncpy writes no terminator when the name fills the field, so the last byte is set
      // explicitly; a longer name is cut.
      mol->solventBoxFile[sizeof mol->solventBoxFile - 1] = '\0';
    }
    s.record = false;
  } else if (tokcmp("READKEYS=*|READX", t) || tokcmp("DUMPINPUT", t)) {
    s.record = false;
  } else if (tokcmp("IGNORE_WAR*", t)) {
    *eng |= kEngIgnoreWarnings;
  } else if (tokcmp("XXXTESTDERF", t)) {
    if (s.quiet) return Outcome::Accepted;  // a self-test, not a setting
    const double one = 1.0;
    // Starts non-zero, so the test counts as failed if testderf_ does not store a result.
    int failures = 3;
    testderf_(&one, &failures);
    const double x = 1.5;
    const double e = derf_(&x);
    // erf(1.5) is about 0.96610514648. The reference carries twelve decimals, so the 1e-10
    // tolerance is well above its rounding.
    if (std::fabs(e - 0.966105146474) > 1e-10) {
      KX_printf("c--erf fail %f -> %f != %f\n", x, e, 0.966105146474);
      failures += 2;
    }
    if (failures != 0) {
      KX_printf("\n\n***********\n");
      KX_printf("ERROR: Problem detected with DERF (%d)\n", failures);
      KX_printf("***********\n\n");
      return Outcome::StopError;
    }
    KX_printf("\nDERF passed test\n");
  } else if (tokcmp("SPIN_AND_WATCH|SPIN_AND_WATCH=*", t)) {
    double seconds = 0.0;
    if (std::strchr(t, '=') != nullptr && !s.getDouble(&seconds)) return Outcome::StopError;
    // A quiet scan still reads the seconds, so a bad value is refused, but it does not start the
    // wait.
    if (!s.quiet && spin_and_watch(seconds, 2) != 0) return Outcome::StopError;
  } else if (isJobLevelWord(t)) {
    // Reached only when no engine pattern took the word. It is accepted and echoed like a setting
    // but stays out of the keyword history.
    s.record = false;
  } else {
    // The flag is read at this moment, so NOBADKEYWORDS covers only words after it; an unknown
    // word in front of it still ends the scan.
    if (*run & kRunNoBadKeywords) return Outcome::Accepted;
    if (!s.quiet) KX_printf("\nInvalid ORVANTA Mechanics option: %s\n", t);
    return Outcome::StopError;
  }
  return Outcome::Accepted;
}

// "#@tag": the scan goes on behind "##tag" that follows a blank.
const char* findTag(const char* rest, const char* tag) {
  const char* hit = std::strstr(rest, tag);
  if (hit == nullptr) return nullptr;
  // The length test comes first because hit[-3] would otherwise reach back before rest. The first
  // place where the tag's text occurs decides. For tag "b2" and rest " x ##b2 OPT", the scan
  // resumes at " OPT".
  if (hit - rest >= 3 && hit[-1] == '#' && hit[-2] == '#' && hit[-3] == ' ') return hit + std::strlen(tag);
  return nullptr;
}

// The range rules at the end of a scan. 0 or 4.
int applyRangeRules(Scan& s) {
  // Checks the distances only after the whole line is read, so keywords may come in any order, and
  // copies them into NbRanges on the way. A failed rule leaves the entries copied before it in
  // place. Messages ignore the quiet flag, because the one-word scans do not come here.
  MmOptions* o = s.o;
  double* nb = s.ranges;
  const double r = o->touch;
  // The buffer is given in percent: 10 becomes 0.1, and the factor 1 + 2b used below becomes 1.2.
  const double b = o->buffer / 100.0;
  nb[kNbTouch] = r;
  // The touch radius counts van der Waals radii, while near is in Angstrom. Taking 5.0 as the
  // largest radius, touch 1 with a 10 percent buffer needs a near radius of at least 6.
  if (o->nearRadius < 5.0 * r * (1.0 + 2.0 * b)) {
    KX_printf("\nEnd of 'touch' region (%f VdW) is too large,\n", r);
    KX_printf("  beginning of 'near' region (%f A) is too small\n", o->nearRadius);
    KX_printf("  VdW cuttof must occur in near section\n");
    KX_printf("  ..%f *5.0*(1+2*%f)\n", r, b);
    KX_printf("  ..   5.0 = Max. VdW radii\n");
    return kKeyStop;
  }
  nb[kNbNear] = o->nearRadius;
  // Each region must reach past the previous one including its buffer: near 15 with a 10 percent
  // buffer needs far to be at least 18. The van der Waals cut is held to the same rule further
  // down.
  if (o->farRadius < o->nearRadius * (1.0 + 2.0 * b)) {
    KX_printf("\nEnd of 'near' region (%f VdW) is too large,\n", o->nearRadius);
    KX_printf("or beginning of 'far' region (%f A) is too small\n", o->farRadius);
    return kKeyStop;
  }
  nb[kNbFar] = o->farRadius;
  nb[kNbBuffer] = b;
  if (o->vdwStart > o->vdwCut) {
    KX_printf("\nVan-der-Wall cuttof region is incorrect [%f..%f]\n", o->vdwStart, o->vdwCut);
    return kKeyStop;
  }
  nb[kNbVdwStart] = o->vdwStart;
  nb[kNbVdwCut] = o->vdwCut;
  if (o->farRadius < o->vdwCut * (1.0 + 2.0 * b)) {
    KX_printf("\nEnd of 'VdW-switching region' region (%f VdW) is too large,\n", o->vdwCut);
    KX_printf("or beginning of 'far' region (%f A) is too small\n", o->farRadius);
    return kKeyStop;
  }
  double q1 = o->elecStart;
  double q2 = o->elecCut;
  // The charges share the van der Waals region here, and a cut given by FARELECT2= is ignored.
  if (q1 <= 0.0) {
    q1 = o->vdwStart;
    q2 = o->vdwCut;
  } else if (q1 < kNotGivenCutoff && q2 >= kNotGivenCutoff) {
    // Only the start was given, so the switching region gets a width of 4: a start of 10 ends at
    // 14.
    q2 = q1 + 4.0;
  } else if (q1 >= kNotGivenCutoff && q2 < kNotGivenCutoff) {
    // Only the cut was given, so the start is placed 4 before it but must stay beyond the van der
    // Waals cut. With a cut of 14 and a van der Waals cut of 12, 10 is moved to 13. With a van der
    // Waals cut of 13 the start would reach 14, leaving no room, and the line is refused.
    q1 = q2 - 4.0;
    if (q1 <= o->vdwCut) q1 = o->vdwCut + 1.0;
    if (q1 >= q2) {
      KX_printf("\nElectrostatic cuttoff (%f) range is too close to the VdW (%f)\n", q2, o->vdwCut);
      return kKeyStop;
    }
  }
  // The resolved pair goes back into the options, so they agree with NbRanges instead of keeping a
  // not-given mark.
  o->elecStart = q1;
  o->elecCut = q2;
  nb[kNbElecStart] = q1;
  nb[kNbElecCut] = q2;
  if (q1 < 0.0 || q1 > q2) {
    KX_printf("\nBeginning of the charge cuttof region (%f..%f) A) is invalid\n", q1, q2);
    return kKeyStop;
  }
  nb[kNbGridStep] = o->gridStep;
  nb[kNbGridAlpha] = o->gridAlpha;
  if (s.upTol > 0.0) {
    // Scales the three tolerances together, after any TOLE=, TOLG= or TOLB= of the same line:
    // UPTOL=10 makes each ten times looser. Zero or a negative value changes nothing.
    o->energyTol *= s.upTol;
    o->gradientTol *= s.upTol;
    o->distanceTol *= s.upTol;
  }
  if ((*s.eng & kEngDynamics) && s.simTime > 0.0 && o->dynStep > 0.0) {
    // For dynamics the simulation time decides the step count and overrides OPTCYCLE=. A time of 1
    // with a step of 0.004 gives 250 + 2 = 252 steps. The test above keeps a zero step out of the
    // division.
    o->optCycles = static_cast<int>(s.simTime / o->dynStep + 2.0);
    *s.cycleLimit = o->optCycles;
  }
  return 0;
}

void echoToken(Scan& s) {
  if ((*s.run & kRunEcho) == 0) return;
  // The break falls before every word that finds a count of 4, 9, 14 and so on, so the first line
  // holds four words and later ones five. A prefix printed by DUMPKE* counts as one word.
  if (s.echoed == 0) {
    KX_printf("KEYWORDS: ");
  } else if (s.echoed % 5 == 4) {
    KX_printf("\n      ... ");
  }
  KX_printf("%s ", s.token);
  ++s.echoed;
}

}  // namespace

// Applies the tokens one by one to the caller's records, then checks the distances as a whole.
// Changes are made directly, so after a status of 4 the options and flags keep what the earlier
// tokens did. A line without any token still goes through the range rules.
int readKeys(const char* line, MmOptions* options, int* runFlags, int* engineFlags, double* nbRanges,
             double* initialEnergy, int* cycleLimit, MmHintText** hints, int* nHints, int* maxHints,
             MmMolecule* mol) {
  if (line == nullptr || options == nullptr || runFlags == nullptr || engineFlags == nullptr ||
      nbRanges == nullptr) {
    // With a required record missing nothing is read or changed, and the result is 0, the same as
    // for an accepted line.
    return 0;
  }
  int unusedCycles = 0;
  auto scan = std::make_unique<Scan>();
  Scan& s = *scan;
  s.line = line;
  s.o = options;
  s.run = runFlags;
  s.eng = engineFlags;
  s.ranges = nbRanges;
  s.initialEnergy = initialEnergy;
  // Branches store the cycle count without a null test, so a caller that wants none gets a local
  // to write to.
  s.cycleLimit = cycleLimit != nullptr ? cycleLimit : &unusedCycles;
  s.hints = hints;
  s.nHints = nHints;
  s.maxHints = maxHints;
  s.mol = mol;

  const char* p = line;
  int status = 0;
  bool stopped = false;
  while (true) {
    // Remembers where the token begins in the original text, since the copy in s.token is
    // upper-cased and tags and AMBER variants need the spelling as written.
    const char* start = p;
    while (*start != '\0' && std::isspace(static_cast<unsigned char>(*start))) ++start;
    const char* next = nextKeyToken(p, s.token, s.value, kTokenSize);
    if (next == nullptr) break;
    s.tokenStart = start;
    p = next;
    char* token = s.token;
    if (std::strncmp(token, "MM:", 3) == 0 && std::strlen(token) > 3) {
      // The prefix is removed in place. The two areas overlap, hence memmove, and the extra byte
      // carries the terminator. start moves along so that it still matches the token; a bare "MM:"
      // is left as it is.
      std::memmove(token, token + 3, std::strlen(token + 3) + 1);
      start += 3;
    }
    if (std::strcmp(token, "C") == 0) continue;
    if (token[0] == '#') {
      if (token[1] == '\0') {
        const char* lf = std::strchr(p, '\n');
        // A lone "#" comments out the rest of its text line. Scanning goes on at the newline, or
        // ends at the terminator if there is none.
        p = lf != nullptr ? lf : p + std::strlen(p);
        continue;
      }
      // A word beginning with "##" that is met in normal reading ends the scan without an error;
      // the range rules still run.
      if (token[1] == '#') break;
      if (token[1] == '@' && token[2] != '\0') {
        // The tag as written (the token is upper-cased).
        const int tagLength = static_cast<int>(std::strlen(token)) - 2;
        char tag[kTokenSize];
        std::memcpy(tag, start + 2, static_cast<size_t>(tagLength));
        tag[tagLength] = '\0';
        const char* resume = findTag(p, tag);
        // A tag that is not found is reported but does not fail the line: the settings read so far
        // stand and go on to the range rules.
        if (resume == nullptr) {
          KX_printf("ERROR: tag '%s' not found.  Ignoring remaining keywords.\n", tag);
          break;
        }
        if (*runFlags & kRunEcho) KX_printf("[tag: %s] ", tag);
        p = resume;
      }
      continue;
    }
    // Set again for each token, because a branch clears it for words that should stay out of the
    // history.
    s.record = true;
    const Outcome outcome = applyToken(s);
    // Cleared only after the token is applied, since the echo branch asks whether another setting
    // came before it. Comment words do not count, as they skip this line.
    s.firstToken = false;
    if (outcome == Outcome::StopError) {
      status = kKeyStop;
      stopped = true;
      break;
    }
    // Done after applying, so a refused token is not echoed, while the word that turns echoing on
    // is itself shown.
    echoToken(s);
    if (s.record) appendHistory(mol, line, s.token);
  }
  if (s.echoed > 0) KX_printf("\n");
  // A refused line returns before the range rules, so NbRanges is left untouched.
  if (stopped) return status;
  return applyRangeRules(s);
}

namespace {

// One keyword scanned alone, quietly, on scratch records (options from
// their defaults, flag words 0), as a run's scan would take it.
struct OneWordScan {
  // make_unique value-initialises the Scan, so the members not set below (the hint pointers and
  // mol) are null. Branches that would add hints or change a molecule then do nothing; a plain new
  // Scan would leave them undefined.
  std::unique_ptr<Scan> scan = std::make_unique<Scan>();
  MmOptions options;
  int run = 0;
  int eng = 0;
  int cycles = 0;
  double ranges[kNbRangeCount] = {};
  double energy = 0.0;
  bool read = false;  // a token was read (its "MM:" prefix dropped)

  // Reads the first token of word and applies nothing yet; the caller does that. forceField is the
  // starting code, so a caller can choose a value that shows afterwards whether the word set a
  // field.
  explicit OneWordScan(const char* word, int forceField) {
    initMmOptions(&options);
    options.forceField = forceField;
    Scan& s = *scan;
    s.o = &options;
    s.run = &run;
    s.eng = &eng;
    s.ranges = ranges;
    s.initialEnergy = &energy;
    s.cycleLimit = &cycles;
    s.quiet = true;
    const char* start = word != nullptr ? word : "";
    while (*start != '\0' && std::isspace(static_cast<unsigned char>(*start))) ++start;
    s.line = start;
    s.tokenStart = start;
    read = nextKeyToken(start, s.token, s.value, kTokenSize) != nullptr;
    if (read && std::strncmp(s.token, "MM:", 3) == 0 && std::strlen(s.token) > 3)
      std::memmove(s.token, s.token + 3, std::strlen(s.token + 3) + 1);
  }
};

}  // namespace

// Judges one word without side effects on a run. The range rules are not applied, so a distance
// that would clash with others still counts as applied. The flags start at 0, so SOLVENT= counts
// as applied here, although after OPT a run would ignore it.
MmKeywordUse mmKeywordUse(const char* word) {
  OneWordScan one(word, kFFNone);
  Scan& s = *one.scan;
  if (!one.read) return kMmKeywordRefused;
  // readKeys handles comment words before applyToken, so they are sorted out here too; applyToken
  // would refuse "C" as an unknown option.
  if (std::strcmp(s.token, "C") == 0 || s.token[0] == '#') return kMmKeywordIgnored;
  if (applyToken(s) == Outcome::StopError) return kMmKeywordRefused;
  return s.record ? kMmKeywordApplied : kMmKeywordIgnored;
}

int mmKeywordForceField(const char* word) {
  OneWordScan one(word, -1);  // no field chosen yet
  // The -1 is still there when the word is valid but chooses no force field, as with OPT, and the
  // answer is then 0.
  if (!one.read || applyToken(*one.scan) == Outcome::StopError || one.options.forceField < 0) return 0;
  // Packs the choice into one number: the field code, the MMFF94S bit and the post-run solvent in
  // units of kMmPostSolventUnit. This keeps MMFFAQ, which carries solvent 2, apart from MMFF94,
  // which has the same field code.
  return one.options.forceField | (one.eng & kEngMmff94s) | (one.options.postSolvent * kMmPostSolventUnit);
}

// Runs a full scan on scratch records, so several words may be given and the range rules count: a
// word that is valid alone is refused if its distance clashes with the defaults. Unlike
// mmKeywordUse it is not quiet, so messages are printed and the cLogP hooks are called.
int isMMkeyword(const char* word) {
  if (word == nullptr || word[0] == '\0') return 0;
  MmOptions options;
  initMmOptions(&options);
  int run = 0;
  int eng = 0;
  double ranges[kNbRangeCount] = {};
  double energy = 0.0;
  int cycles = 0;
  return readKeys(word, &options, &run, &eng, ranges, &energy, &cycles, nullptr, nullptr, nullptr, nullptr) == 0
             ? 1
             : 0;
}
