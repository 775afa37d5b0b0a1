// psi4's input and results; see Psi4Engine.h.
#include "outside/engine/Psi4Engine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "CLMacGUI/formats/ForeignText.h"

namespace {

// A keyword of the job that becomes a psi4 option, with the range its
// value must lie in. Nothing else of the keywords line reaches psi4.
struct AllowedKeyword {
    const char* keyword;  // KEY= in the job's keywords or property keywords
    const char* option;   // psi4's option
    bool integer;
    double low, high;
};

const AllowedKeyword kAllowedKeywords[] = {
    {"MAXCYCLE", "geom_maxiter", true, 1, 10000},
    {"TEMPERATURE", "t", false, 1, 100000},
};

std::string number(double value, const char* format = "%.10g") {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The optimiser's frozen atoms and fixed coordinates (1-based atoms; only
// numbers reach the text).
std::string optimiserRestraints(const EngineJob& job) {
    std::string frozen, fixed[3];
    for (int atom : job.frozen) frozen += " " + std::to_string(atom + 1) + " xyz";
    for (const EngineConstraint& c : job.constraints) {
        std::string& list = fixed[c.atoms.size() - 2];
        for (int atom : c.atoms) list += " " + std::to_string(atom + 1);
        list += " " + number(c.value, "%.8f");
    }
    std::string lines;
    if (!frozen.empty()) lines += "    'frozen_cartesian': '" + frozen + "',\n";
    const char* const names[3] = {"fixed_distance", "fixed_bend", "fixed_dihedral"};
    for (int k = 0; k < 3; ++k)
        if (!fixed[k].empty()) lines += std::string("    '") + names[k] + "': '" + fixed[k] + "',\n";
    return lines;
}

// How psi4 builds J and K: in-core PK where the supermatrices fit, else
// integral-direct. psi4 first converges a direct job with fitted integrals;
// on several threads that guess cost more than it saved (aspirin HF/3-21G
// 11.1 -> 7.6 s, caffeine B3LYP/6-31G* 61.8 -> 46.8 s on 8 threads), on one
// it still paid for the functional (caffeine 260 s with it, 293 s without),
// where its memory fits the setting (Psi4MemoryMB). A functional's share
// of the setting is lowered where psi4's cache of the basis functions on
// its grid would take the process past the setting.
std::string integralOptions(const Psi4Limits& limits, const Psi4JobParts& parts) {
    const long megabytes = Psi4MemorySettingMB(limits.memoryMB);
    if (limits.basisFunctions <= 0) return "    'scf_type': 'pk',\n";
    const Psi4Memory memory = Psi4MemoryMB(limits.basisFunctions, megabytes, limits.threads, parts);
    std::string lines = memory.inCore        ? "    'scf_type': 'pk',\n"
                        : memory.fittedGuess ? "    'scf_type': 'direct',\n"
                                             : "    'scf_type': 'direct',\n    'df_scf_guess': False,\n";
    if (memory.scfShare < 0.75) lines += "    'scf_mem_safety_factor': " + number(memory.scfShare, "%.3f") + ",\n";
    return lines;
}

// The options of the job as the lines of a Python dict; "" on a refused value.
std::string optionsDict(const EngineJob& job, const EngineLevel& level, const std::string& integrals,
                        const std::string& last, std::string* error) {
    // The basis holds letters, digits and * + ( ) , - only (checked when it was chosen).
    std::string dict = "set_options({\n    'basis': '" + level.psi4Basis +
                       "',\n    'reference': '" + level.reference +
                       "',\n" + integrals + "    'd_convergence': 1e-8,\n    'e_convergence': 1e-10,\n";
    if (!level.psi4Option.empty()) {
        size_t blank = level.psi4Option.find(' ');
        dict += "    '" + level.psi4Option.substr(0, blank) + "': '" + level.psi4Option.substr(blank + 1) + "',\n";
    }
    if (level.task == EngineTask::kTransitionState) dict += "    'opt_type': 'ts',\n    'full_hess_every': 0,\n";
    if (level.task != EngineTask::kEnergy) dict += optimiserRestraints(job);
    for (const AllowedKeyword& k : kAllowedKeywords) {
        std::string value = KeywordValue(job.words, k.keyword);
        if (value.empty()) value = KeywordValue(job.propertyWords, k.keyword);
        if (value.empty()) continue;
        double v = 0;
        if (!ReadKeywordNumber(value, k.integer, &v) || v < k.low || v > k.high) {
            *error = std::string("The value of ") + k.keyword + "= is not a number from " + number(k.low) + " to " +
                     number(k.high) + ".";
            return "";
        }
        dict += std::string("    '") + k.option + "': " + number(v) + ",\n";
    }
    return dict + last + "})\n";
}

// The fixed epilogue: the checkpoint, the results file, the properties.
const char* const kEpilogue = R"(def ov_intensities_by_dipole_steps(ov_wfn, ov_vib, ov_modes):
    # IR intensities (km/mol) where psi4 has no dipole derivatives: the
    # dipole's derivative along each mode by central differences, the SCF
    # or Kohn-Sham density being variational; psi4's own formula after.
    ov_c = constants
    ov_kmmol = (ov_c.get('Avogadro constant') * 3.141592653589793 * 1.e-3 * ov_c.get('electron mass in u') *
                ov_c.get('fine-structure constant')**2 * ov_c.get('atomic unit of length') / 3)
    ov_mol = ov_wfn.molecule()
    ov_at = ov_mol.geometry().np
    ov_h = 0.01  # bohr u^1/2 along the mass-weighted mode
    ov_result = []
    for ov_i in ov_modes:
        ov_move = ov_vib['w'].data[:, ov_i].reshape(-1, 3)
        ov_mu = []
        for ov_sign in (1, -1):
            ov_step = ov_mol.clone()
            ov_step.fix_orientation(True)
            ov_step.fix_com(True)
            ov_step.set_geometry(core.Matrix.from_array(ov_at + ov_sign * ov_h * ov_move))
            ov_step.update_geometry()
            ov_e, ov_w = energy(ov_method, molecule=ov_step, return_wfn=True)
            oeprop(ov_w, 'DIPOLE', title='OV STEP')
            ov_mu.append([ov_w.variable('OV STEP DIPOLE ' + a) / ov_c.dipmom_au2debye for a in 'XYZ'])
        ov_d = [(ov_plus - ov_minus) / (2 * ov_h) for ov_plus, ov_minus in zip(ov_mu[0], ov_mu[1])]
        ov_result.append(sum(ov_x * ov_x for ov_x in ov_d) * ov_kmmol)
    return ov_result

ov_out = open('psi4_results.txt', 'w')
ov_out.write('ENERGY %.12f\n' % ov_energy)
ov_out.write('SCF %.12f\n' % variable('SCF TOTAL ENERGY'))
# The orbitals are the SCF ones: a correlated method's own wavefunction
# may have no checkpoint writer that works (UMP2 of a closed shell crashes).
ov_orbitals = ov_wfn.reference_wavefunction() or ov_wfn
try:
    fchk(ov_orbitals, 'psi4.fchk')
except Exception as ov_error:
    core.print_out('\n  No formatted checkpoint: %s\n' % ov_error)
try:
    oeprop(ov_wfn, 'DIPOLE', 'MULLIKEN_CHARGES', title='OV')
    ov_out.write('DIPOLE %.10f %.10f %.10f\n' % tuple(ov_wfn.variable('OV DIPOLE ' + a) for a in 'XYZ'))
    ov_out.write('MULLIKEN ' + ' '.join('%.8f' % q for q in ov_wfn.atomic_point_charges().np) + '\n')
except Exception as ov_error:
    core.print_out('\n  No one-electron properties: %s\n' % ov_error)
if ov_frequencies:
    ov_vib = ov_wfn.frequency_analysis
    ov_modes = [ov_i for ov_i, ov_kind in enumerate(ov_vib['TRV'].data) if ov_kind == 'V']
    # The thermochemistry first: the dipole steps below start new energies,
    # which clear psi4's variables.
    for ov_name in ('ZPVE', 'THERMAL ENERGY CORRECTION', 'ENTHALPY CORRECTION', 'GIBBS FREE ENERGY CORRECTION'):
        ov_out.write('THERMO %s %.12f\n' % (ov_name.replace(' ', '_'), variable(ov_name)))
    if 'IR_intensity' in ov_vib:
        ov_intensities = ['%.6f' % ov_vib['IR_intensity'].data[ov_i] for ov_i in ov_modes]
    elif ov_dipole_steps:
        ov_intensities = ['%.6f' % ov_x for ov_x in ov_intensities_by_dipole_steps(ov_wfn, ov_vib, ov_modes)]
    else:
        ov_intensities = ['-' for ov_i in ov_modes]
    for ov_k, ov_i in enumerate(ov_modes):
        ov_w = ov_vib['omega'].data[ov_i]
        ov_w = ov_w.real if abs(ov_w.imag) < 1e-9 else -abs(ov_w.imag)
        ov_out.write('MODE %.6f %s %s\n' % (ov_w, ov_intensities[ov_k],
                     ' '.join('%.8f' % v for v in ov_vib['x'].data[:, ov_i])))
if ov_uvvis:
    # The UV-vis spectrum: CIS of the closed shell, the singlets (Ms = 0,
    # S = 0) of the single excitations from the SCF determinant by psi4's
    # determinant CI, with their transition dipoles from the ground state
    # (psi4 gives them in debye). Last: the CI replaces psi4's variables.
    ov_occupied = ov_orbitals.nalpha()
    ov_roots = min(ov_uvvis_states, ov_occupied * (ov_orbitals.nmo() - ov_occupied))
    # The CI's subspace: psi4 sizes it as its iterations times the roots
    # (275 vectors here) and holds two cubes of it, 330 MB whatever the
    # molecule; four vectors a root converge to the same states.
    set_options({'ex_level': 1, 'num_roots': ov_roots + 1, 'max_num_vecs': 4 * (ov_roots + 1)})
    properties('detci', properties=['dipole', 'transition_dipole'], ref_wfn=ov_orbitals)
    ov_ground = variable('CI ROOT 0 TOTAL ENERGY')
    for ov_n in range(1, ov_roots + 1):
        ov_de = variable('CI ROOT %d TOTAL ENERGY' % ov_n) - ov_ground
        ov_mu = [variable('CI ROOT 0 -> ROOT %d DIPOLE %s' % (ov_n, ov_a)) / constants.dipmom_au2debye
                 for ov_a in 'XYZ']
        ov_out.write('UVVIS %.10f %.10f\n' % (ov_de, 2.0 / 3.0 * ov_de * sum(ov_x * ov_x for ov_x in ov_mu)))
ov_out.write('END\n')
ov_out.close()
)";

// How psi4 gets the Hessian of a frequency job or a transition-state
// search: its own choice, except for SCF jobs whose Hessian comes from
// differences of analytic gradients (references other than RHF, where psi4
// would choose analytic second derivatives it has only for RHF, and RHF
// where those do not fit the memory setting: Psi4JobPartsFor).
std::string hessianChoice(const EngineLevel& level, const Psi4JobParts& parts) {
    return level.psi4Method == "scf" && parts.hessianByGradients ? ", dertype=1" : "";
}

}  // namespace

