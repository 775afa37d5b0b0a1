// The engine steps' archive and the formatted checkpoint reader; see
// OrbitalArchive.h.
#include "outside/engine/OrbitalArchive.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "kx/PropArchive.h"

namespace {

// Turns the fields of a formatted checkpoint into an archive of geometry, basis and orbitals,
// writes an archive as text, and puts orbital energies into a property dictionary. ReadFchk parses
// text into named number arrays, ArchiveFromFchk checks those arrays against each other and fills
// an OrbitalArchive, and WriteOrbitalArchive prints one. AddFchkOrbitalEnergies works from the
// same fields without needing an archive. The reading functions report failure by a returned
// sentence, an empty string meaning success. Nothing is kept between calls.
constexpr double kPi = 3.14159265358979323846;
// Limit on the declared lengths of all numeric arrays of one checkpoint added together, not of
// each array, so a damaged count cannot ask for unbounded memory.
constexpr size_t kMaxFchkValues = 200000000;  // far above any molecule this program meets

// (2l-1)!!
double doubleFactorial(int l) {
    // Starts at 1 so that s and p shells, for which the loop does not run, give 1; l = 2 runs once
    // with k = 3 and gives 3.
    double f = 1;
    for (int k = 2 * l - 1; k > 1; k -= 2) f *= k;
    return f;
}

void appendRow4(std::string* out, const std::vector<double>& values, size_t first, size_t count) {
    char cell[32];
    for (size_t k = 0; k < count; ++k) {
        // Four numbers go on a line, with a blank before each but the first. The last number ends
        // its line even when the row is short, so six values make lines of four and two.
        std::snprintf(cell, sizeof cell, "%s%17.10E", k % 4 ? " " : "", values[first + k]);
        *out += cell;
        if (k % 4 == 3 || k + 1 == count) *out += '\n';
    }
}

void appendOrbitalSet(std::string* out, int basisCount, const std::vector<double>& energies,
                      const std::vector<double>& orbitals) {
    // All the energies come first, then the coefficients orbital by orbital, each orbital starting
    // on a new line.
    appendRow4(out, energies, 0, energies.size());
    for (size_t m = 0; m < energies.size(); ++m) appendRow4(out, orbitals, m * basisCount, basisCount);
}

// A field that is present but shorter than atLeast counts as absent, so callers may index up to
// that length after one null check.
const std::vector<double>* field(const FchkFields& fields, const char* name, size_t atLeast) {
    auto it = fields.find(name);
    return it != fields.end() && it->second.size() >= atLeast ? &it->second : nullptr;
}

// The fchk's spherical d order (m = 0, +1, -1, +2, -2) in the archive's.
const int kSphericalD[5] = {0, 3, 4, 1, 2};

// The orbitals of one spin in archive slots, or empty when absent.
std::vector<double> orbitalsInSlots(const std::vector<double>& fchk, int basisCount, int orbitals,
                                    const std::vector<ArchiveShell>& shells) {
    std::vector<double> out(size_t(basisCount) * orbitals);
    for (int m = 0; m < orbitals; ++m) {
        const double* from = fchk.data() + size_t(m) * basisCount;
        double* to = out.data() + size_t(m) * basisCount;
        int slot = 0;
        for (const ArchiveShell& s : shells) {
            int n = ArchiveShellSlots(s);
            // Only spherical d shells are reordered; other shells are copied in place. Slot 1
            // (x2-y2), for example, takes position 3 of the checkpoint's shell, which is m = +2.
            for (int k = 0; k < n; ++k) to[slot + k] = from[slot + (s.angular == 2 && s.spherical ? kSphericalD[k] : k)];
            slot += n;
        }
    }
    return out;
}

}  // namespace

// Shell sizes are the step by which orbital coefficients are walked, so they must agree with the
// slot order used when copying orbitals.
int ArchiveShellSlots(const ArchiveShell& shell) {
    switch (shell.angular) {
    case 0: return 1;
    case 1: return 3;
    default: return shell.spherical ? 5 : 6;
    }
}

