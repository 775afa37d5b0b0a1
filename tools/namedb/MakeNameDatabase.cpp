// Makes the index of the application's name database from the CML files of
// Debian's chemical-structures-data and the psi4 optimisations cached by
// tools/namedb/optimize.py.
//
//   cmake --build --preset default --target namedb_make
//   build/CLMacGUI/formats/namedb_make /usr/share/chemical-structures
//       tools/namedb/cache resources/data/Names.ovdatabase      (one line)
//
// For each CML file (sorted by path) and each cached theory it builds the
// molecule (CML atoms, charges and bonds; the optimised coordinates), takes
// its key from our own canonical SMILES writer, its profile from
// FragmentProfile of the structure the search will build from that key, and
// its weight from MolecularWeight, and writes the entry (Names.oventry,
// then Names2.oventry and on past 48 MB: one zlib block of card records per
// result, through the Windows-version record writers: name, structure,
// calculation settings, and as named texts the orbital archive and a
// property archive with the Mulliken charges) and one index record: name,
// SMILES, entry file, theory, offset, weight, energy, profile. All files are
// written to temporary files and renamed. Keys that do not read back to
// themselves are listed on stderr.
#include <dirent.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/Card.h"
#include "CLMacGUI/documents/PCGeometry.h"
#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/formats/FragmentMatch.h"
#include "CLMacGUI/formats/NameDatabase.h"
#include "CLMacGUI/formats/SmilesReader.h"
#include "CLMacGUI/formats/SmilesWriter.h"
#include "CLMacGUI/model/Molecule.h"
#include "geometry/ElementSymbols.h"
#include "kx/PropArchive.h"

namespace {

struct CmlAtom {
    std::string id;
    int z = 0;
    double x = 0, y = 0, zc = 0;
    int charge = 0;
};
struct CmlBond {
    int a = 0, b = 0, order = 1;
};
struct Cml {
    std::string name;
    std::vector<CmlAtom> atoms;
    std::vector<CmlBond> bonds;
};

std::string attribute(const std::string& tag, const char* key) {
    std::string pattern = std::string(key) + "=\"";
    size_t at = tag.find(pattern);
    if (at == std::string::npos) return "";
    at += pattern.size();
    size_t end = tag.find('"', at);
    return end == std::string::npos ? "" : tag.substr(at, end - at);
}

// A few files leave charges implied by the bonds (nitro groups, the =NH2+ of
// an iminium cation): a neutral N with four bonds is +1 and a neutral O with
// one bond -1, as tools/namedb/cml.py reads them for the optimisations.
void addImpliedCharges(Cml* cml) {
    std::vector<int> valence(cml->atoms.size(), 0);
    for (const CmlBond& b : cml->bonds) {
        valence[static_cast<size_t>(b.a)] += b.order;
        valence[static_cast<size_t>(b.b)] += b.order;
    }
    for (size_t i = 0; i < cml->atoms.size(); ++i) {
        CmlAtom& a = cml->atoms[i];
        if (a.charge != 0) continue;
        if (a.z == 7 && valence[i] == 4) a.charge = 1;
        if (a.z == 8 && valence[i] == 1) a.charge = -1;
    }
}

bool readCml(const std::string& path, Cml* out) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    size_t at = text.find("<name");
    if (at != std::string::npos) {
        size_t open = text.find('>', at), close = text.find("</name>", at);
        if (open != std::string::npos && close != std::string::npos) out->name = text.substr(open + 1, close - open - 1);
    }
    std::map<std::string, int> index;
    for (size_t pos = text.find("<atom "); pos != std::string::npos; pos = text.find("<atom ", pos + 1)) {
        std::string tag = text.substr(pos, text.find('>', pos) - pos);
        CmlAtom a;
        a.id = attribute(tag, "id");
        a.z = atomName2Num(attribute(tag, "elementType").c_str());
        a.x = std::atof(attribute(tag, "x3").c_str());
        a.y = std::atof(attribute(tag, "y3").c_str());
        a.zc = std::atof(attribute(tag, "z3").c_str());
        a.charge = std::atoi(attribute(tag, "formalCharge").c_str());
        index[a.id] = static_cast<int>(out->atoms.size());
        out->atoms.push_back(a);
    }
    for (size_t pos = text.find("<bond "); pos != std::string::npos; pos = text.find("<bond ", pos + 1)) {
        std::string tag = text.substr(pos, text.find('>', pos) - pos);
        std::istringstream refs(attribute(tag, "atomRefs2"));
        std::string r1, r2;
        refs >> r1 >> r2;
        if (!index.count(r1) || !index.count(r2)) return false;
        CmlBond b{index[r1], index[r2], std::atoi(attribute(tag, "order").c_str())};
        if (b.order < 1 || b.order > 3) return false;
        out->bonds.push_back(b);
    }
    addImpliedCharges(out);
    return !out->atoms.empty();
}

