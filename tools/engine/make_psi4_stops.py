#!/usr/bin/python3
"""psi4's own reasons for stopping a job, recorded through the engine step
for its reader of them (Psi4ErrorReason, Psi4FailureMessage).

    /usr/bin/python3 tools/engine/make_psi4_stops.py

Each case is a job the engine step runs (build/bundle/SharedSupport/
ov_engine -d on the job's folder, as the run-list program starts it) whose
psi4 stops with an error; psi4's output is kept as
outside/engine/tests/data/psi4_stops/<case>.out. psi4 may end such a run
with an exit status or with a signal of its own: [Cu+2] at UHF/6-31G* ended
"killed by signal 6" through the engine ("corrupted size vs. prev_size in
fastbins" on its console after the traceback) and with status 1 when run
directly on the same input. The expectations (expected.txt, one
"case|ending|reason" line each) are read here, independently of the C++
reader: how the engine saw psi4 end, from the first line of its reason as
the engine step wrote it, and the exception line that closes psi4's last
traceback, its module path cut to the name and a closing colon left
out. Needs the build and psi4.
"""
import os
import re
import shutil
import subprocess
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
ENGINE = os.path.join(ROOT, 'build', 'bundle', 'SharedSupport', 'ov_engine')
OUT = os.path.join(ROOT, 'outside', 'engine', 'tests', 'data', 'psi4_stops')

# name, keywords, charge, multiplicity, atoms
CASES = [
    ('cu2_uhf_not_converged', 'SOPT UHF 6-31G*', 2, 2, [(29, 0.0, 0.0, 0.0)]),
    ('basis_lacks_iodine', 'SOPT HF 6-31G*', 0, 1, [(1, 0.0, 0.0, 0.0), (53, 0.0, 0.0, 1.61)]),
]

ENDING = re.compile(r'^ (psi4 (?:was killed by signal \d+|ended with status \d+|ran out of memory))', re.M)


def last_exception(output):
    at = output.rfind('Traceback (most recent call last):')
    for line in output[at:].splitlines()[1:]:
        if line and not line[0].isspace():
            name, _, message = line.partition(':')
            message = message.strip().rstrip(':').rstrip()  # a message that announces a list ends before it
            return name.split('.')[-1] + (': ' + message if message else '')
    return ''


def run(case, work):
    name, keywords, charge, multiplicity, atoms = case
    folder = os.path.join(work, name)
    home = os.path.join(folder, 'home')
    os.makedirs(home)
    with open(os.path.join(folder, 'input'), 'w') as f:
        f.write('%s\n%s\n%d %d\n' % (keywords, name, charge, multiplicity))
        f.write(''.join('%d %.6f %.6f %.6f\n' % a for a in atoms) + 'ENDCART\n')
    environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home)
    environment.pop('QC', None)
    environment.pop('ORVA_QCHEMRC', None)
    subprocess.run([ENGINE, '-d', folder + '/'], cwd=folder, env=environment, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    with open(os.path.join(folder, 'output'), errors='replace') as f:
        engine = f.read()
    with open(os.path.join(folder, 'psi4.out'), errors='replace') as f:
        psi4 = f.read()
    ending = ENDING.search(engine)
    reason = last_exception(psi4)
    if not ending or not reason:
        raise SystemExit('%s: psi4 did not stop with a reason:\n%s' % (name, engine[:2000]))
    shutil.copy(os.path.join(folder, 'psi4.out'), os.path.join(OUT, name + '.out'))
    return '%s|%s.|%s' % (name, ending.group(1), reason)


def main():
    if not os.access(ENGINE, os.X_OK):
        raise SystemExit('build ov_engine first: ' + ENGINE)
    os.makedirs(OUT, exist_ok=True)
    work = tempfile.mkdtemp(prefix='ov-psi4-stops-')
    lines = [run(case, work) for case in CASES]
    with open(os.path.join(OUT, 'expected.txt'), 'w') as f:
        f.write('# case|how the engine step saw psi4 end|psi4\'s own reason (tools/engine/make_psi4_stops.py)\n')
        f.write('\n'.join(lines) + '\n')
    print('\n'.join(lines))
    shutil.rmtree(work)


if __name__ == '__main__':
    main()
