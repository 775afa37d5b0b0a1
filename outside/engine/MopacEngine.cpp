// MOPAC's input, its AUX file and the archive made from it; see MopacEngine.h.
#include "outside/engine/MopacEngine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/JobWords.h"
#include "graphics/numerics/Blas.h"

extern "C" {
// LAPACK: singular value decomposition of a general matrix.
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a, const int* lda, double* s,
             double* u, const int* ldu, double* vt, const int* ldvt, double* work, const int* lwork, int* info,
             int jobuLength, int jobvtLength);
}

namespace {

constexpr double kBohrPerAngstrom = 1.889726878;
constexpr double kPi = 3.14159265358979323846;
constexpr size_t kMaxAuxValues = 100000000;
constexpr int kDefaultTemperature = 298;  // K, MOPAC's own and the keyword's default
// MOPAC's transition dipole of a vibration is half the derivative of its
// dipole (debye per angstrom) along the mode's unit Cartesian
// displacement (found, and checked within 2.5 %, against finite
// differences of its own dipoles: tools/engine/make_mopac_vibrations.py).
// The intensity in km/mol is 42.2561 (dmu/dQ)^2 with Q the mass-weighted
// coordinate in angstrom amu^1/2, so 4 x 42.2561 T^2 |d|^2 with d the
// mode's displacement per unit Q.
constexpr double kKmPerMolPerTransitionDipole2 = 4 * 42.2561;
// Atoms farther than this from the line through the others make a
// molecule non-linear (angstrom).
constexpr double kLinearTolerance = 1e-3;
// The largest distance between MOPAC's oriented geometry turned back and
// the job's geometry that still counts as the same (angstrom).
constexpr double kOrientationMisfit = 1e-3;

// Slater functions of exponent 1 in six Gaussians (least-squares fits).
struct SlaterFit {
    int n, l;
    double misfit;
    double exponents[6];
    double coefficients[6];
};

const SlaterFit kSlaterFits[] = {
#include "outside/engine/SlaterFits.inc"
};

// MOPAC's names of the spin states it takes (up to kMopacMultiplicityMax).
const char* const kMultiplicityWords[] = {"",       "SINGLET", "DOUBLET", "TRIPLET", "QUARTET",
                                          "QUINTET", "SEXTET",  "SEPTET",  "OCTET",   "NONET"};
static_assert(sizeof kMultiplicityWords / sizeof *kMultiplicityWords == kMopacMultiplicityMax + 1,
              "a word for every multiplicity MOPAC takes");

// A keyword of the job that becomes a MOPAC keyword; its value's range is
// the table of job words' (JobWordNumber).
struct AllowedKeyword {
    const char* keyword;  // KEY= among the job's words
    const char* format;   // MOPAC's keyword, one %d
};

const AllowedKeyword kAllowedKeywords[] = {
    {"MAXCYCLE", "CYCLES=%d"},
};

std::string printableTitle(const std::string& title) {
    std::string out;
    for (unsigned char c : title) {
        if (out.size() >= 78) break;
        out += c >= 32 && c < 127 ? char(c) : ' ';
    }
    return out.find_first_not_of(' ') == std::string::npos ? "job" : out;
}

// The name of a key line (" NAME[12]=...", " NAME:UNITS=...", names may
// hold blanks as "AREA:SQUARE ANGSTROMS"), or "" for a line of values.
std::string keyOf(const std::string& line, size_t* valueAt) {
    size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos || !std::isupper(static_cast<unsigned char>(line[first]))) return "";
    size_t end = line.find_first_of("[=", first);
    if (end == std::string::npos) return "";
    size_t equals = line[end] == '[' ? line.find("]=", end) : end;
    if (equals == std::string::npos) return "";
    *valueAt = equals + (line[equals] == ']' ? 2 : 1);
    return line.substr(first, end - first);
}

void appendWords(const std::string& text, std::vector<std::string>* words) {
    std::istringstream in(text);
    for (std::string w; in >> w;) {
        for (char& c : w)
            if (c == 'D') c = 'E';
        words->push_back(w);
    }
}

