// Mesh, volume and slice records of a molecule and the text functions of
// surface info strings ("surface=HOMO value=0.032 resolution=med completed").
#include "CLMacGUI/surfaces/Surfaces.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/ModelHooks.h"

namespace {

constexpr short kAlertSound = 6;

char* copyText(const char* text) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text);
    char* out = static_cast<char*>(std::malloc(n + 1));
    if (out) std::memcpy(out, text, n + 1);
    return out;
}

// Copies at most outSize - 1 bytes of [from, from + n) into out.
void copyBounded(char* out, size_t outSize, const char* from, size_t n) {
    if (!out || outSize == 0) return;
    if (n > outSize - 1) n = outSize - 1;
    std::memcpy(out, from, n);
    out[n] = '\0';
}

// Case-insensitive search for key in text.
const char* findNoCase(const char* text, const char* key) {
    if (!text || !key) return nullptr;
    const size_t n = std::strlen(key);
    for (const char* p = text; *p; ++p)
        if (strncasecmp(p, key, n) == 0) return p;
    return n == 0 ? text : nullptr;
}

int wordReader(const char* text, char* out, size_t outSize, const char* key) {
    if (out && outSize) out[0] = '\0';
    const char* at = findNoCase(text, key);
    if (!at) return -1;
    const char* value = at + std::strlen(key);
    const char* end = std::strchr(value, ' ');
    copyBounded(out, outSize, value, end ? static_cast<size_t>(end - value) : std::strlen(value));
    return static_cast<int>(value - text);
}

void alertNoMemory(const char* message) {
    OVModelAlert(kAlertNoteAlert, message, nullptr, nullptr, nullptr, nullptr, kAlertSound);
}

// Rewrites the value of key inside out (outSize bytes) with rewrite(value,
// new value, new value size). Returns the value's offset or -1.
template <typename Rewrite>
int rewriteValue(char* out, size_t outSize, const char* key, Rewrite rewrite) {
    char value[kInfoStringMax + 1];
    const int at = wordReader(out, value, sizeof value, key);
    if (at < 0) return -1;
    char replaced[kInfoStringMax + 3];
    rewrite(value, replaced, sizeof replaced);
    char rest[kInfoStringMax + 1];
    const size_t oldLength = std::strlen(value);
    copyBounded(rest, sizeof rest, out + at + oldLength, std::strlen(out + at + oldLength));
    char joined[2 * kInfoStringMax + 4];
    copyBounded(joined, sizeof joined, out, static_cast<size_t>(at));
    std::strncat(joined, replaced, sizeof joined - std::strlen(joined) - 1);
    std::strncat(joined, rest, sizeof joined - std::strlen(joined) - 1);
    copyBounded(out, outSize, joined, std::strlen(joined));
    return at;
}

const char* const kBracketKeys[] = {"volume=", "surface=", "property="};

}  // namespace

// ============================================== surface records (sur)

sur* insertSurface(_Molecule* molecule, char* info) {
    if (!molecule || !molecule->surfaces || !info) return nullptr;
    const int status = StripSurfaceStatus(info);
    sur* surface = static_cast<sur*>(std::calloc(1, sizeof(sur)));
    char* text = surface ? copyText(info) : nullptr;
    if (!text) {
        std::free(surface);
        alertNoMemory("Error allocating memory for surface structure");
        return nullptr;
    }
    surface->info = text;
    surface->status = status;
    surface->molecule = molecule;
    surface->propMin = -100;
    surface->propMax = 100;
    sur** link = &molecule->surfaces->surfaces;
    while (*link) link = &(*link)->next;
    *link = surface;
    return surface;
}

void freeSurfaceData(sur* surface, int reset) {
    if (!surface) return;
    for (int part = 0; part < 2; ++part) {
        std::free(surface->stripSizes[part]);
        surface->stripSizes[part] = nullptr;
        surface->stripCounts[part] = 0;
        surface->vertexCounts[part] = 0;
    }
    std::free(surface->vertices);
    std::free(surface->negVertices);
    std::free(surface->properties);
    std::free(surface->colors);
    surface->vertices = surface->negVertices = surface->properties = nullptr;
    surface->colors = nullptr;
    surface->reach = 0;
    if (reset) {
        surface->propMin = -100;
        surface->propMax = 100;
    }
    // Both links may name one volume: each holds its own use.
    releaseVolumeUse(surface->geomVolume);
    releaseVolumeUse(surface->propVolume);
    surface->geomVolume = surface->propVolume = nullptr;
}