int totalCharge(const Cml& cml) {
    int total = 0;
    for (const CmlAtom& a : cml.atoms) total += a.charge;
    return total;
}

struct Optimised {
    std::string theory;
    int charge = 0, multiplicity = 1;
    double energy = 0;
    std::vector<double> xyz;      // angstrom, CML atom order
    std::vector<double> mulliken;  // CML atom order
    std::string archive;          // the orbital archive, LF line ends
};

bool readCache(const std::string& path, size_t atoms, Optimised* out) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return false;
    char line[1024];
    std::vector<std::string> lines;
    while (lines.size() < atoms + 6 && gzgets(f, line, sizeof line)) lines.push_back(line);
    gzclose(f);
    if (lines.size() < atoms + 5 || lines[0].rfind("OVNAMEDB 1", 0) != 0) return false;
    char theory[64] = "";
    if (std::sscanf(lines[1].c_str(), "theory %63s", theory) != 1) return false;
    out->theory = theory;
    if (std::sscanf(lines[2].c_str(), "charge %d mult %d", &out->charge, &out->multiplicity) != 2) return false;
    if (std::sscanf(lines[3].c_str(), "energy %lf", &out->energy) != 1) return false;
    int n = 0;
    if (std::sscanf(lines[4].c_str(), "atoms %d", &n) != 1 || n != static_cast<int>(atoms)) return false;
    for (size_t i = 0; i < atoms; ++i) {
        int z;
        double x, y, w, q;
        if (std::sscanf(lines[5 + i].c_str(), "%d %lf %lf %lf %lf", &z, &x, &y, &w, &q) != 5) return false;
        out->xyz.insert(out->xyz.end(), {x, y, w});
        out->mulliken.push_back(q);
    }
    return true;
}

// The orbital archive of a cached result: the <n> lines after "archive <n>".
bool readCachedArchive(const std::string& path, std::string* archive) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return false;
    char line[4096];
    long wanted = -1, read = 0;
    while (read != wanted && gzgets(f, line, sizeof line)) {
        if (wanted < 0) {
            if (std::sscanf(line, "archive %ld", &wanted) != 1) wanted = -1;
            continue;
        }
        archive->append(line);
        ++read;
    }
    gzclose(f);
    return wanted > 0 && read == wanted;
}

// Record kinds of an entry's content.
constexpr uint32_t kContentBlock = 0xBD0002D0;
constexpr uint32_t kMoleculeSection = 0xBD0001B0;
constexpr uint32_t kGeometrySection = 0xBD0001D0;
constexpr uint32_t kCalcSection = 0xBD0001E0;
constexpr uint32_t kNamedText = 0xBD000200;
constexpr uint32_t kNamedTextName = 0xBD0001C0;
constexpr uint32_t kNamedTextBody = 0xBD0001A0;
constexpr uint32_t kEntryEnd = 0xBD000201;
constexpr uint32_t kNameRecord = 0xBD0000C0;
constexpr uint32_t kCalcRecord = 0xBD0000B0;
constexpr uint32_t kSectionEnd = kPCGeometryEnd;