// Overlap of two primitive Gaussians x^l exp(-a r^2) (l 0 or 1, component i, j).
double primitiveOverlap(double a, const double* A, int li, int i, double b, const double* B, int lj, int j) {
    const double p = a + b, mu = a * b / p;
    double r2 = 0, P[3];
    for (int k = 0; k < 3; ++k) {
        r2 += (A[k] - B[k]) * (A[k] - B[k]);
        P[k] = (a * A[k] + b * B[k]) / p;
    }
    const double ss = std::pow(kPi / p, 1.5) * std::exp(-mu * r2);
    if (!li && !lj) return ss;
    if (li && !lj) return (P[i] - A[i]) * ss;
    if (!li && lj) return (P[j] - B[j]) * ss;
    return ((P[i] - A[i]) * (P[j] - B[j]) + (i == j ? 0.5 / p : 0.0)) * ss;
}

// The overlap matrix of the archive's s and p functions.
std::vector<double> overlapMatrix(const OrbitalArchive& a) {
    struct Slot {
        const ArchiveShell* shell;
        int component;
    };
    std::vector<Slot> slots;
    for (const ArchiveShell& s : a.shells)
        for (int k = 0; k < ArchiveShellSlots(s); ++k) slots.push_back({&s, k});
    const size_t n = slots.size();
    std::vector<double> S(n * n);
    for (size_t u = 0; u < n; ++u)
        for (size_t v = 0; v <= u; ++v) {
            const ArchiveShell &su = *slots[u].shell, &sv = *slots[v].shell;
            double sum = 0;
            for (size_t p = 0; p < su.exponents.size(); ++p)
                for (size_t q = 0; q < sv.exponents.size(); ++q)
                    sum += su.coefficients[p] * sv.coefficients[q] *
                           primitiveOverlap(su.exponents[p], &a.coordinates[3 * su.atom], su.angular, slots[u].component,
                                            sv.exponents[q], &a.coordinates[3 * sv.atom], sv.angular, slots[v].component);
            S[u * n + v] = S[v * n + u] = sum;
        }
    return S;
}

// S^-1/2 of a symmetric positive definite matrix; empty when it is not.
std::vector<double> inverseSquareRoot(std::vector<double> S, int n) {
    std::vector<double> w(n);
    int info = 0, lwork = -1;
    double size = 0;
    dsyev_("V", "L", &n, S.data(), &n, w.data(), &size, &lwork, &info, 1, 1);
    lwork = int(size);
    std::vector<double> work(size_t(lwork > 1 ? lwork : 1));
    dsyev_("V", "L", &n, S.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
    if (info != 0 || w[0] <= 1e-10) return {};
    std::vector<double> X(size_t(n) * n, 0.0);
    for (int k = 0; k < n; ++k) {
        const double f = 1.0 / std::sqrt(w[k]);
        const double* v = &S[size_t(k) * n];
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) X[size_t(i) * n + j] += f * v[i] * v[j];
    }
    return X;
}

// Orbitals (each n values) carried from the orthogonal basis: X C.
std::vector<double> carried(const std::vector<double>& X, const std::vector<double>& C, int n) {
    std::vector<double> out(C.size(), 0.0);
    const size_t orbitals = C.size() / size_t(n);
    for (size_t m = 0; m < orbitals; ++m)
        for (int i = 0; i < n; ++i) {
            double sum = 0;
            for (int j = 0; j < n; ++j) sum += X[size_t(i) * n + j] * C[m * n + j];
            out[m * n + i] = sum;
        }
    return out;
}

// "CHARGE=c" and the spin words of a job.
std::string chargeAndSpin(const EngineJob& job) {
    std::string words = " CHARGE=" + std::to_string(job.charge);
    // UHF beside the method asks for an unrestricted closed shell too.
    if (job.multiplicity > 1 || HasKeyword(job.words, "UHF"))
        words += std::string(" UHF ") + kMultiplicityWords[job.multiplicity];
    return words;
}

