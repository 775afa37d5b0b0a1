#!/usr/bin/python3
"""The four fragment searches of the name database beside RDKit's
SubstructLibrary, in one run: formats_bench's BM_SearchNameDatabase (the
application's search thread over the bundle's database) and a
SubstructLibrary of the same source structures with the same queries
(fragment_queries.py), each on one processor.

    cmake --build --preset bench --target formats_bench
    /usr/bin/python3 tools/namedb/bench_fragment_search.py [path/to/formats_bench]

RDKit's library: the database's own structures (one per cluster of the
bundle's index, read by ovindex.py), from their SMILES with explicit
hydrogens, sanitised, as cached molecules with pattern fingerprints (built
before timing, as the application's first search builds its structures). Times are the best
of five in milliseconds of processor time (RDKit) and the benchmark's
median of wall time (the application; its search runs on its own thread).
"""
import json
import os
import subprocess
import sys
import time

from rdkit import Chem, RDLogger
from rdkit.Chem import rdSubstructLibrary

import ovindex
from fragment_queries import QUERIES, patterns

RDLogger.DisableLog('rdApp.*')
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
BENCH = os.path.join(ROOT, 'build-bench', 'CLMacGUI', 'formats', 'formats_bench')
INDEX = os.path.join(ROOT, 'resources', 'data', 'Names.ovdatabase', 'Names.ovindex')


def best_of(runs, work):
    best, result = None, None
    for _ in range(runs):
        start = time.process_time()
        result = work()
        spent = (time.process_time() - start) * 1000
        best = spent if best is None or spent < best else best
    return best, result


def rdkit_times():
    library = rdSubstructLibrary.SubstructLibrary(rdSubstructLibrary.CachedMolHolder(),
                                                  rdSubstructLibrary.PatternHolder())
    for _, smiles in ovindex.structures(INDEX):
        mol = Chem.MolFromSmiles(smiles)
        if mol is not None:
            library.AddMol(Chem.AddHs(mol))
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
            out[row['label']] = (row['real_time'], int(row['hits']))
    return out


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else BENCH
    os.sched_setaffinity(0, {0})
    ours = application_times(bench)
    theirs = rdkit_times()
    print('%-9s %12s %6s %12s %6s %7s' % ('fragment', 'ours ms', 'hits', 'RDKit ms', 'hits', 'ratio'))
    for name, _, _, _ in QUERIES:
        (a, ah), (b, bh) = ours[name], theirs[name]
        print('%-9s %12.2f %6d %12.2f %6d %7.2f' % (name, a, ah, b, bh, a / b))


if __name__ == '__main__':
    main()