void deleteSurface(sur* surface) {
    if (!surface) return;
    freeSurfaceData(surface, 1);
    std::free(surface->info);
    std::free(surface->requestName);
    std::free(surface);
}

int CountSurfaces(const sur* surface) {
    int n = 0;
    for (; surface; surface = surface->next) ++n;
    return n;
}

// ================================================= volume records (_vl)

_vl* insertVolume(_Molecule* molecule, char* info) {
    if (!molecule || !molecule->surfaces || !info) return nullptr;
    const int status = StripSurfaceStatus(info);
    _vl* volume = static_cast<_vl*>(std::calloc(1, sizeof(_vl)));
    char* text = volume ? copyText(info) : nullptr;
    char* orbital = text ? static_cast<char*>(std::malloc(std::strlen(info) + 3)) : nullptr;
    if (!orbital) {
        std::free(text);
        std::free(volume);
        alertNoMemory("Error allocating memory for Volume structure");
        return nullptr;
    }
    parseVolType(info, orbital);
    volume->info = text;
    volume->orbitalName = orbital;
    volume->status = status;
    volume->molecule = molecule;
    _vl** link = &molecule->surfaces->volumes;
    while (*link) link = &(*link)->next;
    *link = volume;
    return volume;
}

void freeVolumeData(_vl* volume) {
    if (!volume) return;
    std::free(volume->values);
    volume->values = nullptr;
    volume->useCount = 0;
    for (int i = 0; i < 3; ++i) {
        volume->div[i] = 0;
        volume->first[i] = volume->last[i] = 0;
    }
    volume->step = 0;
    volume->minValue = volume->maxValue = 0;
    volume->reach = 0;
}

void releaseVolumeUse(_vl* volume) {
    if (!volume) return;
    if (volume->useCount > 1)
        --volume->useCount;
    else if (volume->useCount == 1)
        freeVolumeData(volume);
}

void deleteVolume(_vl* volume) {
    if (!volume) return;
    freeVolumeData(volume);
    std::free(volume->info);
    std::free(volume->requestName);
    std::free(volume->orbitalName);
    std::free(volume);
}

void parseVolType(const char* info, char* out) {
    if (!out) return;
    out[0] = '\0';
    if (!info) return;
    const char* equals = std::strchr(info, '=');
    const char* word = equals ? equals + 1 : info;
    const char* blank = std::strchr(word, ' ');
    const size_t n = blank ? static_cast<size_t>(blank - word) : std::strlen(word);
    std::memcpy(out, word, n);
    out[n] = '\0';
    char* sign = std::strchr(out, '+');
    if (!sign) sign = std::strchr(out, '-');
    if (!sign) return;
    if (strncasecmp(out, "homo", 4) != 0 && strncasecmp(out, "lumo", 4) != 0) return;
    const size_t at = static_cast<size_t>(sign - out);
    std::memmove(out + at + 1, out + at, n - at + 1);
    out[at] = '[';
    out[n + 1] = ']';
    out[n + 2] = '\0';
}

// ===================================================== info strings

int StripSurfaceStatus(char* text) {
    if (!text) return 0;
    static const struct {
        const char* word;
        int code;
    } kWords[] = {{"pending", 2}, {"Pending", 2}, {"completed", 3}, {"Completed", 3}, {"failed", 1}, {"Failed", 1}};
    for (const auto& w : kWords) {
        char* at = std::strstr(text, w.word);
        if (!at) continue;
        while (at > text && at[-1] == ' ') --at;
        *at = '\0';
        return w.code;
    }
    return 0;
}

const char* SurfaceStatusWord(int status) {
    static const char* const kWords[] = {"unknown", "failed", "pending", "completed"};
    return status >= 0 && status <= 3 ? kWords[status] : kWords[0];
}