// The number of genuine vibrations of atoms (angstrom): 3N-6, 3N-5 when
// they lie on a line.
size_t vibrationCount(const std::vector<double>& xyz) {
    const size_t n = xyz.size() / 3;
    if (n < 2) return 0;
    size_t far = 1;  // the atom farthest from the first sets the line
    double farthest = 0;
    for (size_t a = 1; a < n; ++a) {
        double d2 = 0;
        for (int k = 0; k < 3; ++k) d2 += std::pow(xyz[3 * a + k] - xyz[k], 2);
        if (d2 > farthest) {
            farthest = d2;
            far = a;
        }
    }
    double axis[3], length = std::sqrt(farthest);
    for (int k = 0; k < 3; ++k) axis[k] = (xyz[3 * far + k] - xyz[k]) / (length > 0 ? length : 1);
    for (size_t a = 1; a < n; ++a) {
        double r[3], along = 0, off2 = 0;
        for (int k = 0; k < 3; ++k) along += (r[k] = xyz[3 * a + k] - xyz[k]) * axis[k];
        for (int k = 0; k < 3; ++k) off2 += std::pow(r[k] - along * axis[k], 2);
        if (off2 > kLinearTolerance * kLinearTolerance) return 3 * n - 6;
    }
    return 3 * n - 5;
}

// The orthogonal matrix R (row-major) that best turns the atoms "from"
// about their centre onto the atoms "to" about theirs (both angstrom, 3
// per atom); returns the largest distance left between them, or a huge
// number when it cannot be found.
double orientationRotation(const std::vector<double>& from, const std::vector<double>& to, double R[9]) {
    const size_t n = from.size() / 3;
    double cf[3] = {0, 0, 0}, ct[3] = {0, 0, 0};
    for (size_t a = 0; a < n; ++a)
        for (int k = 0; k < 3; ++k) {
            cf[k] += from[3 * a + k] / double(n);
            ct[k] += to[3 * a + k] / double(n);
        }
    double H[9] = {0};  // column-major: H(k, l) = sum of from_k to_l
    for (size_t a = 0; a < n; ++a)
        for (int k = 0; k < 3; ++k)
            for (int l = 0; l < 3; ++l) H[k + 3 * l] += (from[3 * a + k] - cf[k]) * (to[3 * a + l] - ct[l]);
    const int three = 3, lwork = 64;
    double singular[3], U[9], VT[9], work[64];
    int info = 0;
    dgesvd_("A", "A", &three, &three, H, &three, singular, U, &three, VT, &three, work, &lwork, &info, 1, 1);
    if (info != 0) return 1e300;
    for (int i = 0; i < 3; ++i)  // R = V U^T
        for (int j = 0; j < 3; ++j) {
            R[3 * i + j] = 0;
            for (int k = 0; k < 3; ++k) R[3 * i + j] += VT[k + 3 * i] * U[j + 3 * k];
        }
    double worst = 0;
    for (size_t a = 0; a < n; ++a) {
        double d2 = 0;
        for (int i = 0; i < 3; ++i) {
            double turned = ct[i];
            for (int j = 0; j < 3; ++j) turned += R[3 * i + j] * (from[3 * a + j] - cf[j]);
            d2 += std::pow(turned - to[3 * a + i], 2);
        }
        worst = std::max(worst, std::sqrt(d2));
    }
    return worst;
}

// A symmetry label of MOPAC ("1A1", "2B2", "4????") as the species alone,
// "A" when it has none.
std::string speciesOf(const std::string& label) {
    size_t first = label.find_first_not_of("0123456789");
    std::string species = first == std::string::npos ? "" : label.substr(first);
    if (species.empty() || species.size() > 8) return "A";
    for (char c : species)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '\'') return "A";
    return species;
}

}  // namespace

bool SlaterAsGaussians(int n, int l, double zeta, std::vector<double>* exponents, std::vector<double>* coefficients) {
    for (const SlaterFit& f : kSlaterFits)
        if (f.n == n && f.l == l) {
            exponents->clear();
            coefficients->clear();
            for (int k = 0; k < 6; ++k) {
                exponents->push_back(f.exponents[k] * zeta * zeta);
                coefficients->push_back(f.coefficients[k]);
            }
            return true;
        }
    return false;
}

