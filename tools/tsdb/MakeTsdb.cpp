// make_tsdb: writes the reaction database from reactions.txt (made by
// reactions.py from the psi4 transition states). Each record is what a user
// would draw: the reactant graph with its arrows after applyTransition, at
// the transition-state coordinates, under the key of getTransitionCode.
//
//   make_tsdb <reactions.txt> <ts.db>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "CLMacGUI/builder/tslib/CMol.h"
#include "CLMacGUI/builder/tslib/TsDatabase.h"

// Reads the input as blocks: a REACTION header with a name and two counts, that many atom lines,
// that many bond lines, then one ARROWS line. A malformed block ends the run with 1 before the
// rename, so an existing database at the output path stays as it was.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_tsdb <reactions.txt> <ts.db>\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "make_tsdb: cannot read %s\n", argv[1]);
        return 1;
    }
    // A fresh file, written through a temporary name and renamed.
    const std::string temporary = std::string(argv[2]) + ".tmp";
    // insertDB is given a path rather than an open stream, so the file is emptied and closed here
    // first; records left by a stopped run are dropped.
    if (FILE* f = std::fopen(temporary.c_str(), "wb")) std::fclose(f);
    else return 1;
    std::string line;
    int written = 0;
    while (std::getline(in, line)) {
        std::istringstream head(line);
        std::string tag, name;
        int atoms = 0, bonds = 0;
        // Lines outside a block, such as blank ones, are passed over.
        if (!(head >> tag >> name >> atoms >> bonds) || tag != "REACTION") continue;
        CMol* mol = C_createMolecule(atoms, 0, 0, 0);
        std::map<std::string, int> index;
        for (int i = 0; i < atoms && std::getline(in, line); ++i) {
            std::istringstream a(line);
            std::string label;
            int z = 0;
            double x = 0, y = 0, zz = 0;
            a >> label >> z >> x >> y >> zz;
            C_setAtom(mol, i, z, 0, label.c_str(), x, y, zz);
            index[label] = i;
        }
        for (int i = 0; i < bonds && std::getline(in, line); ++i) {
            std::istringstream b(line);
            std::string p, q;
            int order = 0;
            b >> p >> q >> order;
            // Checked before index[p] is used, because operator[] would add an unknown label with
            // value 0 and bond to the first atom.
            if (!index.count(p) || !index.count(q)) {
                std::fprintf(stderr, "make_tsdb: %s: unknown atom in bond %s\n", name.c_str(), line.c_str());
                return 1;
            }
            C_setBond(mol, i, index[p], index[q], order);
        }
        // "ARROWS " is 7 characters long, so genTransition gets only the text after it.
        if (!std::getline(in, line) || line.compare(0, 7, "ARROWS ") != 0 || !genTransition(mol, line.c_str() + 7)) {
            std::fprintf(stderr, "make_tsdb: %s: bad arrows\n", name.c_str());
            return 1;
        }
        // The key is taken after this call, so it describes the molecule in the state that is
        // stored.
        applyTransition(mol);
        int* key = getTransitionCode(mol);
        // The header is split at blanks, so a name carries underscores instead: "a_b" is stored as
        // "a b".
        for (char& c : name)
            if (c == '_') c = ' ';
        if (!key || insertDB(temporary.c_str(), name.c_str(), key, mol) != 1) {
            std::fprintf(stderr, "make_tsdb: %s: not written\n", name.c_str());
            return 1;
        }
        std::printf("%s:", name.c_str());
        // A zero ends the key.
        for (int i = 0; key[i]; ++i) std::printf(" %d", key[i]);
        std::printf("\n");
        std::free(key);
        C_freeMolecule(mol);
        ++written;
    }
    if (std::rename(temporary.c_str(), argv[2]) != 0) return 1;
    std::printf("%d records\n", written);
    return 0;
}
