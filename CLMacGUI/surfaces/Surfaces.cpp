// Freeing of surface records.
#include "CLMacGUI/surfaces/Surfaces.h"

#include <cstdlib>

#include "CLMacGUI/model/Molecule.h"

void freeSurfaceData(sur* surface, int) {
    if (!surface) return;
    std::free(surface->vertices);
    std::free(surface->indices);
    std::free(surface->properties);
    std::free(surface->colors);
    std::free(surface->secondVertices);
    surface->secondVertices = nullptr;
    surface->stripCounts[0] = surface->stripCounts[1] = 0;
    surface->vertexCounts[0] = surface->vertexCounts[1] = 0;
    surface->vertices = nullptr;
    surface->indices = nullptr;
    surface->properties = nullptr;
    surface->colors = nullptr;
}

void deleteSlice(SliceRec* slice) {
    if (!slice) return;
    std::free(slice->points);
    std::free(slice->transform);
    std::free(slice->normals);
    std::free(slice->values);
    std::free(slice->colors);
    std::free(slice->meshVertices);
    std::free(slice->meshNormals);
    std::free(slice->meshStrips);
    std::free(slice);
}

void freeVolumeData(MCVolume* volume) {
    if (!volume) return;
    std::free(volume->values);
    volume->values = nullptr;
    volume->grid[0] = volume->grid[1] = volume->grid[2] = 0;
}

void freeIsoEntity(_Molecule* molecule, _IsoEntity** entity) {
    if (!entity || !*entity) return;
    _IsoEntity* doomed = *entity;
    if (molecule) {
        for (_IsoEntity** link = &molecule->isoEntities; *link; link = &(*link)->next)
            if (*link == doomed) {
                *link = doomed->next;
                break;
            }
    }
    std::free(doomed->keywords);
    std::free(doomed->label);
    std::free(doomed->hosts);
    std::free(doomed);
    *entity = nullptr;
}