std::string MakeMopacInput(const EngineJob& job, const EngineLevel& level, std::string* error, int threads) {
    const std::string threadWord = " THREADS=" + std::to_string(threads > 0 ? threads : 1);
    if (job.multiplicity >= int(sizeof kMultiplicityWords / sizeof *kMultiplicityWords)) {
        *error = "MOPAC takes multiplicities up to " + std::to_string(kMopacMultiplicityMax) + " (nonet).";
        return "";
    }
    std::string keywords = level.mopacMethod;
    // The temperature is checked in every job, as psi4's input does, and
    // used by the vibrations.
    const int kelvin = MopacTemperature(job, error);
    if (kelvin == 0) return "";
    keywords += level.task == EngineTask::kEnergy ? " 1SCF" : level.task == EngineTask::kTransitionState ? " TS" : "";
    keywords += chargeAndSpin(job);
    for (const AllowedKeyword& k : kAllowedKeywords) {
        std::string value = KeywordValue(job.words, k.keyword);
        if (value.empty()) continue;
        double v = 0;
        if (!JobWordNumber(std::string(k.keyword) + "=" + value, &v, error)) return "";
        char word[64];
        std::snprintf(word, sizeof word, k.format, int(v));
        keywords += std::string(" ") + word;
    }
    // MOPAC's AUX holds ten occupied and ten empty orbitals unless asked
    // for more: MOS= asks for all of them.
    // PL prints every SCF iteration, so a long run shows how far it is.
    keywords += " AUX(0,PRECISION=9,MOS=99999,99999) VECTORS PL" + threadWord;
    std::string in = keywords + "\n" + printableTitle(job.title) + "\nov_engine job\n";
    if (level.task != EngineTask::kEnergy && !job.constraints.empty()) {
        // Cartesian input has optimisation flags per coordinate only.
        *error = "Constraints of distances, angles and dihedrals at " + level.pretty +
                 " are not available on this system; frozen atoms are.";
        return "";
    }
    std::vector<bool> frozen(job.atoms.size(), false);
    for (int atom : job.frozen) frozen[size_t(atom)] = true;
    for (size_t i = 0; i < job.atoms.size(); ++i) {
        const EngineAtom& a = job.atoms[i];
        const int flag = level.task == EngineTask::kEnergy || frozen[i] ? 0 : 1;
        char line[160];
        std::snprintf(line, sizeof line, "%d %.10f %d %.10f %d %.10f %d\n", a.z, a.x, flag, a.y, flag, a.z3, flag);
        in += line;
    }
    if (level.frequencies) {
        const std::string t = std::to_string(kelvin);
        in += "\n" + level.mopacMethod + " OLDGEO FORCE THERMO(" + t + "," + t + ")" + chargeAndSpin(job) +
              " AUX(0,PRECISION=9)" + threadWord + "\n" + printableTitle(job.title) + "\nov_engine job, vibrations\n";
    }
    return in;
}

long MopacOrbitalCount(const EngineJob& job) {
    long orbitals = 0;
    for (const EngineAtom& a : job.atoms) orbitals += SemiEmpiricalOrbitals(a.z);
    return orbitals;
}

long MopacMemoryMB(long orbitals) {
    const double squares = 16.0 * double(orbitals) * double(orbitals) * 8.0;
    return 32 + long(squares / 1048576.0 + 0.5);
}

int MopacTemperature(const EngineJob& job, std::string* error) {
    std::string value = KeywordValue(job.words, "TEMPERATURE");
    if (value.empty()) value = KeywordValue(job.propertyWords, "TEMPERATURE");
    if (value.empty()) return kDefaultTemperature;
    double kelvin = 0;
    if (!JobWordNumber("TEMPERATURE=" + value, &kelvin, error)) return 0;
    return int(std::lround(kelvin));
}