// The property archive of the entry: the Mulliken charges, atoms in order.
std::string propertyArchive(const std::vector<double>& mulliken) {
    PropDict dict;
    add2propCg(&dict, "MULLIKEN", static_cast<int>(mulliken.size()), 1, kPropBlock, mulliken.data(), nullptr);
    std::string text;
    if (FILE* f = std::tmpfile()) {
        int count = 0;
        writePropArc(&dict, f, &count);
        std::rewind(f);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    deletePropDict(&dict);
    return text;
}

// One entry's content records, written through a scratch file (the
// geometry writer writes to a stream).
bool entryContent(_Molecule* m, const std::string& name, const Optimised& opt, const std::string& scratch,
                  std::string* out) {
    CStream stream;
    if (!stream.fopen(scratch.c_str(), "wb")) return false;
    CCard card;
    auto mark = [&](uint32_t id) {
        card.Start(id);
        card.Write(stream);
    };
    mark(kMoleculeSection);
    card.Start(kNameRecord);
    card.PutText(name.c_str());
    card.PutText(name.c_str());
    card.PutInteger(0);
    card.Write(stream);
    mark(kSectionEnd);
    mark(kGeometrySection);
    WritePCGeometry(m, stream);
    mark(kSectionEnd);
    mark(kCalcSection);
    const size_t slash = opt.theory.find('/');
    const std::string basis = slash == std::string::npos ? opt.theory : opt.theory.substr(slash + 1);
    card.Start(kCalcRecord);
    card.PutText(("OPT HF/" + basis).c_str());
    card.PutText(" ");
    card.PutInteger(opt.charge);
    card.PutInteger(opt.multiplicity);
    card.Write(stream);
    mark(kSectionEnd);
    const std::pair<const char*, std::string> texts[] = {{"Archive", opt.archive},
                                                         {"PropertyArchive", propertyArchive(opt.mulliken)}};
    for (const auto& text : texts) {
        mark(kNamedText);
        card.Start(kNamedTextName);
        card.PutText(text.first);
        card.Write(stream);
        card.Start(kNamedTextBody);
        card.PutText(text.second.c_str());
        card.Write(stream);
    }
    mark(kEntryEnd);
    stream.fclose();
    FILE* f = std::fopen(scratch.c_str(), "rb");
    if (!f) return false;
    char buffer[65536];
    size_t n;
    out->clear();
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, n);
    std::fclose(f);
    unlink(scratch.c_str());
    return !out->empty();
}

// One entry's content as a zlib block record, or false.
bool packEntry(const std::string& content, CCard* card) {
    uLongf size = compressBound(content.size());
    std::vector<Bytef> packed(size);
    if (compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(content.data()), content.size(), 9) != Z_OK)
        return false;
    card->Start(kContentBlock);
    card->PutInteger(static_cast<int32_t>(content.size()));
    card->PutInteger(static_cast<int32_t>(size));
    card->PutBinary(packed.data(), static_cast<int32_t>(size));
    return true;
}

