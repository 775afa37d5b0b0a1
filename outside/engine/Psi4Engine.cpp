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
#include "CLMacGUI/model/JobWords.h"

namespace {

// A keyword of the job that becomes a psi4 option; its value's range is
// the table of job words' (JobWordNumber). Nothing else of the keywords
// line reaches psi4.
struct AllowedKeyword {
    // The lookup in optionsDict puts an equals sign and the value after this word before checking
    // it, so the spelling here has to be one that KeywordValue and JobWordNumber both know.
    const char* keyword;  // KEY= in the job's keywords or property keywords
    const char* option;   // psi4's option
};

// A keyword reaches psi4 only through an entry here. The driver reads geom_maxiter back from psi4
// once, keeps it in ov_work.json as the step limit of the whole job, and then sets a smaller limit
// for each process. MAXCYCLE therefore bounds the optimisation over all its processes, not the
// steps of one.
const AllowedKeyword kAllowedKeywords[] = {
    {"MAXCYCLE", "geom_maxiter"},
    {"TEMPERATURE", "t"},
};

// Formats a number for the input. The default of ten significant digits drops trailing zeros, so
// 50 is written as "50" and 298.15 as "298.15"; coordinates and restraint values pass a
// fixed-point format instead.
std::string number(double value, const char* format = "%.10g") {
    char text[64];
    // snprintf writes at most 63 characters and the closing zero, so a huge value in a fixed-point
    // format is cut short rather than written past the buffer.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The optimiser's frozen atoms and fixed coordinates (1-based atoms; only
// numbers reach the text).
std::string optimiserRestraints(const EngineJob& job) {
    // The lists are sorted by the number of atoms a constraint names: fixed[0] takes pairs
    // (distances), fixed[1] triples (bends) and fixed[2] quadruples (dihedrals). Constraints of
    // one kind run on in one string, as each optimiser option is written once.
    std::string frozen, fixed[3];
    // The job counts atoms from 0 and psi4 from 1, so frozen atoms 0 and 4 give " 1 xyz 5 xyz".
    for (int atom : job.frozen) frozen += " " + std::to_string(atom + 1) + " xyz";
    for (const EngineConstraint& c : job.constraints) {
        // The index is the atom count less two, so a constraint must name two, three or four
        // atoms. Any other count would reach outside the array, and nothing here checks it; the
        // job has to arrive with that already settled.
        std::string& list = fixed[c.atoms.size() - 2];
        for (int atom : c.atoms) list += " " + std::to_string(atom + 1);
        // The target value follows its atoms. A distance of 1.5 between atoms 0 and 1 gives " 1 2
        // 1.50000000", and the next pair is appended straight after it.
        list += " " + number(c.value, "%.8f");
    }
    std::string lines;
    if (!frozen.empty()) lines += "    'frozen_cartesian': '" + frozen + "',\n";
    // The order of these names must match the index of fixed: distance for two atoms, bend for
    // three, dihedral for four.
    const char* const names[3] = {"fixed_distance", "fixed_bend", "fixed_dihedral"};
    for (int k = 0; k < 3; ++k)
        if (!fixed[k].empty()) lines += std::string("    '") + names[k] + "': '" + fixed[k] + "',\n";
    // An empty result means that nothing is held; the optimiser's options are then left out
    // altogether instead of being written as empty strings.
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
    // MakePsi4Input puts the result of this same call into set_memory, so the algorithm is chosen
    // for the memory psi4 is really given. Using limits.memoryMB directly here could let the two
    // drift apart.
    const long megabytes = Psi4MemorySettingMB(limits.memoryMB);
    // Without a basis function count there is nothing to estimate from, so the in-core algorithm
    // is named and neither the guess nor the memory share is touched.
    if (limits.basisFunctions <= 0) return "    'scf_type': 'pk',\n";
    const Psi4Memory memory = Psi4MemoryMB(limits.basisFunctions, megabytes, limits.threads, parts);
    // The cases are tried in order: in core first, then direct with psi4's fitted first stage left
    // on, and last direct with that stage turned off. Psi4MemoryLine words its report by the same
    // order, so a change to one needs the same change in the other.
    std::string lines = memory.inCore        ? "    'scf_type': 'pk',\n"
                        : memory.fittedGuess ? "    'scf_type': 'direct',\n"
                                             : "    'scf_type': 'direct',\n    'df_scf_guess': False,\n";
    // Only a share below 0.75 is written; at 0.75 or above psi4 keeps its own default. A share of
    // 0.6 becomes 'scf_mem_safety_factor': 0.600.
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
    // The level can carry one extra option as "name value". It is split at the first blank, so the
    // value may hold further blanks but the name may not. The value is written as a quoted string,
    // unlike the keyword options below, which are written as bare numbers.
    if (!level.psi4Option.empty()) {
        size_t blank = level.psi4Option.find(' ');
        dict += "    '" + level.psi4Option.substr(0, blank) + "': '" + level.psi4Option.substr(blank + 1) + "',\n";
    }
    // Without this line psi4's optimiser looks for a minimum. The same task also sets
    // ov_transition_state in the input, which makes the driver supply a starting Hessian.
    if (level.task == EngineTask::kTransitionState) dict += "    'opt_type': 'ts',\n";
    // Restraints belong to the optimiser, so a job that only computes an energy gets none even if
    // it lists frozen atoms or constraints.
    if (level.task != EngineTask::kEnergy) dict += optimiserRestraints(job);
    for (const AllowedKeyword& k : kAllowedKeywords) {
        std::string value = KeywordValue(job.words, k.keyword);
        // The job's own keywords win; the property keywords are asked only when the first line has
        // no value for this word.
        if (value.empty()) value = KeywordValue(job.propertyWords, k.keyword);
        // A keyword that is absent from both lines writes nothing, so psi4's default for that
        // option stands.
        if (value.empty()) continue;
        double v = 0;
        // The value is checked as the whole word, for example MAXCYCLE=50, against the range kept
        // for that word. A refusal drops the half-built dict and leaves the reason in error. An
        // accepted dict always holds at least its opening and closing lines, so the empty string
        // can only mean refusal.
        if (!JobWordNumber(std::string(k.keyword) + "=" + value, &v, error)) return "";
        // The parsed number is written, not the text the user typed, so nothing but a formatted
        // number gets from a keyword into the Python input.
        dict += std::string("    '") + k.option + "': " + number(v) + ",\n";
    }
    // The caller's extra lines come after all others. In a Python dict a later entry replaces an
    // earlier one with the same key, so they would override what was built above.
    return dict + last + "})\n";
}

// The fixed driver: the job's work in psi4 processes of a bounded count of
// SCFs each, from where the last process left it.
const char* const kDriver = R"(# The job's work runs in psi4 processes of at most ov_scfs SCFs each: psi4
# keeps memory with every SCF it runs (a functional's grid) and gives it
# back only when its process ends. What is done is kept in ov_work.json;
# psi4's optimiser files and last orbitals pass to the next process under
# ov_carry. names. ov_process.txt tells the engine what this process ran.
# psi4's runner has json and os at hand; its driver's own steps are taken
# from psi4's modules (psi4.driver is the driver's module itself).
ov_json, ov_os = json, os
ov_driver, ov_findif, ov_extras = psi4.driver, psi4.driver.driver_findif, psi4.extras

ov_work = ov_json.load(open('ov_work.json')) if ov_os.path.exists('ov_work.json') else {}
ov_ran = {'scfs': 0, 'steps': [], 'gradients': 0, 'dipoles': 0}


def ov_room():
    return ov_scfs - ov_ran['scfs']


def ov_carry_prefixes():
    return {'psi': 'psi.%d.' % ov_os.getpid(),
            'writer': ov_os.path.basename(core.get_writer_file_prefix(ov_molecule.name())) + '.'}


def ov_carry_folders():
    return sorted({ov_os.path.abspath(core.IOManager.shared_object().get_default_path()), ov_os.getcwd()})


def ov_carry_save():
    # psi4's files of this process under names the next one takes as its own;
    # those psi4 removes when it ends are copied.
    ov_removed = {ov_os.path.normpath(ov_name) for ov_name in ov_extras.numpy_files}
    for ov_folder in ov_carry_folders():
        for ov_name in ov_os.listdir(ov_folder):
            for ov_kind, ov_prefix in ov_carry_prefixes().items():
                if ov_name.startswith(ov_prefix) and not ov_name.endswith('.clean'):
                    ov_from = ov_os.path.join(ov_folder, ov_name)
                    ov_to = ov_os.path.join(ov_folder, 'ov_carry.' + ov_kind + '.' + ov_name[len(ov_prefix):])
                    if ov_os.path.normpath(ov_from) in ov_removed:
                        with open(ov_from, 'rb') as ov_in, open(ov_to, 'wb') as ov_out:
                            ov_out.write(ov_in.read())
                    else:
                        ov_os.replace(ov_from, ov_to)


def ov_carry_restore():
    for ov_folder in ov_carry_folders():
        for ov_name in ov_os.listdir(ov_folder):
            for ov_kind, ov_prefix in ov_carry_prefixes().items():
                ov_mark = 'ov_carry.' + ov_kind + '.'
                if ov_name.startswith(ov_mark):
                    ov_os.replace(ov_os.path.join(ov_folder, ov_name),
                                  ov_os.path.join(ov_folder, ov_prefix + ov_name[len(ov_mark):]))


def ov_end_process(ov_more):
    with open('ov_work.json.new', 'w') as ov_file:
        ov_json.dump(ov_work, ov_file)
    ov_os.replace('ov_work.json.new', 'ov_work.json')
    with open('ov_process.txt', 'w') as ov_file:
        ov_file.write('SCFS %d\n' % ov_ran['scfs'])
        if ov_ran['steps']:
            ov_file.write('STEPS %d %d\n' % (ov_ran['steps'][0], ov_ran['steps'][-1]))
        ov_file.write('GRADIENTS %d\nDIPOLES %d\n' % (ov_ran['gradients'], ov_ran['dipoles']))
        ov_file.write('MORE\n' if ov_more else 'DONE\n')


def ov_ts_first_hessian():
    # A transition-state search starts from the Hessian at its geometry.
    # Where it comes from differences of gradients, those ran as a frequency
    # job's do (ov_ts_hessian_gradients) and psi4's optimiser reads the
    # Hessian from its file; else psi4 computes it before its first step.
    if 'ts hessian' not in ov_work:
        set_options({'full_hess_every': 0})
        return
    ov_hessian = np.array(ov_work['ts hessian']['hessian'])
    with open(core.get_writer_file_prefix(ov_molecule.name()) + '.hess', 'w') as ov_file:
        ov_driver.qcdb.hessparse.to_string(ov_hessian, ov_file, dtype='psi4')
    set_options({'full_hess_every': -1, 'cart_hess_read': True})


def ov_ts_hessian_gradients():
    # The first Hessian of a transition-state search by differences of
    # gradients, each SCF in a process with room for it; False when the rest
    # goes on in a new process. psi4's optimiser would run them all in the
    # process of its first step, which keeps a functional's memory with each.
    ov_store = ov_work.setdefault('ts hessian', {})
    if 'hessian' in ov_store:
        return True
    ov_found = ov_displaced_gradients(ov_store)
    if ov_found is None:
        return False
    ov_store['hessian'] = ov_findif.compute_hessian_from_gradients(ov_found[0], -1).tolist()
    core.set_parent_symmetry('')
    return True


def ov_optimise():
    # The optimisation from where the last process left it, for the steps
    # this process has room for; False when it goes on in a new process.
    ov_first = ov_work.get('next step', 1)
    ov_limit = ov_work.setdefault('step limit', core.get_option('OPTKING', 'GEOM_MAXITER'))
    ov_last = min(ov_limit, ov_first + ov_room() - 1)
    ov_options = {} if ov_first == 1 else {'opt_iter': ov_first}
    if ov_first == 1 and ov_transition_state:
        ov_ts_first_hessian()
    set_options({'geom_maxiter': ov_last, 'keep_intcos': ov_last < ov_limit})
    try:
        ov_e, ov_history = optimize(ov_method, return_history=True, **ov_options)
    except OptimizationConvergenceError as ov_error:
        # psi4 stops at its step limit with the next geometry in the error's
        # wavefunction; only the process's own limit goes on.
        if ov_last == ov_limit or ov_error.iteration != ov_last:
            raise
        ov_ran['scfs'] += ov_last - ov_first + 1
        ov_ran['steps'] = [ov_first, ov_last]
        ov_work['geometry'] = ov_error.wfn.molecule().geometry().np.ravel().tolist()
        ov_work['next step'] = ov_last + 1
        ov_carry_save()
        return False
    ov_steps = len(ov_history['energy'])
    ov_ran['scfs'] += ov_steps
    ov_ran['steps'] = [ov_first, ov_first + ov_steps - 1]
    ov_work['geometry'] = ov_molecule.geometry().np.ravel().tolist()
    ov_work['optimised'] = True
    set_options({'geom_maxiter': ov_limit, 'keep_intcos': False})
    return True


def ov_vibrations(ov_wfn, ov_findif_rec, ov_g0):
    # psi4's hessian() and frequency() after its displaced gradients: the
    # Hessian assembled by psi4's own finite differences, then its analysis.
    ov_hessian = ov_findif.compute_hessian_from_gradients(ov_findif_rec, -1)
    ov_wfn.set_hessian(core.Matrix.from_array(ov_hessian))
    ov_wfn.set_gradient(ov_g0)
    ov_trans, ov_rot = ov_driver._energy_is_invariant(ov_wfn.gradient())
    return vibanal_wfn(ov_wfn, project_trans=ov_trans, project_rot=ov_rot)


def ov_displaced_gradients(ov_store):
    # psi4's Hessian by differences of gradients as its hessian() runs them,
    # each SCF in a process with room for it, kept in ov_store: the gradient
    # at the geometry, then the displaced gradients. Returns (psi4's record of
    # the displacements, the gradient at the geometry), or None when the rest
    # goes on in a new process.
    if 'g0' not in ov_store:
        if ov_room() < 1:
            return None
        ov_g = gradient(ov_method, molecule=ov_molecule)
        ov_ran['scfs'] += 1
        ov_store['g0'] = ov_g.np.ravel().tolist()
        ov_store['energy0'] = core.variable('CURRENT ENERGY')
        ov_trans, ov_rot = ov_driver._energy_is_invariant(ov_g)
        core.print_out(
            '\n  Based on options and gradient (rms={:.2E}), recommend {}projecting translations and {}projecting rotations.\n'
            .format(ov_g.rms(), '' if ov_trans else 'not ', '' if ov_rot else 'not '))
    ov_g0 = core.Matrix.from_array(np.array(ov_store['g0']).reshape(-1, 3))
    ov_trans, ov_rot = ov_driver._energy_is_invariant(ov_g0)
    # The projection follows this gradient, for the displacements and the
    # Hessian assembled from them alike (a transition state's first Hessian
    # and the frequencies at the end are at different geometries).
    core.set_local_option('FINDIF', 'FD_PROJECT', ov_rot)
    ov_rec = ov_findif.hessian_from_gradient_geometries(ov_molecule, -1)
    core.set_parent_symmetry(ov_molecule.schoenflies_symbol())
    ov_count = len(ov_rec['displacements']) + 1
    ov_done = ov_store.setdefault('gradients', {})
    for ov_n, (ov_label, ov_d) in enumerate(ov_rec['displacements'].items(), start=2):
        if ov_label not in ov_done:
            if ov_room() < 1:
                return None
            ov_driver._process_displacement(gradient, ov_method, ov_molecule, ov_d, ov_n, ov_count,
                                            write_orbitals=False)
            ov_ran['scfs'] += 1
            ov_ran['gradients'] += 1
            ov_done[ov_label] = {'energy': ov_d['energy'], 'gradient': ov_d['gradient']}
        ov_d.update(ov_done[ov_label])
    return ov_rec, ov_g0


def ov_frequencies_by_gradients():
    # psi4's frequencies by differences of gradients as its hessian() runs
    # them: the gradient at the geometry, the displaced gradients, the
    # dipole steps of the IR intensities, then the reference's own. Returns
    # (energy, wavefunction), or None when the rest goes on in a new process.
    ov_found = ov_displaced_gradients(ov_work)
    if ov_found is None:
        return None
    ov_rec, ov_g0 = ov_found
    ov_count = len(ov_rec['displacements']) + 1
    if ov_dipole_steps and not ov_work.get('dipoles done'):
        # The modes the dipole steps follow, from a wavefunction without an
        # SCF (its thermochemistry at the energy of the gradient above).
        ov_empty = core.Wavefunction.build(ov_molecule, core.get_global_option('BASIS'))
        core.set_variable('CURRENT ENERGY', ov_work['energy0'])
        ov_vib = ov_vibrations(ov_empty, ov_rec, ov_g0)
        for ov_i in ov_vibration_indices(ov_vib):
            for ov_sign in (1, -1):
                if ov_dipole_key(ov_i, ov_sign) not in ov_work.setdefault('dipoles', {}):
                    if ov_room() < 1:
                        return None
                    ov_dipole_step(ov_molecule, ov_vib, ov_i, ov_sign)
        ov_work['dipoles done'] = True
    if ov_room() < 1:
        return None
    # The reference last: its wavefunction is the job's.
    ov_wfn = ov_driver._process_displacement(gradient, ov_method, ov_molecule, ov_rec['reference'], 1, ov_count)
    ov_ran['scfs'] += 1
    core.set_variable('CURRENT ENERGY', ov_rec['reference']['energy'])
    ov_wfn.set_variable('CURRENT ENERGY', ov_rec['reference']['energy'])
    core.set_parent_symmetry('')
    ov_wfn.frequency_analysis = ov_vibrations(ov_wfn, ov_rec, ov_g0)
    return core.variable('CURRENT ENERGY'), ov_wfn


def ov_vibration_indices(ov_vib):
    return [ov_i for ov_i, ov_kind in enumerate(ov_vib['TRV'].data) if ov_kind == 'V']


def ov_dipole_key(ov_i, ov_sign):
    return '%d %+d' % (ov_i, ov_sign)


def ov_dipole_step(ov_mol, ov_vib, ov_i, ov_sign):
    # The dipole (atomic units) at a step along a mode (mass-weighted; the
    # SCF or Kohn-Sham density being variational), for the IR intensities
    # psi4 leaves out.
    ov_step = ov_mol.clone()
    ov_step.fix_orientation(True)
    ov_step.fix_com(True)
    ov_move = ov_vib['w'].data[:, ov_i].reshape(-1, 3)
    ov_step.set_geometry(core.Matrix.from_array(ov_mol.geometry().np + ov_sign * ov_dipole_step_size * ov_move))
    ov_step.update_geometry()
    ov_e, ov_w = energy(ov_method, molecule=ov_step, return_wfn=True)
    oeprop(ov_w, 'DIPOLE', title='OV STEP')
    ov_ran['scfs'] += 1
    ov_ran['dipoles'] += 1
    ov_work.setdefault('dipoles', {})[ov_dipole_key(ov_i, ov_sign)] = [
        ov_w.variable('OV STEP DIPOLE ' + ov_a) / constants.dipmom_au2debye for ov_a in 'XYZ']


ov_dipole_step_size = 0.01  # bohr u^1/2 along the mass-weighted mode


def ov_hessian_by_gradients():
    # psi4's choice of a Hessian's derivatives, or the engine's (ov_hessian_dertype).
    return ov_driver._find_derivative_type('hessian', ov_method, ov_hessian_dertype) == 1


def ov_job():
    # The job's energy and wavefunction, or None when it goes on in a new process.
    if 'geometry' in ov_work:
        ov_molecule.set_geometry(core.Matrix.from_array(np.array(ov_work['geometry']).reshape(-1, 3)))
        ov_molecule.update_geometry()
    if ov_transition_state and ov_hessian_by_gradients() and not ov_ts_hessian_gradients():
        return None
    if ov_optimise_geometry and not ov_work.get('optimised'):
        if ov_room() < 1:
            return None
        ov_carry_restore()
        if not ov_optimise():
            return None
    if ov_frequencies and ov_hessian_by_gradients():
        return ov_frequencies_by_gradients()
    # psi4's own frequencies (an analytic Hessian) take two SCFs: a process
    # that has run none takes them whatever its count.
    if ov_ran['scfs'] > 0 and ov_room() < (2 if ov_frequencies else 1):
        return None
    ov_ran['scfs'] += 2 if ov_frequencies else 1
    if ov_frequencies:
        # psi4's own choice is no dertype at all: psi4 reads dertype=None
        # as 0, differences of energies.
        return frequency(ov_method, return_wfn=True)
    return energy(ov_method, return_wfn=True)

)";

// The fixed epilogue: the checkpoint, the results file, the properties.
const char* const kEpilogue = R"(def ov_intensities_by_dipole_steps(ov_vib, ov_modes):
    # IR intensities (km/mol) where psi4 has no dipole derivatives: the
    # dipole's derivative along each mode by central differences of the
    # dipole steps; psi4's own formula after.
    ov_c = constants
    ov_kmmol = (ov_c.get('Avogadro constant') * 3.141592653589793 * 1.e-3 * ov_c.get('electron mass in u') *
                ov_c.get('fine-structure constant')**2 * ov_c.get('atomic unit of length') / 3)
    ov_result = []
    for ov_i in ov_modes:
        for ov_sign in (1, -1):
            if ov_dipole_key(ov_i, ov_sign) not in ov_work.get('dipoles', {}):
                ov_dipole_step(ov_molecule, ov_vib, ov_i, ov_sign)
        ov_plus, ov_minus = (ov_work['dipoles'][ov_dipole_key(ov_i, ov_sign)] for ov_sign in (1, -1))
        ov_d = [(ov_p - ov_m) / (2 * ov_dipole_step_size) for ov_p, ov_m in zip(ov_plus, ov_minus)]
        ov_result.append(sum(ov_x * ov_x for ov_x in ov_d) * ov_kmmol)
    return ov_result


def ov_epilogue(ov_energy, ov_wfn):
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
        # The thermochemistry first: dipole steps left to run start new
        # energies, which clear psi4's variables.
        for ov_name in ('ZPVE', 'THERMAL ENERGY CORRECTION', 'ENTHALPY CORRECTION', 'GIBBS FREE ENERGY CORRECTION'):
            ov_out.write('THERMO %s %.12f\n' % (ov_name.replace(' ', '_'), variable(ov_name)))
        if 'IR_intensity' in ov_vib:
            ov_intensities = ['%.6f' % ov_vib['IR_intensity'].data[ov_i] for ov_i in ov_modes]
        elif ov_dipole_steps:
            ov_intensities = ['%.6f' % ov_x for ov_x in ov_intensities_by_dipole_steps(ov_vib, ov_modes)]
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


ov_result = ov_job()
if ov_result is not None:
    ov_epilogue(*ov_result)
ov_end_process(ov_result is None)
)";

