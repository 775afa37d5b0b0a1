// MOPAC's input, its AUX file and the archive made from it; see MopacEngine.h.
#include "outside/engine/MopacEngine.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "graphics/numerics/Blas.h"

namespace {

constexpr double kBohrPerAngstrom = 1.889726878;
constexpr double kPi = 3.14159265358979323846;
constexpr size_t kMaxAuxValues = 100000000;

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

const char* const kMultiplicityWords[] = {"", "SINGLET", "DOUBLET", "TRIPLET", "QUARTET", "QUINTET", "SEXTET", "SEPTET"};

// A keyword of the job that becomes a MOPAC keyword, with its range.
struct AllowedKeyword {
    const char* keyword;  // KEY= among the job's words
    const char* format;   // MOPAC's keyword, one %d or %g
    bool integer;
    double low, high;
};

const AllowedKeyword kAllowedKeywords[] = {
    {"MAXCYCLE", "CYCLES=%d", true, 1, 10000},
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

std::string MakeMopacInput(const EngineJob& job, const EngineLevel& level, std::string* error) {
    if (job.multiplicity >= int(sizeof kMultiplicityWords / sizeof *kMultiplicityWords)) {
        *error = "MOPAC takes multiplicities up to 7.";
        return "";
    }
    std::string keywords = level.mopacMethod;
    keywords += level.task == EngineTask::kEnergy ? " 1SCF" : level.task == EngineTask::kTransitionState ? " TS" : "";
    keywords += " CHARGE=" + std::to_string(job.charge);
    if (job.multiplicity > 1) keywords += std::string(" UHF ") + kMultiplicityWords[job.multiplicity];
    for (const AllowedKeyword& k : kAllowedKeywords) {
        std::string value = KeywordValue(job.words, k.keyword);
        if (value.empty()) continue;
        char* end = nullptr;
        double v = std::strtod(value.c_str(), &end);
        if (value.size() > 24 || *end || v < k.low || v > k.high || (k.integer && v != std::floor(v))) {
            char range[96];
            std::snprintf(range, sizeof range, "The value of %s= is not a number from %g to %g.", k.keyword, k.low, k.high);
            *error = range;
            return "";
        }
        char word[64];
        if (k.integer) std::snprintf(word, sizeof word, k.format, int(v));
        else std::snprintf(word, sizeof word, k.format, v);
        keywords += std::string(" ") + word;
    }
    keywords += " AUX(0,PRECISION=9) VECTORS THREADS=1";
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
    return in;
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
            *note = "the valence shells lie beyond the fifth";
            return "";
        }
        shell.coefficients = NormalisedContraction(shell.angular, shell.exponents, raw);
        shells.push_back(shell);
    }

    const bool unrestricted = fields.count("ALPHA_EIGENVECTORS") > 0;
    std::vector<double> alpha = AuxNumbers(fields, unrestricted ? "ALPHA_EIGENVECTORS" : "EIGENVECTORS");
    std::vector<double> alphaEnergies = AuxNumbers(fields, unrestricted ? "ALPHA_EIGENVALUES" : "EIGENVALUES");
    const size_t orbitals = alphaEnergies.size();
    if (orbitals == 0 || orbitals > nbf || alpha.size() != orbitals * nbf) return "Its orbitals are incomplete.";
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
