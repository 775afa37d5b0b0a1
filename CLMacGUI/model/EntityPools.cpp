// The entity pools of a GL view, molecule records and view transforms
// (see EntityPools.h).
#include "CLMacGUI/model/EntityPools.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "CLMacGUI/model/VectorMath.h"

namespace {

// Allocates and frees the set of pools behind a GL view, takes molecule records from it, and sets
// up or copies view transforms. A molecule record comes from its block pool and is also listed in
// the molecules array, which grows in steps of kMoleculeStep.
constexpr int32_t kMoleculeStep = 50;

}  // namespace

// calloc gives null tables and zero counts, the empty state that addMolecule starts from. On
// failure the result is null, which freeMolEntityPools accepts.
MolEntityPools* initMolEntityPools() {
    return static_cast<MolEntityPools*>(std::calloc(1, sizeof(MolEntityPools)));
}

void freeMolEntityPools(MolEntityPools* pools) {
    if (!pools) return;
    killPools(&pools->listPool.table, &pools->listPool.capacity);
    killPools(&pools->viewPool.table, &pools->viewPool.capacity);
    killPools(&pools->recordPool.table, &pools->recordPool.capacity);
    killPools(&pools->moleculePool.table, &pools->moleculePool.capacity);
    // These arrays hold only pointers to records, so just the arrays are freed here; one that
    // never grew is null, which free ignores.
    std::free(pools->lists);
    std::free(pools->views);
    std::free(pools->focusStack);
    std::free(pools->records);
    std::free(pools->molecules);
    std::free(pools);
}

int addMolecule(_Molecule** molecule, MolEntityPools* pools) {
    *molecule = nullptr;
    _Molecule* record =
        static_cast<_Molecule*>(takeRecord(&pools->moleculePool, kMoleculesPerBlock, sizeof(_Molecule)));
    if (!record) return -108;
    if (pointerArrayAppend(&pools->molecules, &pools->moleculeCount,
                           &pools->moleculeCapacity, kMoleculeStep, record)) {
        // Hand the record back rather than lose it.
        returnRecord(&pools->moleculePool, record, sizeof(_Molecule));
        return -108;
    }
    *molecule = record;
    return 0;
}

void initGLXView(GLXViewRec* record) {
    record->radius = 0;
    record->scale = 1;
    record->translation[0] = record->translation[1] = record->translation[2] = 0;
    float aboutX[16], aboutZ[16];
    const float quarter = static_cast<float>(-M_PI / 2);
    V_RotateAxis4(aboutX, quarter, 'x');
    V_RotateAxis4(aboutZ, quarter, 'z');
    V_MultMat4(aboutX, aboutZ, record->rotation);
    record->references = 1;
    record->fitMark = 0;
}

// poolLink, references and fitMark stay the destination's own; copying the count would credit it
// with the source's sharers.
void copyGLXView(const GLXViewRec* source, GLXViewRec* destination) {
    destination->radius = source->radius;
    destination->scale = source->scale;
    std::memcpy(destination->translation, source->translation, sizeof destination->translation);
    std::memcpy(destination->rotation, source->rotation, sizeof destination->rotation);
}