// How psi4 gets the Hessian of a frequency job or a transition-state
// search: its own choice, except for SCF jobs whose Hessian comes from
// differences of analytic gradients (references other than RHF, where psi4
// would choose analytic second derivatives it has only for RHF, and RHF
// where those do not fit the memory setting: Psi4JobPartsFor).
bool hessianByGradients(const EngineLevel& level, const Psi4JobParts& parts) {
    // Both conditions count. The job's parts may ask for differences of gradients, but a level
    // whose method is not "scf" still leaves the choice to psi4. True becomes ov_hessian_dertype =
    // 1 in the input, and the driver then runs the displaced gradients itself, split over
    // processes.
    return level.psi4Method == "scf" && parts.hessianByGradients;
}

// "1 SCF", "2 SCFs".
std::string counted(long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// Turns free text into a Python string literal. Digits and blanks stay as they are and every other
// byte becomes \x and two hex digits, so a quote, backslash or line break in a job title cannot
// end the literal or start a new statement. "C6" becomes "\x436": Python reads exactly two digits
// after \x, so the 6 that follows remains a character of its own.
std::string PythonStringLiteral(const std::string& text) {
    std::string out = "\"";
    // The bytes are taken as unsigned because isdigit is undefined for negative values, and
    // because c >> 4 must give an index from 0 to 15.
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
    // The letter is upper-cased first, so "d" and "D" both give 2.
    const char* at = std::strchr(kLetters, std::toupper(static_cast<unsigned char>(letter[0])));
    // strchr also matches the terminating zero of the string, so the test of *at keeps a zero
    // character from passing as momentum 10.
    return at && *at ? int(at - kLetters) : -1;
}

// A pure shell has 2l+1 functions and a Cartesian one (l+1)(l+2)/2. For D that is 5 against 6 and
// for F 7 against 10, while S and P have 1 and 3 either way.
long shellFunctions(int l, bool spherical) { return spherical ? 2 * l + 1 : (l + 1) * (l + 2) / 2; }

std::string upperText(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// Counts the basis functions of a molecule in two passes: the .gbs text gives a total for each
// element, and the atoms then add up their element's total. For 6-31G, carbon has one S shell and
// two SP shells, so 1 + 4 + 4 = 9. The result is 0, with the element's symbol in missing, when an
// atom's element has no entry; missing must point to a string and is left alone on success.
long Psi4BasisFunctionCount(const std::string& gbsText, const std::vector<EngineAtom>& atoms, std::string* missing) {
    std::map<std::string, long> perElement;  // by upper-case symbol
    std::istringstream in(gbsText);
    std::string line, element;
    // These two and element hold the state of the reading. An empty element with entryNext false
    // is the head of the file, before the first "****"; entryNext means that the next line names
    // an element; a filled element means that shell lines follow.
    bool spherical = true, entryNext = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        // Blank lines and comment lines starting with an exclamation mark change no state, so they
        // may stand between the separator and the element's line.
        if (!(words >> first) || first[0] == '!') continue;
        // The separator closes one entry and announces the next. Clearing element here matters
        // only until the next line that is read, which names the new one.
        if (first == "****") {
            entryNext = true;
            element.clear();
        } else if (entryNext) {
            element = upperText(first);
            // The total starts again at zero, so if an element has two entries the later one
            // counts and their shells are not added together.
            perElement[element] = 0;
            entryNext = false;
        } else if (element.empty()) {
            // This branch is reached only before the first separator, since after one the next
            // line always fills element. The choice in the head therefore holds for the whole
            // file, and a file that names neither word is read as spherical.
            if (first == "cartesian") spherical = false;
            if (first == "spherical") spherical = true;
        } else {
            long primitives = 0;
            // A shell line is a letter and its number of primitives. A line whose second word does
            // not start with a number from 0 to 1000 is passed over without adding functions or
            // skipping any lines.
            if (!(words >> primitives) || primitives < 0 || primitives > 1000) continue;  // a primitive's numbers
            const std::string kind = upperText(first);
            // SP stands for an S and a P shell sharing exponents, hence 1 + 3 = 4 functions. A
            // shell type that is not recognised adds 0, but its primitive lines are still skipped
            // below, so the shells after it are read in the right place.
            const long functions = kind == "SP" ? 1 + shellFunctions(1, spherical)
                                   : shellMomentum(kind) >= 0 ? shellFunctions(shellMomentum(kind), spherical)
                                                               : 0;
            // Only the shell itself is counted. Its number of primitives affects how many lines
            // are skipped, not the number of functions: an S shell of six primitives is still one
            // function.
            perElement[element] += functions;
            // The shell's primitives follow, one exponent and coefficient line each.
            for (long k = 0; k < primitives; ++k)
                if (!std::getline(in, line)) break;
        }
    }
    long count = 0;
    for (const EngineAtom& a : atoms) {
        // The map's keys are upper case, so the symbol made from the atomic number has to be
        // upper-cased as well; "Cl" would otherwise never find "CL".
        const auto found = perElement.find(upperText(ForeignElementSymbol(a.z)));
        if (found == perElement.end()) {
            *missing = ForeignElementSymbol(a.z);
            // The search stops at the first atom without a basis. A partial sum would look like a
            // valid but too small count and lead to a memory estimate that is too low.
            return 0;
        }
        // The sum runs over atoms, not elements: water in 6-31G gives 9 + 2 + 2 = 13.
        count += found->second;
    }
    return count;
}

// Writes the sentence on memory for the job's output, setting the estimate beside peakMB, the most
// psi4 was seen to hold. It computes the estimate again from the limits and the parts, so the
// caller must pass the ones the input was made with or the text will describe another run.
std::string Psi4MemoryLine(const Psi4Limits& limits, const Psi4JobParts& parts, long peakMB) {
    const long setting = Psi4MemorySettingMB(limits.memoryMB);
    const Psi4Memory m = Psi4MemoryMB(limits.basisFunctions, setting, limits.threads, parts);
    // An unknown basis size reports integrals in core, because integralOptions writes that
    // algorithm for it.
    const char* algorithm = limits.basisFunctions <= 0 ? "integrals in core"
                            : m.inCore                 ? "integrals in core"
                            : m.fittedGuess            ? "integrals direct after a fitted guess"
                                                       : "integrals direct";
    // The text stays empty for a job whose parts call for neither kind of Hessian.
    const char* hessian = parts.analyticHessian      ? ", analytic Hessian"
                          : parts.hessianByGradients ? ", Hessian from differences of gradients"
                                                     : "";
    std::string grid = parts.densityFunctional && limits.basisFunctions > 0
                           ? ", grid cache up to " + std::to_string(m.gridCacheMB) + " MB"
                           : "";
    // The bound on SCFs is mentioned only when it is smaller than what the whole job needs, that
    // is, when the job really has to be split over several processes.
    if (limits.basisFunctions > 0 && m.scfsPerProcess < m.jobScfs)
        grid += ", at most " + counted(m.scfsPerProcess, "SCF", "SCFs") + " a process";
    return " Memory: " + std::string(algorithm) + ", " + std::to_string(limits.threads) + " thread" +
           (limits.threads == 1 ? "" : "s") + hessian + grid + ", about " + std::to_string(m.totalMB) +
           " MB estimated in a setting of " + std::to_string(setting) + " MB; psi4 held at most " +
           std::to_string(peakMB) + " MB.\n\n";
}

// Reduces the atoms to a count for each atomic number, which is the form the shared estimate
// takes. MakePsi4Input takes its job parts from here, so its algorithm, its SCFs per process and
// its choice of Hessian all rest on the same answer.
Psi4JobParts Psi4JobPartsFor(const EngineJob& job, long basisFunctions, long settingMB) {
    constexpr int kSlots = 119;  // atomic numbers 0..118, as the job's atoms are read
    // The index is the atomic number itself. Water gives counts[1] = 2 and counts[8] = 1; slot 0
    // stays empty because atoms with a number outside 1 to 118 are not counted.
    int32_t counts[kSlots] = {};
    for (const EngineAtom& a : job.atoms)
        if (a.z > 0 && a.z < kSlots) ++counts[a.z];
    return Psi4JobPartsOf(job.keywords.c_str(), job.multiplicity, job.charge, counts, kSlots, basisFunctions,
                          settingMB);
}

// Builds the whole Python input. The order is fixed by how the script runs: memory, threads and
// molecule first, then the options, then the ov_ variables, and last the driver and epilogue that
// read them. Each process of a job can run the same text, because what is already done is kept in
// ov_work.json and not in the input. Returns "" with error filled when a keyword's value is
// refused.
std::string MakePsi4Input(const EngineJob& job, const EngineLevel& level, const Psi4Limits& limits,
                          std::string* error) {
    const long megabytes = Psi4MemorySettingMB(limits.memoryMB);
    const Psi4JobParts parts = Psi4JobPartsFor(job, limits.basisFunctions, megabytes);
    // The SCFs a process runs: those its estimate counts (the whole job
    // when the basis is not known).
    const long scfs = limits.basisFunctions > 0
                          ? Psi4MemoryMB(limits.basisFunctions, megabytes, limits.threads, parts).scfsPerProcess
                          : 1000000;
    // The options are made before any other text, so a refused value ends the call without a
    // half-written input.
    std::string options = optionsDict(job, level, integralOptions(limits, parts), "", error);
    if (options.empty()) return "";
    std::string in = "# psi4 input written by ov_engine for one job step.\n";
    in += "ov_title = " + PythonStringLiteral(job.title) + "\n";
    in += "set_memory(" + std::to_string(megabytes * 1048576L) + ")\n";
    in += "set_num_threads(" + std::to_string(limits.threads > 0 ? limits.threads : 1) + ")\n";
    in += "molecule ov_molecule {\n" + std::to_string(job.charge) + " " + std::to_string(job.multiplicity) + "\n";
    // In an atom's record z is the atomic number and z3 the third coordinate; mixing them up would
    // still give a readable but wrong molecule. The lines written after the atoms turn off
    // symmetry and keep psi4 from shifting or rotating the molecule, so that dipoles and
    // displacements come back in the job's own frame.
    for (const EngineAtom& a : job.atoms)
        in += std::to_string(a.z) + " " + number(a.x, "%.10f") + " " + number(a.y, "%.10f") + " " +
              number(a.z3, "%.10f") + "\n";
    in += "symmetry c1\nno_reorient\nno_com\nunits angstrom\n}\n";
    in += options;
    in += "core.print_out('\\n  Job title: ' + ov_title + '\\n')\n";
    in += "ov_method = '" + level.psi4Method + "'\n";
    in += std::string("ov_optimise_geometry = ") + (level.task != EngineTask::kEnergy ? "True" : "False") + "\n";
    // A transition-state search starts from a Hessian, taken as a frequency
    // job's.
    const bool byGradients = hessianByGradients(level, parts);
    in += std::string("ov_transition_state = ") + (level.task == EngineTask::kTransitionState ? "True" : "False") + "\n";
    in += std::string("ov_frequencies = ") + (level.frequencies ? "True" : "False") + "\n";
    // The Hessian's derivatives: psi4's own choice, else differences of
    // gradients (hessianByGradients); where those are the choice, the input runs
    // them itself in processes of ov_scfs.
    in += std::string("ov_hessian_dertype = ") + (byGradients ? "1" : "None") + "\n";
    // A variational density (SCF, Kohn-Sham) gives the dipole whose steps
    // make the IR intensities psi4 leaves out; a correlated one does not.
    in += std::string("ov_dipole_steps = ") + (level.correlated ? "False" : "True") + "\n";
    in += std::string("ov_uvvis = ") + (HasKeyword(job.words, "UVVIS") ? "True" : "False") + "\n";
    in += "ov_uvvis_states = " + std::to_string(kPsi4UvVisStates) + "\n";
    in += "ov_scfs = " + std::to_string(scfs) + "\n";
    // The driver has to come first: the epilogue's functions use its helpers, and the epilogue's
    // last lines call ov_job. ov_end_process is the final call, so ov_process.txt is written only
    // when nothing before it has raised an error.
    return in + kDriver + kEpilogue;
}

// Reads the line-by-line results file that the epilogue writes: a key word, then its values.
// Returns "" on success or a sentence naming what is wrong. On failure r may already hold part of
// the results, so the caller must test the returned text before using them.
std::string ReadPsi4Results(const std::string& text, size_t atoms, Psi4Results* r) {
    *r = Psi4Results();
    std::istringstream in(text);
    std::string line;
    bool ended = false, intensitiesAbsent = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        // A blank line leaves key empty and matches nothing; lines with an unknown key are passed
        // over in the same way.
        words >> key;
        if (key == "END") {
            ended = true;
        } else if (key == "ENERGY") {
            // A number that cannot be read leaves hasEnergy false, which the check at the end
            // reports as a missing energy.
            r->hasEnergy = bool(words >> r->energy);
        } else if (key == "SCF") {
            r->hasScfEnergy = bool(words >> r->scfEnergy);
        } else if (key == "DIPOLE") {
            // An unreadable dipole is simply marked as absent and the other results stay usable.
            // The epilogue too treats the dipole and the charges as optional and goes on when psi4
            // cannot give them.
            r->hasDipole = bool(words >> r->dipole[0] >> r->dipole[1] >> r->dipole[2]);
        } else if (key == "MULLIKEN") {
            double q;
            while (r->mulliken.size() < atoms && words >> q) r->mulliken.push_back(q);
            // Too few charges are an error because they are matched to atoms by position. A file
            // with no MULLIKEN line at all is accepted and leaves the list empty.
            if (r->mulliken.size() != atoms) return "Its Mulliken charges do not match the atoms.";
        } else if (key == "MODE") {
            // A mode's line holds its frequency, its intensity or a dash, and then three
            // displacements for each atom. The epilogue writes an imaginary frequency as a
            // negative number, so a negative w is expected and kept.
            double w, d;
            std::string intensity;
            if (!(words >> w >> intensity)) return "A vibration cannot be read.";
            // The modes are stored end to end in one list, so the size before this line marks
            // where the new mode begins. With three atoms each mode takes 9 numbers, and mode k
            // starts at 9k.
            size_t before = r->modes.size();
            while (r->modes.size() - before < 3 * atoms && words >> d) r->modes.push_back(d);
            if (r->modes.size() - before != 3 * atoms) return "A vibration's displacements do not match the atoms.";
            // The frequency is stored only after its displacements proved complete, which keeps
            // mode k of the one list in step with entry k of the other.
            r->frequencies.push_back(w);
            double value = 0;
            // The epilogue writes a dash when neither psi4 nor the dipole steps gave an intensity.
            // One dash is enough to drop all intensities at the end, since a shorter list would no
            // longer line up with the frequencies.
            if (intensity == "-") intensitiesAbsent = true;
            else if (ReadKeywordNumber(intensity, false, &value) && value >= 0) r->intensities.push_back(value);
            else return "An IR intensity cannot be read.";
        } else if (key == "UVVIS") {
            // Both numbers must be finite, the excitation energy above zero and the strength not
            // negative. Writing the test as !(excitation > 0) also catches a value that is not a
            // number. One bad state refuses the whole file.
            double excitation = 0, strength = 0;
            if (!(words >> excitation >> strength) || !std::isfinite(excitation) || !(excitation > 0) ||
                !std::isfinite(strength) || strength < 0)
                return "An excited state cannot be read.";
            r->excitations.push_back(excitation);
            r->strengths.push_back(strength);
        } else if (key == "THERMO") {
            std::string name;
            double v;
            // The epilogue replaces the blanks in psi4's names by underscores so that each name is
            // read here as one word, such as THERMAL_ENERGY_CORRECTION. A line that cannot be read
            // is left out without an error.
            if (words >> name >> v) r->thermo.emplace_back(name, v);
        }
    }
    // END is the last line the epilogue writes, so its absence shows that psi4 stopped while
    // writing. This is tested before the energy because a file cut short may lack the energy for
    // that very reason.
    if (!ended) return "It is cut short.";
    if (!r->hasEnergy) return "It holds no energy.";
    if (intensitiesAbsent) r->intensities.clear();  // all or none
    return "";
}