const char* isInfoStatus(const char* text, const char* word) {
    if (!text || !word) return nullptr;
    const size_t n = std::strlen(text), w = std::strlen(word);
    if (w > n || strcasecmp(text + n - w, word) != 0) return nullptr;
    return text + n - w;
}

int isInfoBondDensityValue(const char* text) { return findNoCase(text, "value=0.08") ? 1 : 0; }

int isOrbital(const char* text) { return findNoCase(text, "lumo") || findNoCase(text, "homo") ? 1 : 0; }

char* InfoParseString(const char* text, char* out, size_t outSize, const char* key) {
    if (!out || outSize == 0) return nullptr;
    out[0] = '\0';
    if (!text || !key) return nullptr;
    const char* at = std::strstr(text, key);
    if (!at) return nullptr;
    const char* value = at + std::strlen(key);
    copyBounded(out, outSize, value, std::strcspn(value, " \t"));
    return out[0] ? out : nullptr;
}

int parseVol(const char* text, char* out, size_t outSize) { return wordReader(text, out, outSize, "volume="); }
int parseSurf(const char* text, char* out, size_t outSize) { return wordReader(text, out, outSize, "surface="); }
int parseProp(const char* text, char* out, size_t outSize) { return wordReader(text, out, outSize, "property="); }
int parseValue(const char* text, char* out, size_t outSize) { return wordReader(text, out, outSize, "value="); }
int parseChar(const char* text, char* out, size_t outSize, char key) {
    const char k[2] = {key, '\0'};
    return wordReader(text, out, outSize, k);
}

void makeTextAbsolute(char* text, int flag) {
    if (!text) return;
    if (flag) {
        const size_t n = std::strlen(text);
        std::memmove(text + 1, text, n);
        text[0] = '|';
        text[n + 1] = '|';
        text[n + 2] = '\0';
        return;
    }
    char* to = text;
    for (const char* from = text; *from; ++from)
        if (*from != '|') *to++ = *from;
    *to = '\0';
}

int addInfoBrackets(char* out, size_t outSize, const char* text) {
    if (!out || outSize == 0) return -1;
    copyBounded(out, outSize, text ? text : "", text ? std::strlen(text) : 0);
    int at = -1;
    for (const char* key : kBracketKeys)
        at = rewriteValue(out, outSize, key, [](const char* value, char* to, size_t toSize) {
            const size_t n = std::strlen(value);
            static const char* const kOffsets[] = {"lumo-", "lumo+", "homo-", "homo+"};
            bool orbital = false;
            for (const char* o : kOffsets) orbital = orbital || strncasecmp(value, o, 5) == 0;
            if (!orbital || n + 3 > toSize) {
                copyBounded(to, toSize, value, n);
                return;
            }
            std::memcpy(to, value, 4);
            to[4] = '{';
            std::memcpy(to + 5, value + 4, n - 4);
            to[n + 1] = '}';
            to[n + 2] = '\0';
        });
    return at;
}

int removeInfoBrackets(char* out, size_t outSize, const char* text) {
    if (!out || outSize == 0) return -1;
    copyBounded(out, outSize, text ? text : "", text ? std::strlen(text) : 0);
    int at = -1;
    for (const char* key : kBracketKeys)
        at = rewriteValue(out, outSize, key, [](const char* value, char* to, size_t toSize) {
            size_t n = 0;
            for (; *value && n + 1 < toSize; ++value)
                if (*value != '{' && *value != '}') to[n++] = *value;
            to[n] = '\0';
        });
    return at;
}

void freeMoleculeSurfaceData(_Molecule* molecule) {
    // Entities first: freeing one clears the owner links of its records.
    while (_IsoEntity* entity = molecule->isoEntities) {
        molecule->isoEntities = entity->next;
        freeIsoEntity(molecule, &entity);
    }
    MCsurface* surfaces = molecule->surfaces;
    if (surfaces) {
        while (sur* surface = surfaces->surfaces) {
            surfaces->surfaces = surface->next;
            deleteSurface(surface);
        }
        while (SliceRec* slice = surfaces->slices) {
            surfaces->slices = slice->next;
            deleteSlice(slice);
        }
        while (_vl* volume = surfaces->volumes) {
            surfaces->volumes = volume->next;
            deleteVolume(volume);
        }
    }
}
