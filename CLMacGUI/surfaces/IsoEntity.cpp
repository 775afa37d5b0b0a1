// Iso-entities: the displayed surfaces and slices of a molecule, each
// described by a keyword string ("TYPE=HOMO~ISOVAL=0.032~DMODE=3~...") and
// pointing at the mesh, volume and slice records that hold its data.
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

// The keys of a keyword string in canonical order, with the default of a
// missing or empty value and whether the key decides sameness.
struct IsoKey {
    // The '=' is part of the key, so a lookup matches the whole key and the value starts right
    // after it.
    const char* key;
    const char* fallback;
    bool decides;
};
// SetIEKeywordValue rewrites a string by walking this table, so the order here is the order saved,
// and a key that is not listed is dropped at the next rewrite.
const IsoKey kIsoKeys[] = {
    {"TYPE=", "", true},  {"PROP=", "", true},   {"ISOVAL=", "", true},   {"DMODE=", "", false},
    {"DISP=", "", false}, {"REZ=", "med", true}, {"PDISP=", "", false},   {"PVAL=", "", false},
    {"PREFISO=", "", false}, {"SWAP=", "", false}, {"LABEL=", "", false},
};

using Value = char[kIsoValueMax + 1];

// Null means the key is absent, while a key with nothing after it gives an empty string. Callers
// rely on that difference.
const char* value(const char* keywords, Value out, const char* key) {
    return GetIEKeywordValue(keywords, out, sizeof(Value), key);
}

// Integer value of key, or fallback when the key is absent.
int intValue(const char* keywords, const char* key, int fallback) {
    // The fallback covers an absent key only: "PDISP=~" is present, and atoi of its empty value
    // gives 0.
    Value v;
    return value(keywords, v, key) ? std::atoi(v) : fallback;
}

char* copyText(const char* text) {
    const size_t n = std::strlen(text);
    char* out = static_cast<char*>(std::malloc(n + 1));
    if (out) std::memcpy(out, text, n + 1);
    return out;
}

bool beginsNoCase(const char* text, const char* prefix) {
    return text && strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// Status of the record a host points at.
int recordStatus(const IsoHost* host) {
    // Without a record the host's own status counts. A missing host gives 0, which the callers'
    // test for 2 or less takes as not completed.
    if (!host || !host->data) return host ? host->status : 0;
    switch (host->kind) {
    case kIsoHostSurface: return static_cast<const sur*>(host->data)->status;
    case kIsoHostVolume: return static_cast<const _vl*>(host->data)->status;
    case kIsoHostSlice: return static_cast<const SliceRec*>(host->data)->status;
    default: return host->status;
    }
}

// The host of one info string: an existing record whose info string begins
// with it, else a new record. Null for an empty string or no memory.
IsoHost* makeHost(_Molecule* molecule, _IsoEntity* entity, const char* info) {
    if (!info || !info[0]) return nullptr;
    IsoHost* host = static_cast<IsoHost*>(std::calloc(1, sizeof(IsoHost)));
    if (!host) return nullptr;
    host->info = copyText(info);
    if (!host->info) {
        std::free(host);
        return nullptr;
    }
    // Records keep their info strings without status word: match and make
    // them from the string without one.
    std::string scratch(info);
    // The word is stripped inside the buffer, so scratch.size() no longer fits the text; bare is
    // therefore read as a C string up to its terminator.
    StripSurfaceStatus(scratch.data());
    const char* bare = scratch.c_str();
    char probe[kInfoStringMax + 1];
    // The tests run surface, volume, slice, and the first key found settles the kind even when the
    // string holds more than one.
    if (InfoParseString(info, probe, sizeof probe, "surface=")) {
        // The match ignores case and runs one way: a record with more words after the bare text
        // still matches, a shorter record does not. The first match in the list wins.
        sur* found = molecule->surfaces->surfaces;
        while (found && !beginsNoCase(found->info, bare)) found = found->next;
        if (!found) {
            found = insertSurface(molecule, std::string(info).data());
            // A fixed entity's mesh is the graphics engine's to make: it is
            // stored with the document (pending until made).
            if (found && entity->kind == kIsoEntityFixed) found->isovalue = std::nanf("");
        }
        if (found) {
            host->kind = kIsoHostSurface;
            host->data = found;
            host->status = found->status;
            // The last entity to claim a record becomes its owner, which is why freeIsoEntity
            // clears the pointer only where it still names the entity being freed.
            found->owner = entity;
        }
    } else if (InfoParseString(info, probe, sizeof probe, "volume=")) {
        _vl* found = molecule->surfaces->volumes;
        while (found && !beginsNoCase(found->info, bare)) found = found->next;
        if (!found) found = insertVolume(molecule, std::string(info).data());
        if (found) {
            host->kind = kIsoHostVolume;
            host->data = found;
            host->status = found->status;
        }
    } else if (InfoParseString(info, probe, sizeof probe, "slice=")) {
        SliceRec* found = molecule->surfaces->slices;
        while (found && !beginsNoCase(found->info, bare)) found = found->next;
        if (!found) found = makeSlice(molecule, bare);
        if (found) {
            // Both dmode and kind are read from the entity in this function, so AddIsoEntity has
            // to set them before it makes the hosts.
            found->dmode = entity->dmode;
            found->owner = entity;
            host->kind = kIsoHostSlice;
            host->data = found;
            host->status = found->status;
        }
    }
    // The host is returned even when no record could be found or made; its data is then null, and
    // code that walks hosts must test for that.
    return host;
}

}  // namespace