std::vector<double> NormalisedContraction(int angular, const std::vector<double>& exponents,
                                          const std::vector<double>& coefficients) {
    const int l = angular;
    std::vector<double> c(coefficients.size());
    for (size_t i = 0; i < c.size(); ++i) {
        double a = exponents[i];
        // Factor that gives x^l exp(-a r^2) unit norm. For l = 1 and a = 0.5 it is (1/pi)^0.75 *
        // sqrt(2), about 0.599.
        c[i] = coefficients[i] * std::pow(2 * a / kPi, 0.75) * std::pow(4 * a, 0.5 * l) / std::sqrt(doubleFactorial(l));
    }
    double norm = 0;
    for (size_t i = 0; i < c.size(); ++i)
        for (size_t j = 0; j < c.size(); ++j) {
            double p = exponents[i] + exponents[j];
            // Overlap of two primitives x^l exp(-a r^2), summed over all pairs to give the
            // contraction's squared norm. For l = 2 this is the norm of an xx function; an xy
            // function with the same coefficients has a different one.
            norm += c[i] * c[j] * std::pow(kPi / p, 1.5) * doubleFactorial(l) / std::pow(2 * p, l);
        }
    // A contraction that is empty or all zeros has no norm to divide by and is returned as it is.
    if (norm > 0)
        for (double& v : c) v /= std::sqrt(norm);
    return c;
}

std::string WriteOrbitalArchive(const OrbitalArchive& a) {
    // Both shells and alpha energies are needed. Clearing the shells alone is therefore enough to
    // get an archive with geometry but no basis or orbitals.
    const bool orbitals = !a.shells.empty() && !a.alphaEnergies.empty();
    int primitives = 0;
    for (const ArchiveShell& s : a.shells) primitives += int(s.exponents.size());
    std::string out = a.titleLine + "\n" + a.descriptionLine + "\n";
    char line[256];
    const int atoms = int(a.atomicNumbers.size());
    // The counts of basis functions, shells, primitives and orbitals go to zero together when the
    // wavefunction sections are left out, so the header agrees with what follows. The eighth
    // number is always written as 0.
    std::snprintf(line, sizeof line, "%4d%4d%4d%4d%4d%4d%4d%4d %s %s\n", atoms, orbitals ? a.basisCount : 0,
                  orbitals ? int(a.shells.size()) : 0, orbitals ? primitives : 0, a.charge, a.multiplicity,
                  orbitals ? int(a.alphaEnergies.size()) : 0, 0, a.method.c_str(), a.basis.c_str());
    out += line;
    out += "GEOMETRY\n";
    for (int i = 0; i < atoms; ++i) {
        std::snprintf(line, sizeof line, "%3d %18.10f %18.10f %18.10f\n", a.atomicNumbers[i], a.coordinates[3 * i],
                      a.coordinates[3 * i + 1], a.coordinates[3 * i + 2]);
        out += line;
    }
    if (orbitals) {
        out += "WAVEFUNC " + a.orbitalSetName + "\n";
        // Primitives are numbered from 1 through the whole basis, and each shell line names its
        // first. Shells of 3, 1 and 2 primitives start at 1, 4 and 5.
        int first = 1;
        for (const ArchiveShell& s : a.shells) {
            // The atom becomes 1-based here. The last number is 1 for every p shell whatever its
            // spherical flag, and follows the flag for the others.
            std::snprintf(line, sizeof line, "%4d%4d%4d%4d%4d\n", s.angular, int(s.exponents.size()), first,
                          s.atom + 1, s.angular == 1 ? 1 : s.spherical ? 1 : 0);
            out += line;
            first += int(s.exponents.size());
        }
        // Primitives are written in the same shell order as the shell lines, since those refer to
        // them by running number.
        for (const ArchiveShell& s : a.shells)
            for (size_t k = 0; k < s.exponents.size(); ++k) {
                double row[4] = {0, 0, 0, 0};
                // The coefficient stands in the column of its angular momentum: s first, p second,
                // d third. The others stay zero.
                row[s.angular] = s.coefficients[k];
                std::snprintf(line, sizeof line, "%18.10E\n%17.10E %17.10E %17.10E %17.10E\n", s.exponents[k], row[0],
                              row[1], row[2], row[3]);
                out += line;
            }
    }
    // Orbitals bring the energy block with them even when no energy is known; the numbers are then
    // whatever energies holds, zeros by default.
    if (a.energyKnown || orbitals) {
        std::snprintf(line, sizeof line, "ENERGY\n%20.12f %20.12f\n", a.energies[0], a.energies[1]);
        out += line;
    }
    if (orbitals) {
        out += "ORBITALS\n";
        appendOrbitalSet(&out, a.basisCount, a.alphaEnergies, a.alphaOrbitals);
        if (!a.betaEnergies.empty()) {
            out += "BETA\n";
            appendOrbitalSet(&out, a.basisCount, a.betaEnergies, a.betaOrbitals);
        }
    }
    return out;
}