// Reads ov_process.txt, the driver's account of one process: how many SCFs it ran, which
// optimisation steps, gradients and dipole steps these were, and whether the job goes on. The
// STEPS line is absent when the process took no optimisation step, and the defaults of Psi4Process
// then remain.
std::string ReadPsi4Process(const std::string& text, Psi4Process* p) {
    *p = Psi4Process();
    std::istringstream in(text);
    std::string line;
    bool ended = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        // Stays true for unknown keys and blank lines, so only a known key with unreadable numbers
        // is an error.
        bool read = true;
        // The closing word of this chain does two things: either MORE or DONE proves the file
        // complete, and MORE alone says that another process must follow.
        if (key == "SCFS") read = bool(words >> p->scfs);
        else if (key == "STEPS") read = bool(words >> p->firstStep >> p->lastStep);
        else if (key == "GRADIENTS") read = bool(words >> p->gradients);
        else if (key == "DIPOLES") read = bool(words >> p->dipoles);
        else if (key == "MORE" || key == "DONE") ended = true, p->more = key == "MORE";
        if (!read) return "Its line \"" + line + "\" cannot be read.";
    }
    // Without the closing word it would be unknown whether the job is finished, so the file is
    // refused even when its counts were read.
    return ended ? "" : "It is cut short.";
}