std::string PythonStringLiteral(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (std::isdigit(c) || c == ' ')
            out += char(c);
        else
            out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    }
    return out + "\"";
}

namespace {

// The angular momentum of a shell letter of a .gbs file; -1 for none.
int shellMomentum(const std::string& letter) {
    static const char kLetters[] = "SPDFGHIKLM";
    if (letter.size() != 1) return -1;
    const char* at = std::strchr(kLetters, std::toupper(static_cast<unsigned char>(letter[0])));
    return at && *at ? int(at - kLetters) : -1;
}

long shellFunctions(int l, bool spherical) { return spherical ? 2 * l + 1 : (l + 1) * (l + 2) / 2; }

std::string upperText(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

long Psi4BasisFunctionCount(const std::string& gbsText, const std::vector<EngineAtom>& atoms, std::string* missing) {
    std::map<std::string, long> perElement;  // by upper-case symbol
    std::istringstream in(gbsText);
    std::string line, element;
    bool spherical = true, entryNext = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first[0] == '!') continue;
        if (first == "****") {
            entryNext = true;
            element.clear();
        } else if (entryNext) {
            element = upperText(first);
            perElement[element] = 0;
            entryNext = false;
        } else if (element.empty()) {
            if (first == "cartesian") spherical = false;
            if (first == "spherical") spherical = true;
        } else {
            long primitives = 0;
            if (!(words >> primitives) || primitives < 0 || primitives > 1000) continue;  // a primitive's numbers
            const std::string kind = upperText(first);
            const long functions = kind == "SP" ? 1 + shellFunctions(1, spherical)
                                   : shellMomentum(kind) >= 0 ? shellFunctions(shellMomentum(kind), spherical)
                                                               : 0;
            perElement[element] += functions;
            // The shell's primitives follow, one exponent and coefficient line each.
            for (long k = 0; k < primitives; ++k)
                if (!std::getline(in, line)) break;
        }
    }
    long count = 0;
    for (const EngineAtom& a : atoms) {
        const auto found = perElement.find(upperText(ForeignElementSymbol(a.z)));
        if (found == perElement.end()) {
            *missing = ForeignElementSymbol(a.z);
            return 0;
        }
        count += found->second;
    }
    return count;
}

