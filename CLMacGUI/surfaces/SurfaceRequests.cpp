// Surface requests; see SurfaceRequests.h.
#include "CLMacGUI/surfaces/SurfaceRequests.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CLMacGUI/documents/CmdList.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// A trailing sign marks an orbital item that still needs its distance added, such as "HOMO-".
bool endsWithOffset(const std::string& item) { return !item.empty() && (item.back() == '+' || item.back() == '-'); }

bool beginsNoCase(const char* text, const std::string& prefix) {
    // Only the prefix's length is compared, so "volume=density resolution=low" also finds a record
    // whose text goes on with " pending". Null text never matches.
    return text && strncasecmp(text, prefix.c_str(), prefix.size()) == 0;
}

// "%6.3f" without its leading blanks.
std::string isovalueText(double value) {
    char text[64];
    // The width pads short numbers, so 0.002 prints as " 0.002" and is returned as "0.002"; -0.05
    // fills the width and gives "-0.050".
    std::snprintf(text, sizeof text, "%6.3f", value);
    const char* from = text;
    while (*from == ' ') ++from;
    return from;
}

std::string keyValue(const char* keywords, const char* key) {
    char value[kIsoValueMax + 1];
    return GetIEKeywordValue(keywords, value, sizeof value, key) ? std::string(value) : std::string();
}

}  // namespace

std::string SurfaceRequestItemName(const std::string& item, int offset, bool openShell, bool beta) {
    // Tested first, so any item containing this word gives the plain name, without spin letter or
    // offset.
    if (contains(item, "density")) return "density";
    std::string name;
    // Only frontier orbitals of an open shell get a spin letter. "HOMO-" with offset 1 and beta
    // set becomes "bHOMO-1"; for a closed shell it is "HOMO-1".
    if (openShell && (contains(item, "HOMO") || contains(item, "LUMO"))) name = beta ? "b" : "a";
    name += item;
    if (endsWithOffset(item)) name += std::to_string(offset);
    return name;
}

std::vector<std::string> SurfaceRequestInfos(const SurfaceRequestChoice& c) {
    const std::string kind = SurfaceRequestItemName(c.kind, c.kindOffset, c.openShell, c.beta);
    const bool withProperty = !c.property.empty();
    const std::string property =
        withProperty ? SurfaceRequestItemName(c.property, c.propertyOffset, c.openShell, c.beta) : std::string();
    const std::string resolution = " resolution=" + c.resolution;
    // The surface or slice text always comes first and its volumes follow; SurfaceRequestKeywords
    // relies on this by taking the front one. A slice cuts the property's volume, so the kind's
    // own name is not used.
    if (contains(c.kind, "Slice")) return {"slice=" + property + resolution, "volume=" + property + resolution};
    std::string surface = "surface=" + kind;
    if (withProperty) surface += " property=" + property;
    // A fixed isovalue needs one request and no volume: density at 0.002 gives "surface=density
    // value=0.002" followed by the resolution.
    if (c.fixedIsovalue) return {surface + " value=" + isovalueText(c.isovalue) + resolution};
    std::vector<std::string> infos = {surface + resolution, "volume=" + kind + resolution};
    // The property "none" is still written in the surface text but has no volume to compute, so
    // the list then holds two entries instead of three.
    if (withProperty && c.property != "none") infos.push_back("volume=" + property + resolution);
    return infos;
}

const char* SurfaceRequestEntityName(const SurfaceRequestChoice& c) {
    if (contains(c.kind, "Slice")) return "slice";
    return c.fixedIsovalue ? "surface" : "volume";
}

std::string SurfaceRequestKeywords(const SurfaceRequestChoice& c) {
    const std::vector<std::string> infos = SurfaceRequestInfos(c);
    // The list is never empty, so front() is valid. The returned text is freed here after copying,
    // and null becomes an empty string, which makeSurfaceEntry refuses.
    char* text = MakeIsoEntityString(infos.front().c_str(), SurfaceRequestEntityName(c));
    std::string keywords = text ? text : "";
    std::free(text);
    return keywords;
}