std::vector<std::string> SplitAuxJobs(const std::string& text) {
    const std::string mark = "START OF MOPAC FILE";
    std::vector<std::string> jobs;
    size_t at = text.find(mark);
    while (at != std::string::npos) {
        size_t next = text.find(mark, at + mark.size());
        jobs.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return jobs;
}

std::string ReadMopacVibrations(const AuxFields& force, const std::vector<double>& geometry, int temperature,
                                MopacVibrations* v) {
    *v = MopacVibrations();
    const size_t n = geometry.size() / 3, slots = 3 * n;
    const std::vector<double> frequencies = AuxNumbers(force, "VIB._FREQ:CM(-1)"),
                              modes = AuxNumbers(force, "NORMAL_MODES"),
                              dipoles = AuxNumbers(force, "VIB._T_DIP:ELECTRONS"),
                              masses = AuxNumbers(force, "ISOTOPIC_MASSES"),
                              oriented = AuxNumbers(force, "ORIENTATION_ATOM_X:ANGSTROMS");
    if (n == 0 || frequencies.size() != slots || modes.size() != slots * slots) return "It holds no vibrations.";
    if (masses.size() != n || oriented.size() != slots) return "Its vibrations are incomplete.";
    for (double m : masses)
        if (!(m > 0)) return "Its vibrations are incomplete.";
    double R[9];
    if (!(orientationRotation(oriented, geometry, R) < kOrientationMisfit))
        return "Its vibrations do not belong to the job's geometry.";
    auto labels = force.find("NORMAL_MODE_SYMMETRY_LABELS");
    const size_t count = vibrationCount(geometry);
    for (size_t m = 0; m < count; ++m) {
        const double* q = &modes[m * slots];  // mass-weighted, MOPAC's orientation
        std::vector<double> d(slots);
        double length2 = 0;
        for (size_t a = 0; a < n; ++a)
            for (int i = 0; i < 3; ++i) {
                double turned = 0;
                for (int j = 0; j < 3; ++j) turned += R[3 * i + j] * q[3 * a + j];
                d[3 * a + i] = turned / std::sqrt(masses[a]);
                length2 += d[3 * a + i] * d[3 * a + i];
            }
        if (!(length2 > 0)) return "A vibration moves no atom.";
        for (double& x : d) x /= std::sqrt(length2);
        v->frequencies.push_back(frequencies[m]);
        v->labels.push_back(labels != force.end() && labels->second.size() == slots ? speciesOf(labels->second[m]) : "A");
        v->modes.insert(v->modes.end(), d.begin(), d.end());
        if (dipoles.size() == slots)
            v->intensities.push_back(kKmPerMolPerTransitionDipole2 * dipoles[m] * dipoles[m] * length2);
    }
    const std::vector<double> zeroPoint = AuxNumbers(force, "ZERO_POINT_ENERGY:KCAL/MOL");
    if (zeroPoint.size() == 1) {
        v->hasZeroPoint = true;
        v->zeroPoint = zeroPoint[0];
    }
    const std::vector<double> temperatures = AuxNumbers(force, "THERMODYNAMIC_PROPERTIES_TEMPS:K"),
                              enthalpies = AuxNumbers(force, "ENTHALPY_TOT:CAL/MOL"),
                              entropies = AuxNumbers(force, "ENTROPY_TOT:CAL/K/MOL");
    for (size_t t = 0; t < temperatures.size(); ++t)
        if (std::fabs(temperatures[t] - temperature) < 0.01 && t < enthalpies.size() && t < entropies.size()) {
            v->hasThermo = true;
            v->enthalpy = enthalpies[t];
            v->entropy = entropies[t];
        }
    return "";
}

bool ReadMopacEntropies(const std::string& output, int temperature, double entropies[3]) {
    // Rows of the table: " 400.00  VIB. ...", then "ROT.", "INT.", "TRA.",
    // "TOT."; the entropy is the last number of a row.
    std::istringstream in(output);
    std::string line;
    bool inRow = false, found[3] = {false, false, false};
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; w.size() < 16 && words >> word;) w.push_back(word);
        if (w.size() < 3) continue;
        char* end = nullptr;
        const double t = std::strtod(w[0].c_str(), &end);
        size_t kind = 0;
        if (*end == '\0' && w[1] == "VIB.") {
            inRow = std::fabs(t - temperature) < 0.01;
            kind = 1;
        }
        if (!inRow) continue;
        const char* name = w[kind].c_str();
        const int slot = std::strcmp(name, "TRA.") == 0 ? 0 : std::strcmp(name, "ROT.") == 0 ? 1
                         : std::strcmp(name, "VIB.") == 0 ? 2 : -1;
        if (slot >= 0 && std::sscanf(w.back().c_str(), "%lf", &entropies[slot]) == 1) found[slot] = true;
        if (std::strcmp(name, "TOT.") == 0) break;
    }
    return found[0] && found[1] && found[2];
}

std::string ReadAux(const std::string& text, AuxFields* fields) {
    fields->clear();
    std::istringstream in(text);
    std::string line;
    std::vector<std::string>* open = nullptr;
    size_t total = 0;
    while (std::getline(in, line)) {
        size_t valueAt = 0;
        std::string key = keyOf(line, &valueAt);
        if (!key.empty()) {
            open = &(*fields)[key];
            open->clear();
            if (line.compare(valueAt, 1, "\"") == 0) {  // a quoted text: one word
                open->push_back(line.substr(valueAt));
                open = nullptr;
                continue;
            }
            line = line.substr(valueAt);
        } else if (line.find_first_not_of(' ') != std::string::npos && line[line.find_first_not_of(' ')] == '#') {
            continue;
        }
        if (!open) continue;
        size_t before = open->size();
        appendWords(line, open);
        total += open->size() - before;
        if (total > kMaxAuxValues) return "It is too long.";
    }
    return "";
}