std::string Psi4MemoryLine(const Psi4Limits& limits, const Psi4JobParts& parts, long peakMB) {
    const long setting = Psi4MemorySettingMB(limits.memoryMB);
    const Psi4Memory m = Psi4MemoryMB(limits.basisFunctions, setting, limits.threads, parts);
    const char* algorithm = limits.basisFunctions <= 0 ? "integrals in core"
                            : m.inCore                 ? "integrals in core"
                            : m.fittedGuess            ? "integrals direct after a fitted guess"
                                                       : "integrals direct";
    const char* hessian = parts.analyticHessian      ? ", analytic Hessian"
                          : parts.hessianByGradients ? ", Hessian from differences of gradients"
                                                     : "";
    std::string grid = parts.densityFunctional && limits.basisFunctions > 0
                           ? ", grid cache up to " + std::to_string(m.gridCacheMB) + " MB"
                           : "";
    if (m.optimisationSteps > 0) grid += ", at most " + std::to_string(m.optimisationSteps) + " geometry steps";
    return " Memory: " + std::string(algorithm) + ", " + std::to_string(limits.threads) + " thread" +
           (limits.threads == 1 ? "" : "s") + hessian + grid + ", about " + std::to_string(m.totalMB) +
           " MB estimated in a setting of " + std::to_string(setting) + " MB; psi4 held at most " +
           std::to_string(peakMB) + " MB.\n\n";
}

