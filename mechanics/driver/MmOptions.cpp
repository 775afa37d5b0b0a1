// Defaults of a mechanics run and the small text helpers of the engine.
#include "mechanics/driver/MmOptions.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "mechanics/driver/MmAlign.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/forcefield/GenericField.h"

// Sets a run to its starting state and formats short texts for charges and atom labels. init_FF
// builds on initMmOptions: it loads the general defaults, overrides a few of them, then derives
// the effective non-bonded radii from the result. The label routines form a chain in which each
// table entry is built in a local buffer and then squeezed into its slot. The text helpers keep no
// state and write only into the caller's buffer.
void initMmOptions(MmOptions* o) {
  if (o == nullptr) return;
  std::memset(o, 0, sizeof *o);
  o->distanceTol = 0.0005;
  o->symmetryTol = 0.008;
  o->optCycles = 25;
  o->pcgMatrixType = 7;
  o->pcgMaxClass = 6;
  o->maxSymAtoms = 75;
  o->touch = 1.2;
  o->nearRadius = 8.5;
  o->farRadius = 12.0;
  o->buffer = 10.0;
  o->vdwStart = 7.0;
  o->vdwCut = 9.5;
  // Both charge switching values reach kNotGivenCutoff, so they count as "not given" until a
  // keyword sets them.
  o->elecStart = 2e32;
  o->elecCut = 4e32;
  o->scale14Elec = -1.0;
  o->scale14Vdw = -1.0;
  o->gridStep = 4.0;
  o->gridAlpha = 0.5;
  o->aromOopSum = 5.0;
  o->printEvery = 10;
  o->refreshTime = 0.25;
  o->dynStep = 0.001;
  o->dynTemp = 300.0;
  o->integrator = -1;
  o->shakeMode = 1;
  o->reserved1 = 5.0;
  o->reserved2 = 5.0;
  o->wallSigma = 0.1;
  o->wallEps = 0.0001;
  o->tsMix = 0.5;
}

void init_FF(MmMolecule* mol) {
  if (mol == nullptr) return;
  MmOptions* o = &mol->options;
  initMmOptions(o);
  o->shakeMode = 0;
  o->reserved1 = 0.005;
  o->reserved2 = 100.0;
  mol->ffInitialised = 1;
  // Must follow initMmOptions, since the radii are read from the options. The buffer turns from
  // percent into a fraction: 10.0 becomes 0.1.
  const double ranges[kNbRangeCount] = {o->touch,    o->nearRadius, o->farRadius, o->buffer * 0.01, o->vdwStart,
                                        o->vdwCut,   o->elecStart,  o->elecCut,   o->gridStep,       o->gridAlpha};
  std::memcpy(mol->NbRanges, ranges, sizeof ranges);
  mol->temperature = 298.15;
  mol->randomSeed = -1;
  mol->shakeTol = 1e-8;
  mol->thermostatMass = -1.0;
  mol->barostatMass = -1.0;
  mol->checkpointEvery = 0;
  mol->maxCheckpoints = 0;
  mol->multiStep[0] = mol->multiStep[1] = 0;
  mol->box[0] = mol->box[1] = mol->box[2] = 0.0;
  mol->collisionFlag = 0;
  mol->hbondFlag = 0;
  mol->solventBoxFile[0] = '\0';
  // Entries 0, 4 and 8 are the diagonal, so this is the identity rotation.
  for (int i = 0; i < 9; ++i) mol->backRotation[i] = (i % 4 == 0) ? 1.0 : 0.0;
  for (double& t : mol->backTranslation) t = 0.0;
  // The growable lists of a previous run: hints and alignment centres.
  mol->nHints = 0;
  deleteCFD(mol);
}

void sprintFrac(double x, char* text) {
  if (std::fabs(x - 1.0) < 1e-10 || std::fabs(x + 1.0) < 1e-10) {
    std::sprintf(text, "  %+1.0f", x);
    return;
  }
  // Denominators rise from 2, so the first match is in lowest terms: 0.25 fails at 2 and 3 and
  // gives " 1/4". Whole numbers already match at 2, while 0.1 matches none and prints as "0.10".
  for (int i = 2; i <= 8; ++i) {
    const double scaled = x * i;
    const double k = std::floor(scaled + 0.5);
    const double d = scaled - k;
    if (d * d >= 1e-10) continue;
    const int whole = static_cast<int>(k);
    if (whole % i == 0) {
      std::sprintf(text, " %+3d", whole / i);
    } else {
      std::sprintf(text, "%2d/%1d", whole, i);
    }
    return;
  }
  std::sprintf(text, "%4.2f", x);
}

// A text of exactly width characters also writes its terminator, so the field then needs width + 1
// bytes. A longer one gets no terminator: "ABCDEFGH" at width 5 becomes "AB~GH".
void strcpysqz(char* field, const char* text, int width) {
  if (field == nullptr || text == nullptr || width <= 0) return;
  const int n = static_cast<int>(std::strlen(text));
  if (n <= width) {
    std::memcpy(field, text, static_cast<size_t>(n) + 1);
    return;
  }
  // Alternately from the head and the tail until the two meet; '~' there.
  int head = 0;
  int tail = width - 1;
  int fromEnd = n - 1;
  bool takeHead = true;
  while (head < tail) {
    if (takeHead) {
      field[head] = text[head];
      ++head;
    } else {
      field[tail] = text[fromEnd];
      --tail;
      --fromEnd;
    }
    takeHead = !takeHead;
  }
  field[head] = '~';
}

void load_old_fashion_label1(char* slot, int atomicNumber, int serial) {
  const char* symbol = (atomicNumber >= 0 && atomicNumber < 115) ? MM_at_label[atomicNumber] : "Du";
  std::snprintf(slot, kHintWidth, "%s%d", symbol, serial);
}

void load_old_fashion_labels(char* table, int slotWidth, int count, const int32_t* atomicNumbers) {
  for (int i = 0; i < count; ++i) {
    char label[kHintWidth];
    load_old_fashion_label1(label, atomicNumbers[i], i + 1);
    // Passing slotWidth - 1 keeps the slot's last byte for the terminator. A squeezed label leaves
    // that byte untouched, so the table must be zeroed beforehand.
    strcpysqz(table + static_cast<int64_t>(i) * slotWidth, label, slotWidth - 1);
  }
}