std::vector<double> AuxNumbers(const AuxFields& fields, const char* name) {
    auto it = fields.find(name);
    if (it == fields.end()) return {};
    std::vector<double> values;
    for (const std::string& w : it->second) {
        char* end = nullptr;
        double v = std::strtod(w.c_str(), &end);
        if (end == w.c_str() || *end) return {};
        values.push_back(v);
    }
    return values;
}

std::string ArchiveFromAux(const AuxFields& fields, const std::vector<int>& atomicNumbers, OrbitalArchive* archive,
                           std::string* note) {
    const size_t n = atomicNumbers.size();
    std::vector<double> xyz = AuxNumbers(fields, "ATOM_X_OPT:ANGSTROMS");
    if (xyz.size() != 3 * n) xyz = AuxNumbers(fields, "ATOM_X:ANGSTROMS");
    if (xyz.size() != 3 * n) return "Its coordinates do not match the atoms.";
    archive->atomicNumbers = atomicNumbers;
    archive->coordinates.clear();
    for (double v : xyz) archive->coordinates.push_back(v * kBohrPerAngstrom);
    archive->shells.clear();

    const std::vector<double> owner = AuxNumbers(fields, "AO_ATOMINDEX"), zeta = AuxNumbers(fields, "AO_ZETA"),
                              pqn = AuxNumbers(fields, "ATOM_PQN");
    auto types = fields.find("ATOM_SYMTYPE");
    const size_t nbf = owner.size();
    if (nbf == 0 || types == fields.end() || types->second.size() != nbf || zeta.size() != nbf || pqn.size() != nbf)
        return "It holds no basis.";
    std::vector<ArchiveShell> shells;
    for (size_t k = 0; k < nbf;) {
        const std::string& type = types->second[k];
        const int atom = int(owner[k]) - 1;
        if (atom < 0 || size_t(atom) >= n) return "Its basis names an atom it has not.";
        ArchiveShell shell;
        shell.atom = atom;
        if (type == "S") {
            shell.angular = 0;
            k += 1;
        } else if (type == "PX" && k + 2 < nbf && types->second[k + 1] == "PY" && types->second[k + 2] == "PZ") {
            shell.angular = 1;
            k += 3;
        } else {
            *note = "the basis has d functions";
            return "";
        }
        std::vector<double> raw;
        if (!SlaterAsGaussians(int(pqn[k - 1]), shell.angular, zeta[k - 1], &shell.exponents, &raw)) {
            *note = "the valence shells lie beyond the sixth";
            return "";
        }
        shell.coefficients = NormalisedContraction(shell.angular, shell.exponents, raw);
        shells.push_back(shell);
    }

    const bool unrestricted = fields.count("ALPHA_EIGENVECTORS") > 0;
    std::vector<double> alpha = AuxNumbers(fields, unrestricted ? "ALPHA_EIGENVECTORS" : "EIGENVECTORS");
    std::vector<double> alphaEnergies = AuxNumbers(fields, unrestricted ? "ALPHA_EIGENVALUES" : "EIGENVALUES");
    const size_t orbitals = alphaEnergies.size();
    // Every orbital of the basis, or the archive's orbital numbers (HOMO,
    // LUMO, the density) would name others.
    if (orbitals != nbf || alpha.size() != orbitals * nbf) return "Its orbitals do not cover its basis.";
    std::vector<double> beta, betaEnergies;
    if (unrestricted) {
        beta = AuxNumbers(fields, "BETA_EIGENVECTORS");
        betaEnergies = AuxNumbers(fields, "BETA_EIGENVALUES");
        if (betaEnergies.size() != orbitals || beta.size() != alpha.size()) return "Its beta orbitals are incomplete.";
    }
    archive->shells = shells;
    archive->basisCount = int(nbf);
    const std::vector<double> X = inverseSquareRoot(overlapMatrix(*archive), int(nbf));
    if (X.empty()) {
        archive->shells.clear();
        return "The overlap of its basis is singular.";
    }
    archive->alphaEnergies = alphaEnergies;
    archive->alphaOrbitals = carried(X, alpha, int(nbf));
    archive->betaEnergies = betaEnergies;
    archive->betaOrbitals = unrestricted ? carried(X, beta, int(nbf)) : std::vector<double>{};
    return "";
}