Psi4JobParts Psi4JobPartsFor(const EngineJob& job, long basisFunctions, long settingMB) {
    constexpr int kSlots = 119;  // atomic numbers 0..118, as the job's atoms are read
    int32_t counts[kSlots] = {};
    for (const EngineAtom& a : job.atoms)
        if (a.z > 0 && a.z < kSlots) ++counts[a.z];
    return Psi4JobPartsOf(job.keywords.c_str(), job.multiplicity, job.charge, counts, kSlots, basisFunctions,
                          settingMB);
}

std::string MakePsi4Input(const EngineJob& job, const EngineLevel& level, const Psi4Limits& limits,
                          std::string* error) {
    const long megabytes = Psi4MemorySettingMB(limits.memoryMB);
    const Psi4JobParts parts = Psi4JobPartsFor(job, limits.basisFunctions, megabytes);
    // A functional's optimisation takes no more steps than its memory
    // counts (each keeps its grid); last, so that it holds over MAXCYCLE=.
    const long steps = limits.basisFunctions > 0
                           ? Psi4MemoryMB(limits.basisFunctions, megabytes, limits.threads, parts).optimisationSteps
                           : 0;
    const std::string stepLimit = steps > 0 ? "    'geom_maxiter': " + std::to_string(steps) + ",\n" : "";
    std::string options = optionsDict(job, level, integralOptions(limits, parts), stepLimit, error);
    if (options.empty()) return "";
    std::string in = "# psi4 input written by ov_engine for one job step.\n";
    in += "ov_title = " + PythonStringLiteral(job.title) + "\n";
    in += "set_memory(" + std::to_string(megabytes * 1048576L) + ")\n";
    in += "set_num_threads(" + std::to_string(limits.threads > 0 ? limits.threads : 1) + ")\n";
    in += "molecule ov_molecule {\n" + std::to_string(job.charge) + " " + std::to_string(job.multiplicity) + "\n";
    for (const EngineAtom& a : job.atoms)
        in += std::to_string(a.z) + " " + number(a.x, "%.10f") + " " + number(a.y, "%.10f") + " " +
              number(a.z3, "%.10f") + "\n";
    in += "symmetry c1\nno_reorient\nno_com\nunits angstrom\n}\n";
    in += options;
    in += "core.print_out('\\n  Job title: ' + ov_title + '\\n')\n";
    in += "ov_method = '" + level.psi4Method + "'\n";
    // A transition-state search starts from a Hessian, taken as a frequency
    // job's (psi4 passes freq_dertype to it).
    const std::string tsHessian = hessianChoice(level, parts).empty() ? "" : ", freq_dertype=1";
    if (level.task == EngineTask::kTransitionState) in += "optimize(ov_method" + tsHessian + ")\n";
    else if (level.task != EngineTask::kEnergy) in += "optimize(ov_method)\n";
    if (level.frequencies) in += "ov_energy, ov_wfn = frequency(ov_method, return_wfn=True" + hessianChoice(level, parts) + ")\n";
    else in += "ov_energy, ov_wfn = energy(ov_method, return_wfn=True)\n";
    in += std::string("ov_frequencies = ") + (level.frequencies ? "True" : "False") + "\n";
    // A variational density (SCF, Kohn-Sham) gives the dipole whose steps
    // make the IR intensities psi4 leaves out; a correlated one does not.
    in += std::string("ov_dipole_steps = ") + (level.correlated ? "False" : "True") + "\n";
    in += std::string("ov_uvvis = ") + (HasKeyword(job.words, "UVVIS") ? "True" : "False") + "\n";
    in += "ov_uvvis_states = " + std::to_string(kPsi4UvVisStates) + "\n";
    return in + kEpilogue;
}

