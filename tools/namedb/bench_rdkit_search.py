#!/usr/bin/python3
"""RDKit's side of the name-database benchmark (formats_bench's
BM_LoadNameDatabase and BM_SearchNameDatabase): a SubstructLibrary of the
source structures, loaded from their SMILES, and the three fragment searches
of make_search_hits.py, on one thread.

    taskset -c 6 /usr/bin/python3 tools/namedb/bench_rdkit_search.py

Each structure keeps its explicit hydrogens (the queries count them). Load:
SMILES read without sanitising, property cache, pattern fingerprint, added
to a library with cached pickled molecules. Times are the best of five, in
milliseconds of processor time.
"""
import glob
import os
import time

from rdkit import Chem
from rdkit.Chem import rdSubstructLibrary

from make_search_hits import QUERIES, SOURCE, read


def best_of(runs, work):
    best = None
    for _ in range(runs):
        start = time.process_time()
        result = work()
        spent = (time.process_time() - start) * 1000
        best = spent if best is None or spent < best else best
    return best, result


def load(texts):
    library = rdSubstructLibrary.SubstructLibrary(rdSubstructLibrary.CachedMolHolder(),
                                                  rdSubstructLibrary.PatternHolder())
    for text in texts:
        mol = Chem.MolFromSmiles(text, sanitize=False)
        mol.UpdatePropertyCache(strict=False)
        library.AddMol(mol)
    return library


def main():
    texts = [Chem.MolToSmiles(read(path)[1]) for path in sorted(glob.glob(os.path.join(SOURCE, '*', '*.cml')))]
    spent, library = best_of(5, lambda: load(texts))
    print('load of %d structures: %.2f ms' % (len(texts), spent))
    for name, smarts in QUERIES:
        pattern = Chem.MolFromSmarts(smarts)
        spent, hits = best_of(5, lambda: library.GetMatches(pattern, numThreads=1, maxResults=100000))
        print('search %-9s %.2f ms, %d hits' % (name, spent, len(hits)))


if __name__ == '__main__':
    main()
