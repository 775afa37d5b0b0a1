// Writes the name database's structures, one per cluster, as its fragment
// search matches them (built from the cluster's SMILES), to an SD file:
// tools/namedb/bench_fragment_search.py gives RDKit's library these same
// structures.
//
//     cmake --build --preset bench --target namedb_structures
//     build-bench/CLMacGUI/formats/namedb_structures resources/data/Names.ovdatabase out.sdf
#include <cstdio>
#include <string>

#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/formats/MDLsd.h"
#include "CLMacGUI/formats/NameDatabase.h"
#include "CLMacGUI/model/Molecule.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <.ovdatabase folder> <output .sdf>\n", argv[0]);
        return 2;
    }
    CNameDatabase database;
    if (database.GetFromFile(argv[1], "Names.ovindex") != 0 || database.clusters.empty()) {
        std::fprintf(stderr, "%s: no database\n", argv[1]);
        return 1;
    }
    CStream out;
    if (!out.fopen(argv[2], "w")) {
        std::perror(argv[2]);
        return 1;
    }
    CMDLsd writer;
    size_t position = 0, written = 0;
    for (const auto& [key, cluster] : database.clusters) {
        int status = 0;
        const SearchEntry* entry = database.SearchEntryAt(position++, cluster, &status);
        if (!entry || !entry->structure) {
            std::fprintf(stderr, "%s: not built (%d)\n", key.c_str(), status);
            continue;
        }
        writer.WriteMolfile(&out, entry->structure, key);
        out.WriteString("$$$$\n");
        ++written;
    }
    out.fclose();
    std::fprintf(stderr, "%zu of %zu structures written\n", written, database.clusters.size());
    return written == database.clusters.size() ? 0 : 1;
}
