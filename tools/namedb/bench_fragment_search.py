#!/usr/bin/python3
"""The four fragment searches of the name database beside RDKit's
SubstructLibrary, in one run: formats_bench's BM_SearchNameDatabase (the
application's search thread over the bundle's database) and a
SubstructLibrary of the same source structures with the same queries
(fragment_queries.py), each on one processor.

    cmake --build --preset bench --target formats_bench namedb_structures
    /usr/bin/python3 tools/namedb/bench_fragment_search.py [build-bench folder]

RDKit's library: the database's own 544 structures, exactly as the search
matches them (one per cluster of the bundle's index, built from its SMILES
by the application and written to an SD file by namedb_structures, with
their hydrogens), sanitised, as cached molecules with pattern fingerprints
(built before timing, as the application's first search builds its
structures). Times are the best
of five in milliseconds of processor time (RDKit) and the benchmark's
medians of wall time and of the process's processor time (the
application; a search whose candidates are few and already built runs on
the calling thread, others on their own thread).
"""
import json
import os
import subprocess
import sys
import tempfile
import time

from rdkit import Chem, RDLogger
from rdkit.Chem import rdSubstructLibrary

from fragment_queries import QUERIES, patterns

RDLogger.DisableLog('rdApp.*')
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
DATABASE = os.path.join(ROOT, 'resources', 'data', 'Names.ovdatabase')


def best_of(runs, work):
    best, result = None, None
    for _ in range(runs):
        start = time.process_time()
        result = work()
        spent = (time.process_time() - start) * 1000
        best = spent if best is None or spent < best else best
    return best, result


def database_structures(folder):
    """The database's structures as the application's search builds them."""
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, 'structures.sdf')
        subprocess.run([os.path.join(folder, 'CLMacGUI', 'formats', 'namedb_structures'), DATABASE, path],
                       check=True, capture_output=True)
        mols = [m for m in Chem.SDMolSupplier(path, removeHs=False)]
    missing = sum(1 for m in mols if m is None)
    if missing:
        print(missing, 'structures RDKit could not read', file=sys.stderr)
    return [m for m in mols if m is not None]


def rdkit_times(mols):
    library = rdSubstructLibrary.SubstructLibrary(rdSubstructLibrary.CachedMolHolder(),
                                                  rdSubstructLibrary.PatternHolder())
    for mol in mols:
        library.AddMol(mol)
    out = {}
    for name, pattern in patterns():
        spent, hits = best_of(5, lambda: library.GetMatches(pattern, numThreads=1, maxResults=100000))
        out[name] = (spent, len(hits))
    return out


def application_times(bench):
    text = subprocess.run(['taskset', '-c', '1,2', bench, '--benchmark_filter=BM_SearchNameDatabase',
                           '--benchmark_repetitions=5', '--benchmark_report_aggregates_only=true',
                           '--benchmark_format=json'], check=True, capture_output=True, text=True).stdout
    out = {}
    for row in json.loads(text)['benchmarks']:
        if row.get('aggregate_name') == 'median':
            out[row['label']] = (row['real_time'], row['cpu_time'], int(row['hits']))
    return out


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build-bench')
    mols = database_structures(folder)
    os.sched_setaffinity(0, {0})
    ours = application_times(os.path.join(folder, 'CLMacGUI', 'formats', 'formats_bench'))
    theirs = rdkit_times(mols)
    print('%d structures in both libraries; ms: ours wall and processor (both threads), RDKit processor' % len(mols))
    print('%-9s %9s %9s %6s %9s %6s %7s %7s' % ('fragment', 'wall', 'cpu', 'hits', 'RDKit', 'hits', 'cpu/R', 'wall/R'))
    for name, _, _, _ in QUERIES:
        (wall, cpu, ah), (b, bh) = ours[name], theirs[name]
        print('%-9s %9.2f %9.2f %6d %9.2f %6d %7.2f %7.2f' % (name, wall, cpu, ah, b, bh, cpu / b, wall / b))


if __name__ == '__main__':
    main()
