// Residue perception of a 1,000-residue peptide (15,940 atoms with its
// hydrogens) by the 23 amino-acid templates, against RDKit's
// GetSubstructMatches of the same 23 templates on the same molecule (its
// median time is recorded in the fixture by
// tools/residues/make_findpeptides_bench.py).
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "CLMacGUI/builder/PeptideTemplates.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

// Times FindPeptides on a peptide read from a text fixture. read fills a Peptide once, and build
// turns it into a fresh molecule for each iteration, outside the timed part. The templates are
// loaded before the loop and released after it, and the fixture's RDKit time is reported beside
// the result as a counter.
struct Peptide {
    double rdkitNs = 0;
    int residues = 0;
    std::vector<int> elements;
    std::vector<int> bonds;  // a, b, order
};

bool read(Peptide* p) {
    std::ifstream in(std::string(OV_BENCH_DATA_DIR) + "/peptide_1000.txt");
    std::string word;
    int atoms = 0, bonds = 0;
    in >> word >> p->rdkitNs >> word >> p->residues >> word >> atoms;
    if (!in || atoms <= 0) return false;
    p->elements.resize(static_cast<size_t>(atoms));
    for (int& z : p->elements) in >> z;
    in >> word >> bonds;
    p->bonds.resize(static_cast<size_t>(bonds) * 3);
    for (int& v : p->bonds) in >> v;
    // A file that ends early or holds a malformed number leaves the stream failed, so a partly
    // read peptide is refused.
    return static_cast<bool>(in);
}

// All atoms sit at the origin, so elements, geometry codes and bonds are the only information
// perception gets.
void build(const Peptide& p, _Molecule* m) {
    for (int z : p.elements)
        insertAtom(m, nullptr, z, z == 1 ? kGeometryTerminal : kGeometryTetrahedral, 0, 0, 0, 0);
    _Center** c = m->main->centres;
    // Bond ends are 0-based indices in the order of the atoms, so all atoms must be inserted
    // before the first bond.
    for (size_t i = 0; i + 2 < p.bonds.size(); i += 3) insertLink(m, c[p.bonds[i]], c[p.bonds[i + 1]], p.bonds[i + 2]);
}

void BM_FindPeptides(benchmark::State& state) {
    Peptide p;
    if (!read(&p)) {
        state.SkipWithError("no peptide fixture");
        return;
    }
    MolEntityPools* pools = initMolEntityPools();
    _Molecule* library = nullptr;
    addMolecule(&library, pools);
    initMolecule(library, 1);
    LoadPeptides(library);
    int perceived = 0;
    for (auto _ : state) {
        state.PauseTiming();
        _Molecule* m = nullptr;
        addMolecule(&m, pools);
        initMolecule(m, 1);
        build(p, m);
        state.ResumeTiming();
        perceived = FindPeptides(m);
        state.PauseTiming();
        freeMolecule(m, pools);
        state.ResumeTiming();
    }
    state.counters["residues"] = perceived;
    state.counters["rdkit_ns"] = p.rdkitNs;
    FreePeptideTemplates();
    freeMolecule(library, pools);
    // The pools go last, because freeing a molecule needs them.
    freeMolEntityPools(pools);
}
BENCHMARK(BM_FindPeptides)->Unit(benchmark::kMillisecond);

}  // namespace