// Sums up for the job's output how the work was divided. Three processes with steps 1 to 3, 4 to 6
// and 7 give "geometry steps 1-3, 4-6 and 7". scfsPerProcess is only quoted in the text and is not
// checked against the processes.
std::string Psi4ProcessesLine(const std::vector<Psi4Process>& processes, long scfsPerProcess) {
    // A job that ran in one process was not divided, so nothing is said about it.
    if (processes.size() < 2) return "";
    std::vector<std::string> steps;
    long gradients = 0, dipoles = 0, gradientProcesses = 0, dipoleProcesses = 0;
    for (const Psi4Process& p : processes) {
        // A process without optimisation steps adds no entry. One that took a single step is
        // written as "7" and not as "7-7".
        if (p.lastStep > 0)
            steps.push_back(std::to_string(p.firstStep) +
                            (p.lastStep > p.firstStep ? "-" + std::to_string(p.lastStep) : std::string()));
        gradients += p.gradients;
        dipoles += p.dipoles;
        // The comparison adds 1 or 0, so this counts the processes that ran at least one displaced
        // gradient. A process that ran both kinds of work is counted in both totals.
        gradientProcesses += p.gradients > 0;
        dipoleProcesses += p.dipoles > 0;
    }
    std::vector<std::string> parts;
    if (!steps.empty()) {
        std::string list;
        // Nothing stands before the first entry, " and " before the last and a comma before those
        // between. With two entries the second is also the last, so they are joined by " and "
        // alone.
        for (size_t k = 0; k < steps.size(); ++k)
            list += (k == 0 ? "" : k + 1 == steps.size() ? " and " : ", ") + steps[k];
        // The singular is used only for one entry without a hyphen, that is, one process with one
        // step. A single entry such as "1-3" still needs the plural.
        parts.push_back((steps.size() == 1 && steps[0].find('-') == std::string::npos ? "geometry step " : "geometry steps ") + list);
    }
    if (gradients > 0)
        parts.push_back(counted(gradients, "displaced gradient", "displaced gradients") + " in " + counted(gradientProcesses, "process", "processes"));
    if (dipoles > 0) parts.push_back(counted(dipoles, "dipole step", "dipole steps") + " in " + counted(dipoleProcesses, "process", "processes"));
    std::string text = " Processes: psi4 ran the job in " + std::to_string(processes.size()) + " processes of at most " +
                       counted(scfsPerProcess, "SCF", "SCFs") + " each (psi4 keeps memory with every SCF until its process ends)";
    // The first part follows a colon and later ones a semicolon. With no parts the sentence ends
    // after the bracket and the colon is never written.
    for (size_t k = 0; k < parts.size(); ++k) text += (k == 0 ? ": " : "; ") + parts[k];
    return text + ".\n\n";
}