// ==================================================== keyword strings

char* MakeIsoEntityString(const char* info, const char* name) {
    // The result is allocated with malloc and belongs to the caller; null means an empty info
    // string or no memory.
    if (!info || !info[0]) return nullptr;
    char surface[kInfoStringMax + 1], volume[kInfoStringMax + 1], word[kInfoStringMax + 1];
    const bool hasSurface = InfoParseString(info, surface, sizeof surface, "surface=") != nullptr;
    const bool hasVolume = InfoParseString(info, volume, sizeof volume, "volume=") != nullptr;
    auto lower = [](const char* text) {
        std::string s(text);
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    auto propItem = [&](std::string& out) {
        if (InfoParseString(info, word, sizeof word, "property=")) out += std::string("PROP=") + word + "~";
    };
    // An explicit value= wins and returns before the defaults. A kind that none of the tests below
    // knows gets no ISOVAL item, which CompareIsoEntities reads as an empty value.
    auto fixedItems = [&](std::string& out, const char* kind) {
        propItem(out);
        if (InfoParseString(info, word, sizeof word, "value=")) {
            out += std::string("ISOVAL=") + word + "~";
            return;
        }
        const std::string k = lower(kind);
        if (k.find("mo") != std::string::npos || k.find("pi") != std::string::npos)
            out += "ISOVAL=0.032~";
        else if (k.find("density") != std::string::npos || k.find("spin") != std::string::npos)
            out += "ISOVAL=0.002~";
        else if (k.find("potential") != std::string::npos)
            out += "ISOVAL=-20.0~";
        else if (k.find("ionization") != std::string::npos)
            out += "ISOVAL=20.0~";
    };
    // The word "adjustable" in ISOVAL is what AddIsoEntity later tests to set the kind, so the
    // starting level goes into PREFISO instead. The kind is matched by lowercase substring: "LUMO"
    // contains "mo" and gets 0.032, and an unknown kind gets 0.002.
    auto adjustableItems = [&](std::string& out, const char* kind) {
        propItem(out);
        out += "ISOVAL=adjustable~";
        const std::string k = lower(kind);
        if (k.find("mo") != std::string::npos)
            out += "PREFISO=0.032~";
        else if (k.find("density") != std::string::npos || k.find("spin") != std::string::npos)
            out += "PREFISO=0.002~";
        else if (k.find("potential") != std::string::npos)
            out += "PREFISO=-20.0~";
        else if (k.find("ionization") != std::string::npos)
            out += "PREFISO=20.0~";
        else
            out += "PREFISO=0.002~";
    };

    std::string out = "TYPE=";
    std::string display;
    // For a slice the name itself becomes the TYPE value. AddIsoEntity recognises slices by
    // finding "slice" there, with case counting.
    if (name && std::strstr(name, "slice")) {
        out += std::string(name) + "~";
        if (InfoParseString(info, word, sizeof word, "slice=")) out += std::string("PROP=") + word + "~";
        display = "DMODE=1073741826~";
    } else if (name) {
        if (hasSurface) out += std::string(surface) + "~";
        const char* kind = hasSurface ? surface : "";
        if (std::strstr(name, "volume"))
            adjustableItems(out, kind);
        else if (std::strstr(name, "surface"))
            fixedItems(out, kind);
        display = "DMODE=3~";
    } else if (hasSurface) {
        // Without a name the info string decides: a surface is fixed, a volume alone is
        // adjustable. If the parser yields "homo" for surface= and nothing for property=, value=
        // or resolution=, the result is "TYPE=homo~ISOVAL=0.032~DMODE=3~REZ=med~DISP=0~SWAP=0~".
        out += std::string(surface) + "~";
        fixedItems(out, surface);
        display = "DMODE=3~";
    } else if (hasVolume) {
        out += std::string(volume) + "~";
        adjustableItems(out, volume);
        display = "DMODE=3~";
    }
    out += display;
    out += "REZ=";
    out += InfoParseString(info, word, sizeof word, "resolution=") ? word : "med";
    out += "~DISP=0~SWAP=0~";
    if (out.size() > kIsoKeywordsMax) out.resize(kIsoKeywordsMax);
    return copyText(out.c_str());
}

// On failure out is left as an empty string and null is returned, so a caller may read the buffer
// either way.
char* GetIEKeywordValue(const char* keywords, char* out, size_t outSize, const char* key) {
    if (!out || outSize == 0) return nullptr;
    out[0] = '\0';
    if (!keywords || !key || !key[0]) return nullptr;
    // A whole key: at the start or after a '~' ("DISP=" is not the end of
    // "PDISP="), wherever the items stand.
    const char* at = keywords;
    while ((at = std::strstr(at, key)) && at != keywords && at[-1] != '~') ++at;
    if (!at) return nullptr;
    const char* from = at + std::strlen(key);
    // The last item needs no closing '~', since the scan also stops at the end of the string. A
    // value too long for out is cut to fit.
    size_t n = std::strcspn(from, "~");
    if (n > outSize - 1) n = outSize - 1;
    std::memcpy(out, from, n);
    out[n] = '\0';
    return out;
}

// Builds a new string in table order from the items present, with the given one replaced or added.
// Setting DISP= to 1 in "REZ=med~TYPE=homo~" gives "TYPE=homo~DISP=1~REZ=med~". A null value
// writes the key with nothing after it. Pointers into the old keywords are invalid afterwards.
char* SetIEKeywordValue(_IsoEntity* entity, const char* key, const char* newValue) {
    if (!entity || !key) return nullptr;
    std::string out;
    for (const IsoKey& k : kIsoKeys) {
        Value v;
        if (std::strcmp(k.key, key) == 0) {
            std::string given(newValue ? newValue : "");
            // Values are cut to what the Value buffer holds, so reading one back returns exactly
            // what was stored.
            if (given.size() > kIsoValueMax) given.resize(kIsoValueMax);
            out += std::string(k.key) + given + "~";
        } else if (value(entity->keywords, v, k.key)) {
            out += std::string(k.key) + v + "~";
        }
    }
    // The copy is made before the old string is freed, so an entity keeps its keywords when memory
    // runs out.
    char* text = copyText(out.c_str());
    if (!text) return nullptr;
    std::free(entity->keywords);
    entity->keywords = text;
    return text;
}

// Returns 1 for the same surface, 0 otherwise. "TYPE=homo~ISOVAL=0.032~" equals
// "TYPE=HOMO~ISOVAL=0.032~REZ=med~DISP=1~", because REZ falls back to med and DISP does not
// decide. Values are compared as text, so "0.032" and "0.0320" differ.
int CompareIsoEntities(const char* a, const char* b) {
    for (const IsoKey& k : kIsoKeys) {
        if (!k.decides) continue;
        Value va, vb;
        if (!value(a, va, k.key) || !va[0]) std::snprintf(va, sizeof va, "%s", k.fallback);
        if (!value(b, vb, k.key) || !vb[0]) std::snprintf(vb, sizeof vb, "%s", k.fallback);
        if (strcasecmp(va, vb) != 0) return 0;
    }
    return 1;
}

// ============================================================ entities

_IsoEntity* AddIsoEntity(_Molecule* molecule, const char* keywords, const char* const* infos, int count) {
    if (!molecule || !molecule->surfaces || !infos || count <= 0) return nullptr;
    const char* k = keywords ? keywords : "";
    _IsoEntity* entity = static_cast<_IsoEntity*>(std::calloc(1, sizeof(_IsoEntity)));
    // The array has room for every info string, but hostCount counts only the hosts really made.
    IsoHost** hosts = entity ? static_cast<IsoHost**>(std::calloc(static_cast<size_t>(count), sizeof(IsoHost*))) : nullptr;
    char* text = hosts ? copyText(k) : nullptr;
    // Each allocation is tried only if the one before it succeeded, so this single test covers all
    // three, and free accepts the null ones.
    if (!text) {
        std::free(hosts);
        std::free(entity);
        OVModelAlert(kAlertNoteAlert, "Error growing IsoHostArray for new IsoHost", nullptr, nullptr, nullptr,
                     nullptr, 6);
        return nullptr;
    }
    // Twins are counted before the new entity is linked in, or it would count itself. With two
    // equal entities in the list the new one gets similar = 2.
    for (_IsoEntity* e = molecule->isoEntities; e; e = e->next)
        if (CompareIsoEntities(e->keywords, k)) ++entity->similar;
    _IsoEntity** link = &molecule->isoEntities;
    while (*link) link = &(*link)->next;
    *link = entity;
    entity->keywords = text;
    entity->hosts = hosts;

    entity->dmode = intValue(k, "DMODE=", 0);
    // A missing, zero or non-numeric DMODE becomes 3.
    if (entity->dmode == 0) entity->dmode = 3;
    entity->disp = intValue(k, "DISP=", 0);
    entity->pdisp = intValue(k, "PDISP=", -1);
    Value v;
    // The kind must be settled before makeHost runs, which marks the new mesh of a fixed entity
    // with a NaN isovalue.
    if (value(k, v, "TYPE=") && std::strstr(v, "slice"))
        entity->kind = kIsoEntitySlice;
    else if (value(k, v, "ISOVAL=") && std::strstr(v, "adjustable"))
        entity->kind = kIsoEntityAdjustable;
    else
        entity->kind = kIsoEntityFixed;

    // A saved label is requested as it stands (mode 0); without one, a free label is derived from
    // a base word (mode 1).
    if (value(k, v, "LABEL="))
        SetIELabel(molecule, entity, v, 0);
    else
        SetIELabel(molecule, entity, entity->kind == kIsoEntitySlice ? "Slice" : "Surface", 1);
    // Null or empty info strings yield no host and leave no gap, so the first usable one becomes
    // hosts[0], which carries the entity's overall status.
    for (int i = 0; i < count; ++i) {
        IsoHost* host = makeHost(molecule, entity, infos[i]);
        if (host) entity->hosts[entity->hostCount++] = host;
    }
    SetIsoEntityStatus(entity);
    return entity;
}

// The entity need not be in this molecule's list: the first pass looks for the entity itself or a
// twin with the same copy number, the second settles for a twin with another number.
_IsoEntity* GetSimilarIsoEntity(const _IsoEntity* entity, _Molecule* molecule) {
    if (!entity || !molecule) return nullptr;
    for (_IsoEntity* e = molecule->isoEntities; e; e = e->next)
        if (e == entity || (e->similar == entity->similar && CompareIsoEntities(e->keywords, entity->keywords)))
            return e;
    for (_IsoEntity* e = molecule->isoEntities; e; e = e->next)
        if (CompareIsoEntities(e->keywords, entity->keywords)) return e;
    return nullptr;
}

// Searches the hosts instead of reading a record's owner field, so it also finds an entity that
// shares the record without being its owner.
_IsoEntity* HostDataIsOwned(_Molecule* molecule, const void* data, int kind) {
    if (!molecule || !data) return nullptr;
    for (_IsoEntity* e = molecule->isoEntities; e; e = e->next)
        for (int i = 0; i < e->hostCount; ++i)
            if (e->hosts[i] && e->hosts[i]->kind == kind && e->hosts[i]->data == data) return e;
    return nullptr;
}

void SetIELabel(_Molecule* molecule, _IsoEntity* entity, const char* text, int mode) {
    if (!entity) return;
    // The old label is given back before a new one is requested, so the entity's own name does not
    // count as taken.
    if (entity->label) {
        if (entity->label[0] && molecule) releaseLabel(&molecule->labels, entity->label);
        std::free(entity->label);
        entity->label = nullptr;
    }
    // With null text the call only releases the label; freeIsoEntity uses it that way.
    if (!text || !molecule) return;
    entity->label = mode == 1 ? LabelGetNextFreeString(&molecule->labels, text)
                              : OVLabelNextFreeIndexedString(&molecule->labels, text);
    // The saved keywords carry the label shown: a taken one was renumbered.
    Value saved;
    if (entity->label && (!value(entity->keywords, saved, "LABEL=") || std::strcmp(saved, entity->label) != 0))
        SetIEKeywordValue(entity, "LABEL=", entity->label);
}

// Derives disp and pdisp from the keywords, then sets both to -1 if the hosts are not completed.
// The keywords are left alone, so a later call can restore the display state.
void SetIsoEntityStatus(_IsoEntity* entity) {
    if (!entity) return;
    const char* k = entity->keywords;
    Value v;
    if (value(k, v, "DISP=")) entity->disp = std::atoi(v);
    // Without a property, or with "none", there is nothing to map onto the surface, and pdisp is
    // -1.
    if (value(k, v, "PROP=") && strcasecmp(v, "none") != 0)
        entity->pdisp = intValue(k, "PDISP=", 0);
    else
        entity->pdisp = -1;
    if (entity->hostCount < 1 || !entity->hosts[0]) return;
    IsoHost* first = entity->hosts[0];
    if (entity->hostCount > 1) {
        // The entity can be shown only when every host is completed; the
        // last host that is not gives the overall status. The first host's
        // own record counts too, so its status is not lost to the summary.
        // A mesh or slice made here from the volumes has no status of its
        // own worth keeping (it is never stored): its volumes decide.
        const bool madeHere = (entity->kind == kIsoEntityAdjustable && first->kind == kIsoHostSurface) ||
                              (entity->kind == kIsoEntitySlice && first->kind == kIsoHostSlice);
        // An adjustable entity whose volumes have status 3 and 2 starts at 3 and ends at 2, so it
        // cannot be shown. A fixed entity starts from its own record, with values above 2 reduced
        // to 3.
        int overall = madeHere || recordStatus(first) > 2 ? 3 : recordStatus(first);
        // This reads the hosts' own status, not their records', so callers must bring the hosts up
        // to date first, as refreshEntities does.
        for (int i = 1; i < entity->hostCount; ++i)
            if (entity->hosts[i] && entity->hosts[i]->status <= 2) overall = entity->hosts[i]->status;
        first->status = overall;
    }
    if (first->status <= 2) entity->pdisp = entity->disp = -1;
}

sur* IsoEntityMesh(const _IsoEntity* entity) {
    if (!entity || entity->hostCount < 1 || !entity->hosts[0] || entity->hosts[0]->kind != kIsoHostSurface) return nullptr;
    return static_cast<sur*>(entity->hosts[0]->data);
}

void InvalidateIsoEntity(_Molecule* molecule, _IsoEntity* entity) {
    if (!entity) return;
    // The display is switched off while disp still says it is on; disp becomes -1 below, so a
    // second call does not switch it off again.
    if (entity->disp > 0) OVModelSurfaceOff(molecule, entity);
    for (int i = 0; i < entity->hostCount; ++i) {
        IsoHost* host = entity->hosts[i];
        if (!host) continue;
        switch (host->data ? host->kind : kIsoHostNone) {
        case kIsoHostSurface: {
            sur* s = static_cast<sur*>(host->data);
            s->status = 2;
            // With size zero, dataBlock no longer copies the old bytes from the previous document
            // for this record.
            s->dataOffset = s->dataSize = 0;
            break;
        }
        case kIsoHostVolume: {
            _vl* vol = static_cast<_vl*>(host->data);
            vol->status = 2;
            vol->dataOffset = vol->dataSize = 0;
            break;
        }
        case kIsoHostSlice: static_cast<SliceRec*>(host->data)->status = 2; break;
        default: break;
        }
        host->status = 2;
    }
    entity->pdisp = entity->disp = -1;
}

void InvalidateAllIsoEntities(_Molecule* molecule) {
    if (!molecule) return;
    for (_IsoEntity* e = molecule->isoEntities; e; e = e->next) InvalidateIsoEntity(molecule, e);
    // One change notice is sent after the whole list, not one for each entity.
    OVModelChanged(molecule, kModelChangedSurfaces);
}

// The entity is freed even if it was not found in the list, and the caller's pointer is invalid
// afterwards.
void RemoveIsoEntity(_Molecule* molecule, _IsoEntity* entity) {
    if (!molecule || !entity) return;
    for (_IsoEntity** link = &molecule->isoEntities; *link; link = &(*link)->next)
        if (*link == entity) {
            *link = entity->next;
            break;
        }
    freeIsoEntity(molecule, &entity);
}

// Does not unlink the entity; a caller holding it in a list must do that first, as RemoveIsoEntity
// does. The surface, volume and slice records stay with the molecule.
void freeIsoEntity(_Molecule* molecule, _IsoEntity** entity) {
    if (!entity || !*entity) return;
    _IsoEntity* doomed = *entity;
    std::free(doomed->keywords);
    // Null text makes SetIELabel return before it looks at the keywords, which are already freed
    // here.
    SetIELabel(molecule, doomed, nullptr, 0);
    for (int i = 0; i < doomed->hostCount; ++i) {
        IsoHost* host = doomed->hosts[i];
        if (!host) continue;
        // The records outlive the entity: they must not point at it.
        if (host->kind == kIsoHostSurface && host->data && static_cast<sur*>(host->data)->owner == doomed)
            static_cast<sur*>(host->data)->owner = nullptr;
        if (host->kind == kIsoHostSlice && host->data && static_cast<SliceRec*>(host->data)->owner == doomed)
            static_cast<SliceRec*>(host->data)->owner = nullptr;
        std::free(host->info);
        std::free(host);
    }
    std::free(doomed->hosts);
    std::free(doomed);
    *entity = nullptr;
}
