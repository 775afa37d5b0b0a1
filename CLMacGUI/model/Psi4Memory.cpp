// psi4's memory for a job; see Psi4Memory.h.
#include "CLMacGUI/model/Psi4Memory.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/JobWords.h"
#include "CLMacGUI/model/Keywords.h"

namespace {

constexpr double kMegabyte = 1048576.0;

// psi4's program: interpreter, libraries, basis and molecule (water's
// energy: 89 MB).
constexpr double kProgramMB = 100;
// Measured peaks of the parts beyond the SCF (tools/engine/measure_psi4_memory.py,
// outside/engine/tests/data/psi4_memory.txt), MB.
constexpr double kGradientMB = 25;         // an optimisation's gradients: water +17, MP2 +20
// Differences of gradients: ammonia +67 (21 functions), acetone +116 (72),
// growing with the square of the basis.
constexpr double kFiniteHessianMB = 65;
constexpr double kFiniteHessianPerSquare = 0.011;  // MB per squared basis function
// Each SCF psi4 runs keeps some memory it gives back only when its
// process ends (not to Python's collector, core.clean() or malloc_trim).
// A functional's SCF keeps the more the less of its grid is cached, per
// basis function and thread: acetaldehyde B3LYP/6-31G* gradients (53
// functions, one thread) 55 MB each with a tenth cached, 20 MB with all;
// ethane BLYP/6-31G* (42) 43 MB with 1% cached. Hartree-Fock keeps little
// (acetone: 0.2 MB an SCF). A job's SCFs therefore run in psi4 processes
// of a bounded count (optimisation steps, displaced gradients, dipole steps).
constexpr double kUncachedKeptPerFunctionMB = 1.1;
constexpr double kCachedKeptPerFunctionMB = 0.4;
constexpr double kScfKeptPerAtomMB = 0.03;
// Each thread past the first holds its own gradient buffers: frequencies by
// differences of gradients on 8 threads held 270 (ammonia), 269 (water
// cation), 346 (B3LYP water) and 288 MB (MP2 water) against 141, 141, 217
// and 146 on one, 18-20 MB a thread.
constexpr double kGradientThreadMB = 21;
// Correlated: arrays over the occupied-virtual pairs (o^2 v^2 doubles)
// beside the SCF, about eleven of them in psi4's conventional MP2 on a
// molecule without symmetry, the same at every setting: glycine (20
// occupied, 65 empty orbitals) +129 MB in core at 512 and 1024 MB, +144
// direct at 256; propanal +61, methyl formate +47. A molecule psi4 finds
// symmetric holds a fraction (benzene in D2h: +80), which the estimate
// cannot know beforehand: fluorobenzene (C2v) held 451 MB at 512, and
// its estimate of a molecule without symmetry is refused there.
constexpr double kAmplitudes = 11.5;
// psi4's conventional MP2 transforms the two-electron integrals (n^4/8
// doubles for n functions) through buffers of its own beside the SCF's:
// propanal (72 functions) held 213 MB at 256, fluorobenzene (115) 451 at
// 512, where the amplitudes alone put them at 178 and 381.
constexpr double kTransformQuartics = 1.3;
constexpr double kTransformMB = 30;
constexpr double kHessianMB = 345;         // the analytic RHF Hessian's phase beyond the program: 420-422 MB
constexpr double kJKShare = 0.75;          // psi4's SCF_MEM_SAFETY_FACTOR: the SCF's share of the setting
// A functional's grid: psi4 puts 75 radial by 302 spherical points on each
// atom and caches the basis functions' values and gradients at them (4
// doubles a function and point for the GGA functionals) in whatever its
// SCF share leaves beside J and K (acetaldehyde B3LYP/6-31G*, 53
// functions, 153,572 points: 210 MB within a second of the grid's set-up).
constexpr double kGridPointsPerAtom = 22650;
constexpr double kCollocationDoubles = 4;
constexpr double kGridMB = 10;             // the grid itself, its blocks and their workers,
constexpr double kGridPerAtomMB = 4;       // growing over the iterations (toluene: 59 MB after the cache)
constexpr double kShareMarginMB = 8;       // kept free below the setting when a functional's share is lowered

std::string upperText(const std::string& text) {
    std::string upper = text;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// psi4's displacements of a Hessian by differences of gradients, at most:
// along the rotations too where it does not project them out.
double displacementsOf(const Psi4JobParts& parts) { return 2.0 * std::max(3.0 * double(parts.atoms) - 3.0, 1.0); }

// The SCFs a transition-state search's first process runs beyond those
// it counts: psi4's analytic Hessian takes an SCF of its own inside the
// optimiser's first step. A Hessian from differences of gradients runs
// before the optimisation, as the job's own SCFs (jobScfs).
long transitionHessianScfs(const Psi4JobParts& parts) {
    return parts.transitionState && !parts.hessianByGradients ? 1 : 0;
}

// The SCFs of the whole job at most: a transition-state search's first
// Hessian by differences of gradients (the gradient at the geometry and
// the displaced ones), a gradient at every optimisation step, then the
// job's energy; or the frequencies: psi4's gradient at the geometry, its
// Hessian (analytic, or the displaced gradients and the reference's), and
// at SCF and density-functional levels two dipole steps a mode.
long jobScfs(const Psi4JobParts& parts) {
    double scfs = parts.transitionState && parts.hessianByGradients ? 1.0 + displacementsOf(parts) : 0.0;
    if (parts.gradients) scfs += double(parts.maxSteps);
    if (!parts.frequencies) scfs += 1.0;
    else if (!parts.hessianByGradients) scfs += 2.0;
    else scfs += 2.0 + displacementsOf(parts) * (parts.correlated ? 1.0 : 2.0);
    return long(scfs);
}

// The functional's cache at its largest: every basis function's value and
// gradient at every grid point.
double collocationMB(const Psi4JobParts& parts, double functions) {
    return kGridPointsPerAtom * double(parts.atoms) * functions * kCollocationDoubles * 8.0 / kMegabyte;
}

// What the SCFs of a psi4 process that runs `scfs` of them keep before
// its last (MB), with `cached` of the functional's grid cached (0 to 1).
double keptByEarlierScfs(const Psi4JobParts& parts, double functions, int threads, long scfs, double cached) {
    const double kept = parts.densityFunctional
                            ? functions * double(std::max(threads, 1)) *
                                  (kUncachedKeptPerFunctionMB * (1.0 - cached) + kCachedKeptPerFunctionMB * cached)
                            : kScfKeptPerAtomMB * double(parts.atoms);
    return kept * double(std::max(scfs - 1, 0L) + transitionHessianScfs(parts));
}

// What the parts of a job beside the SCF add to its SCF phase (MB), the
// functional's cache and what earlier SCFs keep aside.
double partsBesideTheScf(const Psi4JobParts& parts, double functions, int threads) {
    double extra = 0;
    if (parts.hessianByGradients) extra = kFiniteHessianMB + kFiniteHessianPerSquare * functions * functions;
    else if (parts.gradients) extra = kGradientMB;
    if (parts.hessianByGradients || parts.gradients) extra += kGradientThreadMB * double(std::max(threads, 1) - 1);
    if (parts.densityFunctional) extra += kGridMB + kGridPerAtomMB * double(parts.atoms);
    if (parts.correlated) {
        const double occupied = double(parts.occupied), empty = std::max(functions - occupied, 0.0);
        const double amplitudes = kAmplitudes * occupied * occupied * empty * empty * 8.0 / kMegabyte;
        const double quartics = functions * functions * functions * functions / 8.0;  // (pq|rs), p>=q, r>=s, pq>=rs
        const double transform = kTransformMB + kTransformQuartics * quartics * 8.0 / kMegabyte;
        // MP3 and beyond are counted by their own term below.
        extra += parts.beyondMp2 ? amplitudes : std::max(amplitudes, transform);
        // Beyond MP2 the integrals over four empty orbitals too (ethane
        // CCSD(T)/6-31G*: 113 MB).
        if (parts.beyondMp2) extra += 2.0 * empty * empty * empty * empty * 8.0 / kMegabyte;
    }
    return extra;
}


}  // namespace

long Psi4MemorySettingMB(long limitMB) { return limitMB < 256 ? 256 : limitMB; }  // psi4 refuses less than 250 MiB

Psi4JobParts Psi4JobPartsOf(const char* keywords, int multiplicity, int charge, const int32_t* counts, int slots,
                            long basisFunctions, long settingMB) {
    Psi4JobParts parts;
    long electrons = -charge;
    for (int z = 1; z < slots; ++z) {
        parts.atoms += counts[z];
        electrons += long(counts[z]) * z;
    }
    parts.occupied = std::max(electrons, 0L) / 2;
    const JobLevelWords level = ReadJobLevelWords(keywords);
    const int methodClass = IsWordMethod(level.method.c_str());
    const std::string method = upperText(level.method);
    bool uhfWord = false;
    for (const char* at = keywords ? keywords : ""; *at;) {
        at += std::strspn(at, " \t\r\n");
        const size_t length = std::strcspn(at, " \t\r\n");
        const std::string word = upperText(std::string(at, length));
        at += length;
        if (word == "UHF") uhfWord = true;
        if (word == "OPT" || word == "TSOPT") parts.gradients = true;
        if (word == "TSOPT") parts.transitionState = true;
        if (word == "FREQ") parts.frequencies = true;
        if (word == "UVVIS") parts.excitedStates = true;
        double steps = 0;
        std::string why;
        if (word.compare(0, 9, "MAXCYCLE=") == 0 && JobWordNumber(word, &steps, &why) && steps > 0)
            parts.maxSteps = long(steps);
    }
    // The spin treatment as the engine step chooses psi4's reference: a U
    // or RO prefix, else unrestricted for open shells (and UHF asked).
    const bool restrictedPrefix = method.size() > 1 && method[0] == 'R' && method.compare(0, 2, "RO") != 0;
    parts.twoSpins = multiplicity > 1 || method.compare(0, 1, "U") == 0 || method.compare(0, 2, "RO") == 0 ||
                     (uhfWord && !restrictedPrefix);
    parts.densityFunctional = methodClass == 4;
    parts.correlated = methodClass >= 5 && methodClass <= 7;
    parts.beyondMp2 = methodClass == 6 || methodClass == 7;
    if (parts.frequencies || parts.transitionState) {
        // psi4 has analytic second derivatives for RHF only; where they do
        // not fit the setting, differences of analytic gradients do (water's
        // transition-state search held 421 MB for its first Hessian).
        parts.analyticHessian = methodClass == 3 && !parts.twoSpins;
        parts.hessianByGradients = !parts.analyticHessian;
        if (parts.analyticHessian && Psi4MemoryMB(basisFunctions, settingMB, 1, parts).totalMB > settingMB) {
            parts.analyticHessian = false;
            parts.hessianByGradients = true;
        }
    }
    return parts;
}

namespace {

// The estimate of a psi4 process of the job that runs `scfs` of its SCFs.
Psi4Memory processMemoryMB(long basisFunctions, long settingMB, int threads, const Psi4JobParts& parts, long scfs) {
    // cc-pVDZ-JKFIT functions per 6-31G* function (water 6.9), with psi4's
    // own buffers: with the guess, 8 waters at 256 MB held 260 MB, 9 waters
    // 299 MB, benzene (102 functions) 175 MB and cyclooctadiene (144) 289
    // MB, which 8 a function put at 154 and 247.
    constexpr double kFittingPerFunction = 12;
    constexpr double kOccupiedPerFunction = 0.25;  // occupied orbitals per function (water in 6-31G* 0.26)
    // The CI's transformation of the integrals onto the orbitals, n^4/8
    // doubles this many times (benzene in 6-31G*, 102 functions: 749 MB
    // beside the program and the SCF's supermatrices; ethane 26 MB).
    constexpr double kCiIntegrals = 8;
    constexpr double kCiMB = 20;                   // the CI's vectors and buffers beyond the program
    const double n = double(basisFunctions), square = n * n * 8.0 / kMegabyte, setting = double(settingMB);
    const int threadCount = std::max(threads, 1);
    const double squares = (parts.twoSpins ? 48.0 : 24.0) * square;
    const double pairs = n * (n + 1) / 2, supermatrices = 2.0 * pairs * (pairs + 1) / 2 * 8.0 / kMegabyte;
    const double besides = partsBesideTheScf(parts, n, threadCount);
    const double direct = (parts.twoSpins ? 80.0 : 40.0) * square * threadCount;
    Psi4Memory memory;
    // A functional's cache takes what psi4's SCF share leaves beside J and
    // K, and up to twice that (toluene B3LYP/6-31G*, direct at 512 MB:
    // "Cached 50.0% of DFT collocation blocks in 0.439 [GiB]" of a 384 MB
    // share, 641 MB in all, psi4 run directly alike): for a functional the
    // share is lowered so that program, matrices, J and K, twice what the
    // share leaves and the other parts stay within the setting.
    const double cache = parts.densityFunctional ? collocationMB(parts, n) : 0;
    struct Choice {
        double share, cache, total;
    };
    // What earlier SCFs keep: at most as with nothing cached, which sizes
    // the share; then as with the cache chosen.
    const double keptAtMost = keptByEarlierScfs(parts, n, threadCount, scfs, 0.0);
    auto choose = [&](double jk, double jkHeld) {
        Choice c{kJKShare * setting, 0, 0};
        if (parts.densityFunctional) {
            const double left =
                std::max((setting - kProgramMB - squares - jkHeld - besides - keptAtMost - kShareMarginMB) / 2, 0.0);
            c.share = std::clamp((jk + left) / setting, 0.1, kJKShare) * setting;
            c.cache = std::min(cache, 2 * (c.share > jk ? c.share - jk : 0.1 * c.share));
        }
        // psi4 caches less than the share leaves (acetaldehyde: a tenth where
        // the share left room for two thirds): only a whole cache counts.
        const double cached = cache > 0 && c.cache >= cache ? 1.0 : 0.0;
        c.total = kProgramMB + squares + jkHeld + c.cache + besides + keptByEarlierScfs(parts, n, threadCount, scfs, cached);
        return c;
    };
    // In-core PK where psi4 keeps the supermatrices within its share (at
    // most three quarters of the setting) and the whole job then fits the
    // setting (or direct would not either). A functional's share must also
    // leave room beside the supermatrices for the grid's own blocks (or as
    // much as the supermatrices, where those are the smaller): where they
    // fill the share psi4 takes what the functional needs past its setting
    // (fluorobenzene B3LYP/6-31G* at 512 MB, 339 MB of supermatrices and
    // 2 MB left: 677 MB held where the estimate said 504).
    const Choice inCore = choose(supermatrices, supermatrices), viaDirect = choose(0, direct);
    const double gridBlocks = kGridMB + kGridPerAtomMB * double(parts.atoms);
    const bool gridRoom =
        !parts.densityFunctional || inCore.share - supermatrices >= std::min(gridBlocks, supermatrices);
    memory.inCore = supermatrices <= kJKShare * setting && supermatrices <= inCore.share && gridRoom &&
                    (inCore.total <= setting || viaDirect.total > setting);
    const Choice& chosen = memory.inCore ? inCore : viaDirect;
    memory.scfShare = chosen.share / setting;
    memory.gridCacheMB = long(chosen.cache + 0.5);
    memory.budgetMB = long(squares + (memory.inCore ? supermatrices : 0) + 0.5);
    memory.totalMB = long(chosen.total + 0.5);
    // Direct on one thread, psi4 first converges with fitted integrals (the
    // three-index integrals and their half-transformed occupied block, as
    // much as fits its share) and keeps them through the direct
    // iterations: the guess is taken only where that still fits the setting.
    if (!memory.inCore && threadCount == 1) {
        const double fitting = kFittingPerFunction * n, occupied = kOccupiedPerFunction * n;
        const double fitted = fitting * (pairs + n * occupied) * 8.0 / kMegabyte;
        // Its share of the setting, and the fitting metric beside it
        // (caffeine, 230 functions, held 532 MB where the share alone
        // put it at 510).
        const long guess =
            long(std::min(memory.scfShare * setting, fitted) + fitting * fitting * 8.0 / kMegabyte + 0.5);
        if (memory.totalMB + guess <= settingMB) {
            memory.fittedGuess = true;
            memory.guessMB = guess;
            memory.budgetMB += guess;
            memory.totalMB += guess;
        }
    }
    // psi4's analytic Hessian and determinant CI: phases of their own (the
    // Hessian of benzene held 422 MB after an SCF of 303); the CI keeps the
    // SCF's in-core integrals and holds those over the orbitals, with its
    // transformation's buffers.
    if (parts.analyticHessian)
        memory.totalMB = std::max(memory.totalMB, long(kProgramMB + kHessianMB + 2 * squares + 0.5));
    if (parts.excitedStates) {
        const double kept = memory.inCore ? supermatrices : 0;
        const double moIntegrals = kCiIntegrals * n * n * n * n / 8.0 * 8.0 / kMegabyte;  // (pq|rs) over the orbitals
        memory.totalMB = std::max(memory.totalMB, long(kProgramMB + kCiMB + kept + moIntegrals + squares + 0.5));
    }
    return memory;
}

}  // namespace

Psi4Memory Psi4MemoryMB(long basisFunctions, long settingMB, int threads, const Psi4JobParts& parts) {
    // A process runs as many of the job's SCFs as keep it within the
    // setting with the integrals a single SCF would have and a
    // functional's grid cache at least half as large (a smaller cache
    // makes every SCF slower).
    const long all = std::max(jobScfs(parts), 1L);
    const Psi4Memory lone = processMemoryMB(basisFunctions, settingMB, threads, parts, 1);
    Psi4Memory chosen = lone;
    long scfs = 1;
    for (long s = all; s > 1; --s) {
        const Psi4Memory m = processMemoryMB(basisFunctions, settingMB, threads, parts, s);
        if (m.totalMB <= settingMB && m.inCore == lone.inCore && 2 * m.gridCacheMB >= lone.gridCacheMB) {
            chosen = m;
            scfs = s;
            break;
        }
    }
    chosen.scfsPerProcess = scfs;
    chosen.jobScfs = all;
    return chosen;
}

int Psi4ThreadsWithinSetting(long basisFunctions, long settingMB, int threads, const Psi4JobParts& parts) {
    while (threads > 1 && Psi4MemoryMB(basisFunctions, settingMB, threads, parts).totalMB > settingMB) --threads;
    return std::max(threads, 1);
}

std::string JobMemoryRefusal(long neededMB, const std::string& size, long mayUseMB, long machineMB,
                             const std::string& limitFile) {
    const std::string needs = "The job needs about " + std::to_string(neededMB) + " MB (" + size + ")";
    if (neededMB > machineMB) return needs + "; this machine has " + std::to_string(machineMB) + " MB.";
    return needs + " and a job may use " + std::to_string(mayUseMB) + " MB: raise " +
           (limitFile.empty() ? std::string("Job memory (MB) in Preferences") : "MEMORY in " + limitFile) + ".";
}

std::string Psi4JobMemoryRefusal(const char* keywords, int multiplicity, int charge, const int32_t* counts, int slots,
                                 long basisFunctions, long limitMB, long machineMB, const std::string& limitFile) {
    if (basisFunctions <= 0 || machineMB <= 0) return "";
    // The whole process stays within the setting, or the job is refused
    // before it starts (psi4 counts only its SCF against the setting).
    const long setting = Psi4MemorySettingMB(limitMB > 0 ? limitMB : kPsi4DefaultMemoryMB);
    const Psi4JobParts parts = Psi4JobPartsOf(keywords, multiplicity, charge, counts, slots, basisFunctions, setting);
    const Psi4Memory memory = Psi4MemoryMB(basisFunctions, setting, 1, parts);
    if (memory.totalMB <= setting && memory.totalMB <= machineMB) return "";
    return JobMemoryRefusal(memory.totalMB, std::to_string(basisFunctions) + " basis functions", setting, machineMB,
                            limitFile);
}