std::string ReadFchk(const std::string& text, FchkFields* fields) {
    fields->clear();
    std::istringstream in(text);
    std::string line;
    size_t total = 0;
    for (int number = 1; std::getline(in, line); ++number) {
        // The first two lines are title and level. After them a field header has its name from
        // column 1, its type letter in column 44 and its value or count behind that; lines
        // starting with a blank are data already consumed or belonging to a skipped field.
        if (number <= 2 || line.size() < 44 || line[0] == ' ') continue;
        std::string name = line.substr(0, 40);
        name.erase(name.find_last_not_of(' ') + 1);
        const char type = line[43];
        if (type != 'I' && type != 'R') continue;  // texts and logicals are not needed
        std::vector<double>& values = (*fields)[name];
        // A name met again replaces the earlier values instead of adding to them.
        values.clear();
        size_t equals = line.find("N=", 44);
        // Without "N=" the header line itself carries a single value.
        if (equals == std::string::npos) {
            char* end = nullptr;
            double v = std::strtod(line.c_str() + 44, &end);
            if (end == line.c_str() + 44) return "The value of \"" + name + "\" cannot be read.";
            values.push_back(v);
            continue;
        }
        long count = std::atol(line.c_str() + equals + 2);
        // Compared with what remains of the limit, which cannot go below zero because total never
        // passes it. The check comes before reserve, so memory is taken only for an accepted
        // count.
        if (count < 0 || size_t(count) > kMaxFchkValues - total) return "The field \"" + name + "\" is too long.";
        total += size_t(count);
        values.reserve(size_t(count));
        while (values.size() < size_t(count) && std::getline(in, line)) {
            ++number;
            const char* at = line.c_str();
            for (;;) {
                char* end = nullptr;
                double v = std::strtod(at, &end);
                // strtod makes no progress at the end of the line or at text that is no number;
                // either ends this line.
                if (end == at) break;
                values.push_back(v);
                at = end;
            }
        }
        // Catches a file that ends early and also a last line with more numbers than declared. A
        // count of 0 passes and leaves an empty field.
        if (values.size() != size_t(count)) return "The field \"" + name + "\" is cut short.";
    }
    return "";
}