std::string ReadPsi4Results(const std::string& text, size_t atoms, Psi4Results* r) {
    *r = Psi4Results();
    std::istringstream in(text);
    std::string line;
    bool ended = false, intensitiesAbsent = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "END") {
            ended = true;
        } else if (key == "ENERGY") {
            r->hasEnergy = bool(words >> r->energy);
        } else if (key == "SCF") {
            r->hasScfEnergy = bool(words >> r->scfEnergy);
        } else if (key == "DIPOLE") {
            r->hasDipole = bool(words >> r->dipole[0] >> r->dipole[1] >> r->dipole[2]);
        } else if (key == "MULLIKEN") {
            double q;
            while (r->mulliken.size() < atoms && words >> q) r->mulliken.push_back(q);
            if (r->mulliken.size() != atoms) return "Its Mulliken charges do not match the atoms.";
        } else if (key == "MODE") {
            double w, d;
            std::string intensity;
            if (!(words >> w >> intensity)) return "A vibration cannot be read.";
            size_t before = r->modes.size();
            while (r->modes.size() - before < 3 * atoms && words >> d) r->modes.push_back(d);
            if (r->modes.size() - before != 3 * atoms) return "A vibration's displacements do not match the atoms.";
            r->frequencies.push_back(w);
            double value = 0;
            if (intensity == "-") intensitiesAbsent = true;
            else if (ReadKeywordNumber(intensity, false, &value) && value >= 0) r->intensities.push_back(value);
            else return "An IR intensity cannot be read.";
        } else if (key == "UVVIS") {
            double excitation = 0, strength = 0;
            if (!(words >> excitation >> strength) || !std::isfinite(excitation) || !(excitation > 0) ||
                !std::isfinite(strength) || strength < 0)
                return "An excited state cannot be read.";
            r->excitations.push_back(excitation);
            r->strengths.push_back(strength);
        } else if (key == "THERMO") {
            std::string name;
            double v;
            if (words >> name >> v) r->thermo.emplace_back(name, v);
        }
    }
    if (!ended) return "It is cut short.";
    if (!r->hasEnergy) return "It holds no energy.";
    if (intensitiesAbsent) r->intensities.clear();  // all or none
    return "";
}