// Warns when frequencies were computed at a geometry that is not a stationary point, judged by the
// gradient psi4 reports just before its Hessian. Returns "" when no such line is found, or when
// the gradient is small enough and the rotations were projected out.
std::string Psi4NotStationaryNote(const std::string& output) {
    // psi4 computes the gradient at the geometry before its Hessian.
    // The last line with a number: psi4 echoes each process's input, whose
    // driver holds the same words.
    const char* const kMark = "Based on options and gradient (rms=";
    std::string line;
    double rms = 0;
    // The search goes backwards, so when frequencies follow a transition-state search it finds the
    // line of the final geometry before that of the first Hessian. The test for position 0 is
    // needed because at - 1 would wrap round to the largest position and start the search again
    // from the end without stopping.
    for (size_t at = output.rfind(kMark); at != std::string::npos && line.empty();
         at = at == 0 ? std::string::npos : output.rfind(kMark, at - 1)) {
        // The candidate ends at its line break, or at the end of the output if that comes first,
        // so the test for rotations below cannot match text from a later line.
        const size_t end = output.find('\n', at);
        const std::string candidate = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // In the echoed driver the mark is followed by the format field {:.2E}, where sscanf finds
        // no number, so the search moves on. The loop ends at the first line that passes, which
        // means rms belongs to the line that was kept.
        if (std::sscanf(candidate.c_str() + std::strlen(kMark), "%lf", &rms) == 1 && std::isfinite(rms)) line = candidate;
    }
    if (line.empty()) return "";
    // psi4 writes "not projecting rotations" when it leaves them in and "projecting rotations"
    // otherwise, so the word "not" has to be part of the search.
    const bool rotationsLeft = line.find("not projecting rotations") != std::string::npos;
    // Either sign is enough for the note: a gradient above the limit, or rotations left in even
    // though the gradient is small. A gradient exactly at the limit still counts as stationary.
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

// Finds the reason psi4 gave for stopping: the exception at the end of the last Python traceback,
// shortened to its class name and message. A line such as "psi4.driver.SomeError: Bad basis" gives
// "SomeError: Bad basis". Returns "" when the text holds no traceback.
std::string Psi4ErrorReason(const std::string& output) {
    // The last traceback is taken because Python prints several when one exception is raised while
    // another is being handled, and the final one is what ended the run.
    const size_t traceback = output.rfind("Traceback (most recent call last):");
    if (traceback == std::string::npos) return "";
    std::istringstream in(output.substr(traceback));
    std::string line;
    std::getline(in, line);  // the traceback's own line
    while (std::getline(in, line)) {
        // The frames are indented; the exception's line is not:
        // "module.path.ExceptionName: message".
        if (line.empty() || std::isspace(static_cast<unsigned char>(line[0]))) continue;
        // The split is at the first colon, so further colons stay in the message. With no colon
        // the whole line is the name and the message is empty.
        const size_t colon = line.find(':');
        std::string name = line.substr(0, colon), message = colon == std::string::npos ? "" : line.substr(colon + 1);
        const size_t dot = name.rfind('.');
        // The module path is cut off up to its last dot, which also lets the RuntimeError tests
        // below compare against the bare class name.
        if (dot != std::string::npos) name.erase(0, dot + 1);
        // Removes white space and colons from the end, but only blanks and tabs from the start. A
        // message that ends in a colon because details follow on later lines therefore does not
        // leave the colon hanging.
        auto trim = [](std::string* text) {
            while (!text->empty() && (text->back() == ':' || std::isspace(static_cast<unsigned char>(text->back()))))
                text->pop_back();
            text->erase(0, text->find_first_not_of(" \t"));
        };
        // This has to come before the loop, which asks whether the message is empty:
        // "RuntimeError: " leaves a single blank that must first be removed.
        trim(&message);
        // psi4's own errors (RuntimeError) give their message on the lines
        // after the name: "Fatal Error: ...", up to where it names its file.
        while (name == "RuntimeError" && message.empty() && std::getline(in, line)) {
            // Reaching the place where psi4 names its source file, or another traceback, means
            // that no message was given, and the loop stops before taking that line as the reason.
            if (line.find("Error occurred in file") != std::string::npos || line.find("most recent") != std::string::npos)
                break;
            // 13 is the length of "Fatal Error: " with its blank, so "Fatal Error: Out of memory"
            // leaves "Out of memory".
            if (line.compare(0, 13, "Fatal Error: ") == 0) line.erase(0, 13);
            trim(&line);
            // A blank line leaves the message empty and the loop reads on; the first line with
            // text ends it, so only one line of psi4's message is kept.
            message = line;
        }
        if (message.empty() && name == "RuntimeError") message = "psi4 named no reason (see the job's output)";
        std::string reason = message.empty() ? name : name + ": " + message;
        // Control characters such as tabs and carriage returns become blanks, so the reason stays
        // on one line wherever it is shown.
        for (char& c : reason)
            if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        // The return code's reason holds 255 characters, "psi4 ended with
        // status 1: " and this; psi4's whole output stays in the job's output.
        constexpr size_t kMaxReason = 225;
        // Keeps 222 characters and adds three dots, which is exactly 225. With the 26 characters
        // of "psi4 ended with status 1: " that makes 251, within the 255 the reason can hold.
        if (reason.size() > kMaxReason) reason = reason.substr(0, kMaxReason - 3) + "...";
        return reason;
    }
    // Reached when the traceback was cut off before its exception line; the caller treats this as
    // if there were no traceback.
    return "";
}

// Joins how the process ended with why. "psi4 ended with status 1." and "SomeError: Bad basis"
// become "psi4 ended with status 1: SomeError: Bad basis".
std::string Psi4FailureMessage(const std::string& ending, const std::string& output, const std::string& console) {
    std::string reason = Psi4ErrorReason(output);
    // The console text is consulted only when psi4's output gives no reason, so a traceback in the
    // output takes precedence.
    if (reason.empty()) reason = Psi4ErrorReason(console);
    // An empty ending must be returned here, since size() - 1 in the next line would wrap round.
    // An ending without a known reason is passed on unchanged, with its full stop.
    if (reason.empty() || ending.empty()) return ending;
    // The last character of ending is dropped whatever it is, so the caller has to pass a sentence
    // that ends in a full stop.
    return ending.substr(0, ending.size() - 1) + ": " + reason;
}