void AddMopacOrbitalEnergies(const AuxFields& fields, PropDict* dict) {
    // A restricted run has one set; an unrestricted one an alpha and a beta set.
    const struct {
        const char *energies, *occupancies, *suffix;
    } sets[] = {{"EIGENVALUES", "MOLECULAR_ORBITAL_OCCUPANCIES", ""},
                {"ALPHA_EIGENVALUES", "ALPHA_MOLECULAR_ORBITAL_OCCUPANCIES", ""},
                {"BETA_EIGENVALUES", "BETA_MOLECULAR_ORBITAL_OCCUPANCIES", "_BETA"}};
    for (const auto& set : sets) {
        std::vector<double> energies = AuxNumbers(fields, set.energies);
        const std::vector<double> occupancies = AuxNumbers(fields, set.occupancies);
        if (energies.empty() || occupancies.size() != energies.size()) continue;
        // The HOMO is the highest orbital holding electrons.
        int occupied = 0;
        for (size_t i = 0; i < occupancies.size(); ++i)
            if (occupancies[i] > 1e-6) occupied = int(i) + 1;
        for (double& e : energies) e /= kMopacElectronVoltsPerHartree;
        AddOrbitalEnergies(energies, occupied, set.suffix, dict);
    }
}

std::string MopacStopReason(const std::string& output) {
    const size_t box = output.rfind("Error and normal termination messages reported in this calculation");
    if (box == std::string::npos) return "";
    std::istringstream in(output.substr(output.find('\n', box) == std::string::npos ? output.size()
                                                                                      : output.find('\n', box) + 1));
    std::string reason, line;
    while (std::getline(in, line)) {
        const size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos || line[first] != '*') break;  // the box has ended
        if (line.find_first_not_of("* \r", first) == std::string::npos) {
            if (line.find("**", first) != std::string::npos) break;  // its closing border
            continue;                                                 // a blank line of the box
        }
        // " * MESSAGE   *": the text between the borders, blanks made single.
        std::string text = line.substr(first + 1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '*' || text.back() == '\r')) text.pop_back();
        std::string words;
        std::istringstream split(text);
        for (std::string w; split >> w;) words += (words.empty() ? "" : " ") + w;
        if (words.empty() || words == "JOB ENDED NORMALLY") continue;
        reason += (reason.empty() ? "" : " ") + words;
    }
    for (char& c : reason)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = ' ';
    constexpr size_t kMaxReason = 225;  // with the engine's words, the return code's 255
    if (reason.size() > kMaxReason) reason = reason.substr(0, kMaxReason - 3) + "...";
    return reason;
}

bool MopacCisActiveSpace(const std::vector<double>& energies, int occupied, int wantedOccupied, int wantedEmpty,
                         int* active, int* empty) {
    constexpr double kEqual = 0.02;  // eV: MOPAC's own test of a split degenerate set
    const int orbitals = int(energies.size());
    if (occupied <= 0 || occupied >= orbitals) return false;
    // An edge between orbitals k - 1 and k splits nothing when their
    // energies differ (or it is the first or last orbital).
    auto clean = [&](int k) { return k <= 0 || k >= orbitals || std::fabs(energies[size_t(k)] - energies[size_t(k - 1)]) >= kEqual; };
    // MOPAC also leaves the edge above the active space unchecked when
    // only one orbital lies beyond it.
    auto cleanAbove = [&](int k) { return k + 1 >= orbitals || clean(k); };
    // The most orbitals, up to those wanted, whose edge is clean.
    auto choose = [&](int available, int wanted, auto edgeClean) {
        for (int n = std::min(available, wanted); n >= 1; --n)
            if (edgeClean(n)) return n;
        return 0;
    };
    *active = choose(occupied, wantedOccupied, [&](int n) { return clean(occupied - n); });
    *empty = choose(orbitals - occupied, wantedEmpty, [&](int n) { return cleanAbove(occupied + n); });
    return *active > 0 && *empty > 0;
}