std::string Psi4NotStationaryNote(const std::string& output) {
    // psi4 computes the gradient at the geometry before its Hessian.
    const char* const kMark = "Based on options and gradient (rms=";
    const size_t at = output.rfind(kMark);
    if (at == std::string::npos) return "";
    const size_t end = output.find('\n', at);
    const std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
    double rms = 0;
    if (std::sscanf(line.c_str() + std::strlen(kMark), "%lf", &rms) != 1 || !std::isfinite(rms)) return "";
    const bool rotationsLeft = line.find("not projecting rotations") != std::string::npos;
    if (rms <= kStationaryGradientRms && !rotationsLeft) return "";
    char text[640];
    std::snprintf(text, sizeof text,
                  " The geometry is not a stationary point (psi4's gradient rms %.2E hartree/bohr; a converged "
                  "optimisation leaves at most %.1E): %s an imaginary one is no sign of a saddle point. Optimise the "
                  "geometry first (Equilibrium Geometry with frequencies).\n\n",
                  rms, kStationaryGradientRms,
                  rotationsLeft ? "psi4 leaves the rotations in, so some frequencies below are rotations, often "
                                  "imaginary, and"
                                : "the frequencies below are not those of a minimum or a transition state, and");
    return text;
}

std::string Psi4ErrorReason(const std::string& output) {
    const size_t traceback = output.rfind("Traceback (most recent call last):");
    if (traceback == std::string::npos) return "";
    std::istringstream in(output.substr(traceback));
    std::string line;
    std::getline(in, line);  // the traceback's own line
    while (std::getline(in, line)) {
        // The frames are indented; the exception's line is not:
        // "module.path.ExceptionName: message".
        if (line.empty() || std::isspace(static_cast<unsigned char>(line[0]))) continue;
        const size_t colon = line.find(':');
        std::string name = line.substr(0, colon), message = colon == std::string::npos ? "" : line.substr(colon + 1);
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos) name.erase(0, dot + 1);
        auto trim = [](std::string* text) {
            while (!text->empty() && (text->back() == ':' || std::isspace(static_cast<unsigned char>(text->back()))))
                text->pop_back();
            text->erase(0, text->find_first_not_of(" \t"));
        };
        trim(&message);
        // psi4's own errors (RuntimeError) give their message on the lines
        // after the name: "Fatal Error: ...", up to where it names its file.
        while (name == "RuntimeError" && message.empty() && std::getline(in, line)) {
            if (line.find("Error occurred in file") != std::string::npos || line.find("most recent") != std::string::npos)
                break;
            if (line.compare(0, 13, "Fatal Error: ") == 0) line.erase(0, 13);
            trim(&line);
            message = line;
        }
        if (message.empty() && name == "RuntimeError") message = "psi4 named no reason (see the job's output)";
        std::string reason = message.empty() ? name : name + ": " + message;
        for (char& c : reason)
            if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        // The return code's reason holds 255 characters, "psi4 ended with
        // status 1: " and this; psi4's whole output stays in the job's output.
        constexpr size_t kMaxReason = 225;
        if (reason.size() > kMaxReason) reason = reason.substr(0, kMaxReason - 3) + "...";
        return reason;
    }
    return "";
}

std::string Psi4FailureMessage(const std::string& ending, const std::string& output, const std::string& console) {
    std::string reason = Psi4ErrorReason(output);
    if (reason.empty()) reason = Psi4ErrorReason(console);
    if (reason.empty() || ending.empty()) return ending;
    return ending.substr(0, ending.size() - 1) + ": " + reason;
}
