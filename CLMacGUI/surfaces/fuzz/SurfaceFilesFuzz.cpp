// libFuzzer target of the surface, volume and detached graphics file
// readers: any bytes must read, or fail with a status, without a crash, a
// leak or undefined behaviour. surfaces_tests replays the committed corpus
// (tests/data/surface_fuzz) through the same function.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "platform/carbon/dialogs/Alerts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MolEntityPools* pools = initMolEntityPools();
    _Molecule* molecule = nullptr;
    if (!pools || addMolecule(&molecule, pools) || initMolecule(molecule, 1)) return 0;
    char folder[] = "/tmp/ov_surface_fuzzXXXXXX";
    if (mkdtemp(folder)) {
        const std::string document = std::string(folder) + "/doc";
        const std::string detached = document + " graphics";
        if (FILE* f = std::fopen(detached.c_str(), "wb")) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
        const char* hosts[] = {"surface=density property=potential"};
        _IsoEntity* e = AddIsoEntity(molecule, "TYPE=density~PROP=potential~", hosts, 1);
        sur* s = e ? static_cast<sur*>(e->hosts[0]->data) : nullptr;
        if (FILE* f = std::fopen(detached.c_str(), "rb")) {
            if (s) {
                loadSurfaceData(s, molecule, f, 1);
                s->dataOffset = 0;
                s->dataSize = static_cast<int32_t>(size);
                loadSurfaceData(s, molecule, f, 0);
            }
            char info[] = "volume=density";
            if (_vl* v = insertVolume(molecule, info)) loadVolumeData(v, f);
            std::fclose(f);
        }
        ReadPlusDetachedGraphicsPath(molecule, document.c_str());
        unlink(detached.c_str());
        rmdir(folder);
    }
    freeMolecule(molecule, pools);
    OVClearAlerts();
    return 0;
}
