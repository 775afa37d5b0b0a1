// A molecule directory's graphics requests read into the molecule; see
// Surfaces.h (loadORVANTAGraphics). The "info" file holds pairs of lines:
// a request with its status word (or "dependent" for a mesh made here from
// volumes), and the name of its data file in the directory.
#include <strings.h>
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/documents/MoleculeDirectory.h"
#include "CLMacGUI/model/DocumentRecords.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

struct Request {
    std::string line;  // without its status word, trimmed
    std::string name;  // the data file's name, trimmed
    int status = 0;    // the status word's code (StripSurfaceStatus)
    bool dependent = false;
};

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::vector<Request> requestsOf(const char* text) {
    std::vector<std::string> lines;
    for (const char* p = text; p && *p;) {
        const char* eol = std::strchr(p, '\n');
        lines.emplace_back(p, eol ? size_t(eol - p) : std::strlen(p));
        p = eol ? eol + 1 : nullptr;
    }
    std::vector<Request> requests;
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        Request q;
        std::string line = lines[i];
        const size_t dependent = line.find("dependent");
        q.dependent = dependent != std::string::npos;
        if (q.dependent) line.resize(dependent);
        q.status = StripSurfaceStatus(line.data());
        q.line = trimmed(line.c_str());
        q.name = trimmed(lines[i + 1]);
        if (!q.line.empty()) requests.push_back(q);
    }
    return requests;
}

// The size of the request's data file: a plain file of the folder, not
// followed through a link; 0 when it is missing, empty or no plain name.
int32_t dataFileSize(const std::string& folder, const std::string& name) {
    struct stat st;
    if (!IsSafeComponentName(name.c_str()) || lstat((folder + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return st.st_size > INT32_MAX ? INT32_MAX : int32_t(st.st_size);
}

// A record takes its request's state: completed with its data file, failed
// when the engine refused it, else pending.
template <typename Record>
void takeRequest(Record* record, const Request& q, const std::string& folder) {
    record->dataOffset = 0;
    record->dataSize = dataFileSize(folder, q.name);
    record->status = record->dataSize > 0 ? 3 : q.status == 1 ? 1 : 2;
    if (IsSafeComponentName(q.name.c_str())) record->requestName = strdup(q.name.c_str());
}

std::string infoValue(const std::string& info, const char* key) {
    char value[kInfoStringMax + 1];
    return InfoParseString(info.c_str(), value, sizeof value, key) ? std::string(value) : std::string();
}

bool sameNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

_IsoEntity* addEntity(_Molecule* m, const std::string& line, const char* kind, const std::vector<const char*>& hosts) {
    char* keywords = MakeIsoEntityString(line.c_str(), kind);
    _IsoEntity* e = keywords ? AddIsoEntity(m, keywords, hosts.data(), int(hosts.size())) : nullptr;
    std::free(keywords);
    return e;
}

// A mesh made here from the volumes of the directory: its own request line
// and every volume of its surface or property at its resolution.
void addDependentEntity(_Molecule* m, const std::string& line) {
    const std::string surface = infoValue(line, "surface="), property = infoValue(line, "property=");
    const std::string resolution = infoValue(line, "resolution=");
    std::vector<std::string> volumes;
    for (_vl* v = m->surfaces->volumes; v; v = v->next) {
        const std::string info = v->info ? v->info : "", kind = infoValue(info, "volume=");
        if ((sameNoCase(kind, surface) || sameNoCase(kind, property)) && sameNoCase(infoValue(info, "resolution="), resolution))
            volumes.push_back(info);
    }
    if (volumes.empty()) return;
    std::vector<const char*> hosts = {line.c_str()};
    for (const std::string& v : volumes) hosts.push_back(v.c_str());
    _IsoEntity* e = addEntity(m, line, "volume", hosts);
    if (!e || e->hostCount < 1 || e->hosts[0]->kind != kIsoHostSurface || !e->hosts[0]->data) return;
    char preferred[kIsoValueMax + 1];
    if (GetIEKeywordValue(e->keywords, preferred, sizeof preferred, "PREFISO=") && preferred[0])
        static_cast<sur*>(e->hosts[0]->data)->isovalue = float(std::atof(preferred));
}

}  // namespace

int loadORVANTAGraphics(_Molecule* m, const char* inputPath) {
    if (!m || !m->surfaces) return -50;
    char* text = nullptr;
    int s = MakeORVANTASectionBuffer(inputPath, kSectionIsoEntity, &text);
    if (s == -43 || s == kDocNoData) return 0;
    if (s) return s;
    const std::vector<Request> requests = requestsOf(text);
    std::free(text);
    std::string folder;  // with its trailing slash
    if ((s = MakeORVANTASectionFilename(inputPath, kSectionIsoData, &folder))) return s;
    m->surfaces->dataElsewhere = 1;
    for (const Request& q : requests) {
        if (q.dependent) continue;
        std::string info = q.line;
        if (q.line.find("surface=") != std::string::npos) {
            sur* r = insertSurface(m, info.data());
            if (!r) return -108;
            r->isovalue = std::nanf("");
            takeRequest(r, q, folder);
            addEntity(m, q.line, "surface", {q.line.c_str()});
        } else if (q.line.find("volume=") != std::string::npos) {
            _vl* v = insertVolume(m, info.data());
            if (!v) return -108;
            takeRequest(v, q, folder);
        }
    }
    for (const Request& q : requests)
        if (q.dependent) addDependentEntity(m, q.line);
    return 0;
}