// The geometry is filled before the basis is looked at, so it remains in the archive when the
// orbitals are left out with a note. Coordinates are copied unconverted, as both sides use bohr.
std::string ArchiveFromFchk(const FchkFields& fields, OrbitalArchive* archive, std::string* note) {
    const std::vector<double>* atoms = field(fields, "Atomic numbers", 1);
    if (!atoms) return "It holds no atoms.";
    const size_t n = atoms->size();
    const std::vector<double>* xyz = field(fields, "Current cartesian coordinates", 3 * n);
    if (!xyz) return "It holds no coordinates.";
    archive->atomicNumbers.assign(atoms->begin(), atoms->end());
    archive->coordinates.assign(xyz->begin(), xyz->begin() + 3 * n);
    if (const std::vector<double>* v = field(fields, "Charge", 1)) archive->charge = int((*v)[0]);
    if (const std::vector<double>* v = field(fields, "Multiplicity", 1)) archive->multiplicity = int((*v)[0]);

    const std::vector<double>* types = field(fields, "Shell types", 1);
    const size_t shells = types ? types->size() : 0;
    const std::vector<double>* counts = field(fields, "Number of primitives per shell", shells);
    const std::vector<double>* owners = field(fields, "Shell to atom map", shells);
    const std::vector<double>* basisCount = field(fields, "Number of basis functions", 1);
    const std::vector<double>* alphaEnergies = field(fields, "Alpha Orbital Energies", 1);
    // When the shell types are missing, shells is 0 and the lookups with that length prove
    // nothing; the test of types here covers that case.
    if (!types || !counts || !owners || !basisCount || !alphaEnergies) return "It holds no basis or orbitals.";
    const int nbf = int((*basisCount)[0]);
    const int orbitals = int(alphaEnergies->size());
    size_t primitives = 0;
    for (double c : *counts) primitives += c > 0 ? size_t(c) : 0;
    const std::vector<double>* exponents = field(fields, "Primitive exponents", primitives);
    const std::vector<double>* coefficients = field(fields, "Contraction coefficients", primitives);
    const std::vector<double>* alpha = field(fields, "Alpha MO coefficients", size_t(nbf) * orbitals);
    // Fewer orbitals than basis functions are accepted, more are not.
    if (!exponents || !coefficients || !alpha || nbf <= 0 || orbitals > nbf) return "Its basis or orbitals are incomplete.";

    std::vector<ArchiveShell> list;
    size_t at = 0;
    int slots = 0;
    for (size_t s = 0; s < shells; ++s) {
        const int type = int((*types)[s]), count = int((*counts)[s]), atom = int((*owners)[s]) - 1;
        // Refusing counts below 1 also keeps the running offset within the primitive total summed
        // above, which the copies of exponents and coefficients below rely on.
        if (count <= 0 || atom < 0 || size_t(atom) >= n) return "Its shell table is damaged.";
        // Checkpoint shell types are 0 for s, 1 for p, 2 for Cartesian d and -2 for spherical d;
        // -1 is a combined s and p shell, which an ArchiveShell with its single angular momentum
        // cannot hold.
        if (type < -2 || type > 2 || type == -1) {
            *note = type == -1 ? "the basis has combined s and p shells" : "the basis has functions beyond d";
            archive->shells.clear();
            return "";
        }
        ArchiveShell shell;
        shell.angular = type < 0 ? -type : type;
        shell.spherical = type == -2;
        shell.atom = atom;
        shell.exponents.assign(exponents->begin() + at, exponents->begin() + at + count);
        std::vector<double> raw(coefficients->begin() + at, coefficients->begin() + at + count);
        shell.coefficients = NormalisedContraction(shell.angular, shell.exponents, raw);
        at += size_t(count);
        slots += ArchiveShellSlots(shell);
        list.push_back(shell);
    }
    // Must hold before the orbitals are copied, since the copy steps through each orbital by shell
    // sizes. One s, one p and one spherical d shell, for example, need exactly 1 + 3 + 5 = 9 basis
    // functions.
    if (slots != nbf) return "Its shells do not make its basis functions.";
    archive->shells = list;
    archive->basisCount = nbf;
    archive->alphaEnergies = *alphaEnergies;
    archive->alphaOrbitals = orbitalsInSlots(*alpha, nbf, orbitals, list);
    const std::vector<double>* betaEnergies = field(fields, "Beta Orbital Energies", size_t(orbitals));
    const std::vector<double>* beta = field(fields, "Beta MO coefficients", size_t(nbf) * orbitals);
    archive->betaEnergies.clear();
    archive->betaOrbitals.clear();
    // The beta set is taken only when energies and coefficients are both there; otherwise the
    // archive stays restricted. Extra energies are cut so that both spins have the same number of
    // orbitals.
    if (betaEnergies && beta) {
        archive->betaEnergies.assign(betaEnergies->begin(), betaEnergies->begin() + orbitals);
        archive->betaOrbitals = orbitalsInSlots(*beta, nbf, orbitals, list);
    }
    return "";
}

void AddOrbitalEnergies(const std::vector<double>& energies, int occupied, const char* suffix, PropDict* dict) {
    // Ensures that a highest occupied orbital exists in the array before it is indexed.
    if (occupied < 1 || size_t(occupied) > energies.size()) return;
    const std::string end = suffix;
    // The row is counted from 1 and the array from 0: with 5 of 7 orbitals occupied, HOMO_N is 5,
    // the HOMO energy is energies[4] and the LUMO energy energies[5].
    const double homo = energies[size_t(occupied) - 1], row = occupied;
    add2propCg(dict, ("MO_ENERGY" + end).c_str(), int(energies.size()), 1, kPropVector, energies.data(), nullptr);
    add2propCg(dict, ("HOMO_N" + end).c_str(), 1, 1, kPropValue, &row, nullptr);
    add2propCg(dict, ("E_HOMO" + end).c_str(), 1, 1, kPropValue, &homo, nullptr);
    // With every orbital filled there is no empty one, and E_LUMO is not added.
    if (size_t(occupied) < energies.size())
        add2propCg(dict, ("E_LUMO" + end).c_str(), 1, 1, kPropValue, &energies[size_t(occupied)], nullptr);
}

void AddFchkOrbitalEnergies(const FchkFields& fields, PropDict* dict) {
    const struct {
        const char *energies, *electrons, *suffix;
    } sets[] = {{"Alpha Orbital Energies", "Number of alpha electrons", ""},
                {"Beta Orbital Energies", "Number of beta electrons", "_BETA"}};
    for (const auto& set : sets) {
        const std::vector<double>* energies = field(fields, set.energies, 1);
        const std::vector<double>* electrons = field(fields, set.electrons, 1);
        // A spin without energies or electron count is skipped, as the beta set of a restricted
        // checkpoint is; a spin with zero electrons is turned away inside AddOrbitalEnergies.
        if (energies && electrons) AddOrbitalEnergies(*energies, int((*electrons)[0]), set.suffix, dict);
    }
}