std::string MopacCisOrbitalsAsked(const EngineJob& job, int* occupied, int* empty) {
    const struct {
        const char* keyword;
        int* count;
    } asked[] = {{"OCCUPIED", occupied}, {"UNOCCUPIED", empty}};
    for (const auto& a : asked) {
        *a.count = kMopacCisOrbitals;
        const std::string value = KeywordValue(job.words, a.keyword);
        if (value.empty()) continue;
        double n = 0;
        std::string why;
        if (!JobWordNumber(std::string(a.keyword) + "=" + value, &n, &why)) return why;
        *a.count = int(n);
    }
    return "";
}

std::string MopacCisSpaceText(int active, int empty, int occupied, int orbitals) {
    const int first = occupied - active + 1, last = occupied + empty;
    std::string text = std::to_string(active) + " occupied and " + std::to_string(empty) + " empty orbitals (orbitals " +
                       std::to_string(first) + " to " + std::to_string(last) + " of " + std::to_string(orbitals);
    if (first > 1 || last < orbitals)
        text += "; OCCUPIED=n and UNOCCUPIED=n choose more, each orbital added to both taking about ten times as long";
    return text + ")";
}

std::string MakeMopacSpectrumInput(const EngineJob& job, const EngineLevel& level, const std::vector<double>& geometry,
                                   int active, int empty, int threads) {
    std::string in = level.mopacMethod + " 1SCF" + chargeAndSpin(job) + " CIS C.I.=(" + std::to_string(active + empty) +
                     "," + std::to_string(active) + ") MECI THREADS=" + std::to_string(threads > 0 ? threads : 1) +
                     "\n" + printableTitle(job.title) + "\nov_engine job, UV-vis spectrum\n";
    for (size_t a = 0; a < job.atoms.size() && 3 * a + 2 < geometry.size(); ++a) {
        char line[160];
        std::snprintf(line, sizeof line, "%d %.10f 0 %.10f 0 %.10f 0\n", job.atoms[a].z, geometry[3 * a],
                      geometry[3 * a + 1], geometry[3 * a + 2]);
        in += line;
    }
    return in;
}

std::string ReadMopacExcitedStates(const std::string& output, std::vector<MopacExcitedState>* states) {
    states->clear();
    const size_t table = output.rfind("STATE       ENERGY (EV)");
    if (table == std::string::npos) return "MOPAC printed no excited states.";
    std::istringstream in(output.substr(table));
    std::string line;
    std::getline(in, line);  // the heading
    std::getline(in, line);  // ABSOLUTE RELATIVE X Y Z
    // MECI's rows: i5, a1, 2f12.6, i6, a1, 2x, a8, 4x, a4, 3f12.4; the
    // polarization only where it is not zero.
    bool rows = false;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(' ') == std::string::npos) {
            if (rows) break;
            continue;
        }
        if (line.size() < 47 || !std::isdigit(static_cast<unsigned char>(line[4]))) break;
        rows = true;
        MopacExcitedState state;
        char* end = nullptr;
        state.energyEV = std::strtod(line.substr(18, 12).c_str(), &end);
        const std::string spin = line.substr(39, 8);
        if (spin.compare(0, 7, "SINGLET") != 0 || !(state.energyEV > 1e-6)) continue;  // the ground state, triplets ...
        for (int k = 0; k < 3; ++k)
            if (line.size() >= size_t(67 + 12 * k)) state.dipole2[k] = std::strtod(line.substr(size_t(55 + 12 * k), 12).c_str(), nullptr);
        if (!std::isfinite(state.energyEV) || state.dipole2[0] < 0 || state.dipole2[1] < 0 || state.dipole2[2] < 0)
            return "MOPAC's state table cannot be read.";
        states->push_back(state);
    }
    return states->empty() ? "MOPAC printed no excited singlet states." : "";
}

double MopacOscillatorStrength(const MopacExcitedState& state) {
    constexpr double kElectronVoltsPerHartree = 27.211386245988, kAngstromPerBohr = 0.529177210903;
    const double bohr2 = (state.dipole2[0] + state.dipole2[1] + state.dipole2[2]) / (kAngstromPerBohr * kAngstromPerBohr);
    return 2.0 / 3.0 * state.energyEV / kElectronVoltsPerHartree * bohr2;
}
