// Pharmacophore matcher: aligns a molecule's chemical-function descriptor
// (CFD) centres onto a pharmacophore given as CFD centres. The
// pharmacophore is parsed once into a Pharm; each molecule is parsed
// against it, every admissible assignment of molecule groups to
// pharmacophore centres is aligned (AlignCoords.h) and scored, and the
// caller reads the matches back best first.
//
// The plain entry points at the end catch every exception: errors come
// back as a result code and a message in the caller's 256-byte buffer.
// All state of a search lives in the Pharm and the locals of the call, so
// matchers of different Pharm objects may run on different threads.
#pragma once

#include <cstdint>
#include <vector>

#include "kx/KXOutput.h"

// Priorities of a centre.
constexpr int kCfdMustExist = 0;  // 3 is the same
constexpr int kCfdMustFit = 1;
constexpr int kCfdNearFit = 2;
constexpr int kCfdOkToMiss = 4;
constexpr int kCfdIgnore = 5;

// Codes with a role of their own.
constexpr uint32_t kCfdUnused = 0x80000000u;
constexpr uint32_t kCfdEmptyVolume = 0xC0000000u;  // excluded volume
constexpr uint32_t kCfdHydrophobe = 0x8000FF00u;

// Most second parts (empties) of one centre or group.
constexpr int kCfdMaxParts = 8;
// Largest group number a molecule record may carry.
constexpr int kCfdMaxGroupNumber = 1 << 20;
// Size of the callers' error buffers.
constexpr int kPharmErrorSize = 256;

// One description record (an array of them describes a pharmacophore or a
// molecule).
struct CfdCenter {
  uint32_t code;    // CFD feature code, or an atomic number
  int32_t group;    // group number; a centre and its second parts share it
  double x, y, z;   // position, Angstrom
  double radius;    // tolerance radius, Angstrom
  double weight;    // weight; a regular pharmacophore centre with <= 0 gets 1
  int32_t priority; // kCfd* priority; 5 ignores the record
};

// One regular pharmacophore centre: a slot of the assignment.
struct TemplateCenter {
  uint32_t code;
  int group;
  int input;                          // index of its description record
  double xyz[3];
  int emptyCount;                     // second parts (empties), <= 8
  double emptyXyz[kCfdMaxParts][3];
  int emptyInput[kCfdMaxParts];
  double radius, weight;
  int priority;
  double emptyRadius[kCfdMaxParts], emptyWeight[kCfdMaxParts];
  int emptyPriority;                  // shared by all empties of the centre
};

// One molecule group, indexed by its group number.
struct CfdGroup {
  uint32_t code;                      // 0 while not in use
  int group;                          // -1 while not in use
  int input;                          // molecule record; -1, -2 ... placeholders
  double xyz[3];
  int partCount;                      // second parts, <= 8
  double partXyz[kCfdMaxParts][3];
};

// One stored match.
struct PharmMatch {
  double quality;          // 0..1, higher is better
  double plainScore;       // plain least-squares score of the transform
  int within;              // centres within tolerance
  int consistent;          // slots consistent by the distance rules; -1 rules off
  double matrix[16];       // column-major: molecule onto pharmacophore
  std::vector<int> assignment;  // inputCount entries: group per slot, -1 placeholder
  double exclusion;        // excluded-volume count
};

// The matching object (caller owns it between getPharm and releasePharm).
struct Pharm {
  int inputCount = 0;      // records of the pharmacophore description
  int centerCount = 0;     // regular centres (slots)
  int setCount = 0;        // one set per distinct code of the regular centres
  int mustFitCount = 0;    // slots of priority MUST_FIT
  int multiCount = 0;      // slots carrying empties
  int optionalCount = 0;   // slots of priority OK_TO_MISS
  std::vector<TemplateCenter> centers;  // grouped by set
  std::vector<uint32_t> setCode;
  std::vector<int> setFirst, setLast;   // slot range of each set
  int hydrophobeSet = -1;               // the HPHOBE set with two or more slots
  double hydrophobeExclusion = 0.0;     // squared distance; 0 none
  int volumeCount = 0;
  std::vector<double> volumeXyz, volumeRadius;
  // Per slot pair (centerCount^2): plain bounds above the diagonal (row <
  // column), squares below it.
  std::vector<double> minDistance, maxDistance;
  std::vector<char> mustFitPair;
  std::vector<char> recheck;            // centerCount
  std::vector<char> violation, violationWork;
  std::vector<int> degree;
  std::vector<int> choice;              // candidate index per slot (set order)
  std::vector<int> assignment;          // inputCount: group per slot
  int emptyTotal = 0;
  std::vector<int> multiCenter, multiOffset, emptyChoice, multiEmpties, multiCandidates;
  int keepBand = 2;
  int collisionCheck = 0;
  // Molecule side, rebuilt by every getCfdMatches.
  int moleculeCount = 0;
  int maxGroup = 0;
  std::vector<int> candidateCount;      // per set
  std::vector<CfdGroup> groups;         // maxGroup + optionalCount + 1
  std::vector<std::vector<int>> candidates;  // per set: indices into groups
  std::vector<char> hydrophobeMatrix;   // k x k, empty when none
  int bulkCount = 0;
  std::vector<double> bulkXyz, bulkMoved;
  int bestWithin = 0;
  std::vector<std::vector<PharmMatch>> matchLists;  // 2 inputCount + 1, by within
  int verbosity = 0;
};