// Flushes, closes and renames a finished temporary file.
bool finish(FILE* f, const std::string& temporary, const std::string& path) {
    if (std::fflush(f) != 0 || fsync(fileno(f)) != 0 || std::fclose(f) != 0 ||
        std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::perror(path.c_str());
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The entry files. A new one ("Names2", "Names3", ...) is started when the
// next block would take the current one past kEntryFileLimit, so that no
// file outgrows what repository hosts accept; each index record names its
// entry's file.
constexpr long kEntryFileLimit = 48L << 20;

class EntryFiles {
public:
    explicit EntryFiles(std::string folder) : folder_(std::move(folder)) {}
    EntryFiles(const EntryFiles&) = delete;
    EntryFiles& operator=(const EntryFiles&) = delete;
    ~EntryFiles() { Discard(); }

    // Appends one block; the name of its file and its offset there.
    bool Append(const std::string& content, std::string* fileBase, long* offset) {
        CCard card;
        if (!packEntry(content, &card)) return false;
        const long blockBound = static_cast<long>(compressBound(content.size())) + 64;
        const bool full = !files_.empty() && std::ftell(files_.back().f) + blockBound > kEntryFileLimit;
        if ((files_.empty() || full) && !startFile()) return false;
        *fileBase = files_.back().base;
        *offset = std::ftell(files_.back().f);
        return *offset >= 0 && card.Write(files_.back().f) > 0;
    }

    // Ends, flushes and renames every file, then removes the later files a
    // larger earlier run left behind.
    bool Finish() {
        for (File& file : files_) {
            CCard end;
            end.Start(kCardEndOfData);
            const bool ok = end.Write(file.f) > 0 && finish(file.f, path(file.base) + ".tmp", path(file.base));
            file.f = nullptr;
            if (!ok) return false;
        }
        for (size_t k = files_.size() + 1; unlink(path(baseName(k)).c_str()) == 0; ++k) {
        }
        files_.clear();
        return true;
    }

    void Discard() {
        for (File& file : files_)
            if (file.f) {
                std::fclose(file.f);
                unlink((path(file.base) + ".tmp").c_str());
            }
        files_.clear();
    }

private:
    struct File {
        std::string base;
        FILE* f = nullptr;
    };

    static std::string baseName(size_t number) { return number == 1 ? "Names" : "Names" + std::to_string(number); }
    std::string path(const std::string& base) const { return folder_ + "/" + base + ".oventry"; }

    bool startFile() {
        File file;
        file.base = baseName(files_.size() + 1);
        file.f = std::fopen((path(file.base) + ".tmp").c_str(), "wb");
        if (!file.f) {
            std::perror(path(file.base).c_str());
            return false;
        }
        files_.push_back(file);
        return true;
    }

    std::string folder_;
    std::vector<File> files_;
};

void build(_Molecule* m, const Cml& cml, const Optimised& opt) {
    std::vector<_Center*> centres;
    for (size_t i = 0; i < cml.atoms.size(); ++i) {
        const CmlAtom& a = cml.atoms[i];
        _Center* c = insertAtom(m, nullptr, a.z, kGeometryTetrahedral, 0, opt.xyz[3 * i], opt.xyz[3 * i + 1],
                                opt.xyz[3 * i + 2]);
        if (a.charge) c->formalCharge = CFraction(a.charge, 1);
        centres.push_back(c);
    }
    for (const CmlBond& b : cml.bonds) insertLink(m, centres[static_cast<size_t>(b.a)], centres[static_cast<size_t>(b.b)], b.order);
    for (_Center* c : centres) c->geometry = CenterDeduceType(c);
    verifyFragments(m);
}

std::vector<std::string> cmlFiles(const std::string& root) {
    std::vector<std::string> out;
    DIR* top = opendir(root.c_str());
    if (!top) return out;
    while (dirent* d = readdir(top)) {
        if (d->d_name[0] == '.') continue;
        std::string folder = root + "/" + d->d_name;
        DIR* sub = opendir(folder.c_str());
        if (!sub) continue;
        while (dirent* e = readdir(sub)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cml") == 0)
                out.push_back(std::string(d->d_name) + "/" + name.substr(0, name.size() - 4));
        }
        closedir(sub);
    }
    closedir(top);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <chemical-structures folder> <cache folder> <output .ovdatabase folder>\n", argv[0]);
        return 2;
    }
    const std::string source = argv[1], cache = argv[2], output = argv[3];
    MolEntityPools* pools = initMolEntityPools();
    _Molecule* m = nullptr;
    _Molecule* back = nullptr;
    if (!pools || addMolecule(&m, pools) || addMolecule(&back, pools)) return 1;
    CSmilesWriter writer;
    CSmilesReader reader;
    const char* theoryFolders[] = {"3-21G", "6-31Gs"};
    std::string indexPath = output + "/Names.ovindex";
    std::string temporary = indexPath + ".tmp";
    const std::string scratch = output + "/.entry.scratch";
    FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) {
        std::perror(output.c_str());
        return 1;
    }
    EntryFiles entries(output);
    // The keys' cis/trans marks are read as SMILES defines them.
    CCard marks;
    marks.Start(kOvindexStandardMarks);
    if (marks.Write(out) <= 0) {
        std::fclose(out);
        unlink(temporary.c_str());
        return 1;
    }
    int written = 0, missing = 0, unstable = 0, failed = 0;
    std::map<std::string, int> keys;
    for (const std::string& rel : cmlFiles(source)) {
        Cml cml;
        if (!readCml(source + "/" + rel + ".cml", &cml)) {
            std::fprintf(stderr, "%s: not read\n", rel.c_str());
            ++failed;
            continue;
        }
        for (const char* folder : theoryFolders) {
            Optimised opt;
            const std::string cached = cache + "/" + folder + "/" + rel + ".txt.gz";
            if (!readCache(cached, cml.atoms.size(), &opt) || !readCachedArchive(cached, &opt.archive)) {
                ++missing;
                continue;
            }
            if (opt.charge != totalCharge(cml)) {
                std::fprintf(stderr, "%s: cached %s result has charge %d, the structure %d; left out\n", rel.c_str(),
                             folder, opt.charge, totalCharge(cml));
                ++failed;
                continue;
            }
            freeMoleculeData(m);
            initMolecule(m, 0);
            build(m, cml, opt);
            std::string key = writer.PutToSmiles(m);
            if (key.empty()) {
                std::fprintf(stderr, "%s: no canonical SMILES (%zu atoms)\n", rel.c_str(), cml.atoms.size());
                ++failed;
                continue;
            }
            double weight = MolecularWeight(m);
            std::string error;
            int position = 0;
            uint64_t profile = 0;
            // The lookup reads the stored key through the stereo filter: an
            // entry whose filtered key does not give itself back could never
            // be found, so it is left out.
            const std::string filtered = CNameDatabase::StereoFilter(key);
            const int built = reader.GetFromSmiles(back, filtered, &error, &position);
            if (built == 0 || built == kSmilesStereoNotBuilt) {
                profile = FragmentProfile(back->main);
                std::string again = CNameDatabase::StereoFilter(writer.PutToSmiles(back));
                if (again != filtered) {
                    std::fprintf(stderr, "%s: key %s reads back as %s, left out\n", rel.c_str(), filtered.c_str(),
                                 again.c_str());
                    ++unstable;
                    continue;
                }
            } else {
                std::fprintf(stderr, "%s: key %s does not read back: %s\n", rel.c_str(), key.c_str(), error.c_str());
                ++unstable;
                continue;
            }
            std::string content, fileBase;
            long offset = -1;
            if (!entryContent(m, cml.name, opt, scratch, &content) || !entries.Append(content, &fileBase, &offset)) {
                std::fprintf(stderr, "%s: the entry could not be written\n", rel.c_str());
                std::fclose(out);
                unlink(temporary.c_str());
                return 1;
            }
            ++keys[CNameDatabase::StereoFilter(key)];
            CCard card;
            card.Start(kOvindexEntry);
            card.PutText(cml.name.c_str());
            card.PutString(key);
            card.PutText(fileBase.c_str());
            card.PutText(opt.theory.c_str());
            card.PutUnsignedLong(static_cast<uint32_t>(offset));
            card.PutDouble(weight);
            card.PutDouble(opt.energy);
            card.PutUInteger64(profile);
            if (card.Write(out) <= 0) {
                std::fclose(out);
                unlink(temporary.c_str());
                return 1;
            }
            ++written;
        }
    }
    CCard end;
    end.Start(kOvindexEnd);
    end.Write(out);
    // The entries first: an index never names offsets its entry files lack.
    if (!entries.Finish() || !finish(out, temporary, indexPath)) return 1;
    int shared = 0;
    for (const auto& kv : keys) shared += kv.second > 2 ? 1 : 0;
    std::printf("%d records, %zu distinct keys, %d theory results missing, %d keys unstable (left out), %d failed, %d keys "
                "shared by more than two records\n",
                written, keys.size(), missing, unstable, failed, shared);
    freeMolecule(m, pools);
    freeMolecule(back, pools);
    freeMolEntityPools(pools);
    return 0;
}