int MoleculeIsOpenShell(const _Molecule* molecule) {
    if (!molecule) return 0;
    // A multiplicity above 1 settles it. A singlet can still be run unrestricted, so for it the
    // composed keywords line is searched, in capitals so that the spelling does not matter.
    if (molecule->calc.multiplicity > 1) return 1;
    OVString* line = nullptr;
    int open = 0;
    if (ComposeKeywordsLine(molecule, &line) == 0 && GetOVStringBuffer(line)) {
        std::string text = GetOVStringBuffer(line);
        for (char& ch : text) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        open = contains(text, "SCF=UNRESTRICTED");
    }
    DisposeOVString(&line);
    return open;
}

int MoleculeHasOrbitals(const _Molecule* molecule) {
    // Tests a single bit: contents 6 have it, contents 5 do not, though MoleculeHasResults is true
    // for both.
    return molecule && (molecule->calc.archiveContents & 2) ? 1 : 0;
}

int MoleculeHasResults(const _Molecule* molecule) { return molecule && molecule->calc.archiveContents ? 1 : 0; }

_IsoEntity* makeSurfaceEntry(_Molecule* m, const char* keywords, const std::vector<std::string>& infos) {
    // Null means that nothing was added, either for missing input or, below, because an entity
    // with matching keywords exists already.
    if (!m || !m->surfaces || !keywords || !keywords[0] || infos.empty()) return nullptr;
    // The same surface is not requested twice; slices may be.
    if (!contains(infos.front(), "slice="))
        for (_IsoEntity* e = m->isoEntities; e; e = e->next)
            if (CompareIsoEntities(e->keywords, keywords)) return nullptr;
    const std::string preferred = keyValue(keywords, "PREFISO=");
    for (const std::string& given : infos) {
        std::string info = given;
        StripSurfaceStatus(info.data());
        // The status is stripped inside the buffer, which leaves the string's own length as it
        // was. Without the resize, " pending" would land behind the terminator and C functions
        // would not see it.
        info.resize(std::strlen(info.c_str()));
        std::string pending = info + " pending";
        char probe[kInfoStringMax + 1];
        if (InfoParseString(info.c_str(), probe, sizeof probe, "volume=")) {
            _vl* v = m->surfaces->volumes;
            while (v && !beginsNoCase(v->info, info)) v = v->next;
            // The search uses the text without status, so a record already there is reused whether
            // it is pending or not; only a new one is inserted as pending.
            if (!v) insertVolume(m, pending.data());
        } else if (InfoParseString(info.c_str(), probe, sizeof probe, "surface=")) {
            sur* s = m->surfaces->surfaces;
            while (s && !beginsNoCase(s->info, info)) s = s->next;
            // The isovalue is set on a new record only, so an existing surface keeps its own. NaN
            // marks that the keywords gave no preferred value.
            if (!s && (s = insertSurface(m, pending.data())))
                s->isovalue = preferred.empty() ? std::nanf("") : float(std::atof(preferred.c_str()));
        } else if (InfoParseString(info.c_str(), probe, sizeof probe, "slice=")) {
            SliceRec* r = m->surfaces->slices;
            while (r && !beginsNoCase(r->info, info)) r = r->next;
            // A slice is made from the text without " pending"; its status field is set instead.
            if (!r && (r = makeSlice(m, info.c_str()))) r->status = 2;
        }
    }
    std::vector<const char*> texts;
    // These pointers reach into the caller's strings as given, not the stripped copies, and hold
    // only while infos is unchanged.
    for (const std::string& info : infos) texts.push_back(info.c_str());
    _IsoEntity* entity = AddIsoEntity(m, keywords, texts.data(), int(texts.size()));
    if (entity && entity->disp < 0) m->editFlags |= kEditSurfaces;
    if (m->doc) m->doc->dirty = 1;
    return entity;
}