// ---- parsing (PharmParse.cpp) ----
void pharmInit(Pharm* pharm);
// Parses the pharmacophore description: 0, or 1 memory, 2 no centres,
// 4 inconsistent description, 5 missing first part, 6 too many empties.
int pharmParse(Pharm* pharm, int n, const CfdCenter* records, int verbosity, char* errbuf);
// Parses a molecule's centres against the pharmacophore: 0, or 7 no sets
// or too many second parts, 8 bad group number, 9 group used twice.
int cfdParse(Pharm* pharm, int n, const CfdCenter* records, char* errbuf);
void clearCfd(Pharm* pharm);
void pharmRelease(Pharm* pharm);

// ---- search (PharmMatch.cpp) ----
// Enumerates, aligns and scores the assignments: 0, 8 too few candidates
// for a set, 10 alignment failure, 11 empties initialisation.
int cfdMatchAlign(Pharm* pharm, int* nMatches, int baseFirst, int hydrophobeCheck, int mode, int minConsistent,
                  char* errbuf);
// Next ordered selection of k distinct indices of 0..a-1 in lexicographic
// order (values[0] < 0 asks for the first). -1 when a < k; 0 next tuple;
// 1 wrapped (values all 0). mark (may be null) gets 1 where a value changed.
int nextCombination(int a, int k, int* values, int* mark);
// Stored matches within the keep band (lists bestWithin down to 2 above
// bestWithin - keepBand; list 1 for a one-record pharmacophore).
int keptMatchCount(const Pharm* pharm);
// The index-th stored match, best within-count first: 0, or 1 when there
// are fewer. assignment and exclusion may be null.
int alignRotxCopy(const Pharm* pharm, int index, double* quality, double* plainScore, int* within, double* matrix,
                  int* assignment, double* exclusion);
// For each record of the pharmacophore description (inputCount entries),
// the molecule record that a match's assignment put on its slot, or -1
// (unmatched, a placeholder, or a record that is no regular centre). Valid
// until the next getCfdMatches.
void pharmCentreMap(const Pharm* pharm, const int* assignment, int* map);
// Number of (point, volume) pairs closer than volumeRadius + radius
// (radius null: 1.0).
void calcExclE(int n, const double* xyz, const double* radius, int nVolumes, const double* volumeXyz,
               const double* volumeRadius, void* unused, double* out);
// Distance rules of the marked slots; returns the slots removed to make the
// rest consistent.
int distanceRuleCheck(Pharm* pharm, int* mustFitViolations);
// Trace text of an assignment of k slots; returns text.
char* formatCombination(const Pharm* pharm, char* text, int pass, int k, const int* assignment);

// Writes a message into a caller's error buffer (kPharmErrorSize bytes,
// null ignored).
void pharmError(char* errbuf, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- entry points ----
extern "C" {
Pharm* getPharm(int n, const CfdCenter* records, int verbosity, char* errbuf);
int getCfdMatches(Pharm* pharm, int n, const CfdCenter* records, int type, int collisionCheck, int* nMatches,
                  char* errbuf);
int getAlignRotx2(Pharm* pharm, int index, double* quality, double* plainScore, int* within, double* matrix,
                  int* assignment, double* exclusion);
int getAlignRotx(Pharm* pharm, int index, double* quality, double* plainScore, int* within, double* matrix,
                 int* assignment);
int releasePharm(Pharm* pharm);
void SetAlignOutputCB(OVOutputCallback callback);
int isSetAlignOutputSet();
}
