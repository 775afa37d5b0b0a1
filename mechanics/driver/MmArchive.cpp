// The mechanics archive writer. See MmArchive.h.
#include "mechanics/driver/MmArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "mechanics/driver/MmOptions.h"

namespace {

// Writes the archive of a run as formatted text and puts files in place atomically.
// writeMmArchiveFile packs its arguments into an ArchiveArgs and passes it with writeArchive to
// writeFileAtomically, which opens a temporary file, calls back to fill it and renames it.
// write_mm2 does the formatting and can also be used directly on an open file. Atoms with atomic
// number 0 or below are skipped in the geometry and in the Hessian alike.
constexpr double kBohr = 1.8897259885789233;

// The force-field field: leading blanks skipped, cut at the first blank or
// after 8, "MMFF" for none or "X"; always 8 characters, blank-padded (a
// method name's " (with extensions)" stays on its Method line).
void ffField(const char* name, char out[9]) {
    std::memset(out, ' ', 8);
    out[8] = '\0';
    const char* p = name;
    if (p != nullptr)
        while (*p == ' ' || *p == '\t') ++p;
    if (p == nullptr || *p == '\0' || (p[0] == 'X' && p[1] == '\0')) p = "MMFF";
    // "MMFF94 (with extensions)" gives "MMFF94" followed by two blanks.
    for (int k = 0; k < 8 && p[k] != '\0' && p[k] != ' ' && p[k] != '\t'; ++k) out[k] = p[k];
}

// Gives exactly three characters: "C2v" becomes "C2V" and "C1" becomes "C1" with a blank. Null,
// empty or unprintable input gives three blanks. The second character is tested before the third
// is read, so a short string is not read past its end.
void groupField(const char* group, char out[4]) {
    if (group == nullptr || static_cast<unsigned char>(group[0]) <= ' ' || static_cast<unsigned char>(group[0]) > '~') {
        std::strcpy(out, "   ");
        return;
    }
    out[0] = group[0];
    out[1] = group[1] != '\0' ? static_cast<char>(std::toupper(static_cast<unsigned char>(group[1]))) : ' ';
    out[2] = (group[1] != '\0' && group[2] != '\0') ? static_cast<char>(std::toupper(static_cast<unsigned char>(group[2]))) : ' ';
    out[3] = '\0';
}

}  // namespace

int write_mm2(std::FILE* f, int n, const int* Z, const double* xyz, int runFlags, double energy, int jobValue,
              const double* hessian, const char* title, const char* text, const char* pointGroup, const char* ffName,
              int kind) {
    bool ok = true;
    // A failed write is only noted here and the writing goes on; the return value reports it once
    // at the end.
    auto put = [&](int r) { ok = ok && r >= 0; };
    int real = 0;
    for (int i = 0; i < n; ++i) real += Z[i] > 0;
    char ff[9], group[4];
    ffField(ffName, ff);
    groupField(pointGroup, group);
    const char* opt = !(runFlags & kRunOptimize) ? "NOOPT" : (runFlags & kRunConstrain) ? "XOPT" : "OPT";
    const bool freq = (runFlags & kRunFreqMask) != 0 && hessian != nullptr;
    std::string t = title != nullptr ? title : "";
    if (t.size() > 72) t.resize(72);
    put(std::fprintf(f, "%s\n", t.c_str()));
    put(std::fprintf(f, "%s\n", text != nullptr ? text : ""));
    put(std::fprintf(f, "%4d%4d%4d%4d%4d%4d%4d%4d %-8s %-15s %8s %4s %3s\n", real, 0, 0, 0, jobValue, 1, 0, kind, "MECH",
                     ff, opt, freq ? "FREQ" : "", group));
    put(std::fprintf(f, "GEOMETRY\n"));
    for (int i = 0; i < n; ++i)
        if (Z[i] > 0)
            put(std::fprintf(f, "%3d%14.7f%14.7f%14.7f\n", Z[i], xyz[3 * i] * kBohr, xyz[3 * i + 1] * kBohr,
                             xyz[3 * i + 2] * kBohr));
    put(std::fprintf(f, "ENERGY  \n"));
    put(std::fprintf(f, "%19.10f           0.0\n", energy));
    if (freq) {
        put(std::fprintf(f, "HESSIAN  %s\n", ff));
        std::string line;
        char buf[32];
        // The count waits in line and is written when the first row starts. In the same way each
        // row's last, possibly short, line is written by the start of the next row, and the final
        // one after the loop. A row of six values gives a line of four and a line of two.
        std::snprintf(buf, sizeof buf, "%4d", 3 * real);
        line = buf;
        const long N = 3L * n;
        int inLine = 0;
        for (long i = 0; i < N; ++i) {
            if (Z[i / 3] <= 0) continue;
            put(std::fprintf(f, "%s\n", line.c_str()));
            line.clear();
            inLine = 0;
            for (long k = 0; k <= i; ++k) {
                if (Z[k / 3] <= 0) continue;
                if (inLine == 4) {
                    put(std::fprintf(f, "%s\n", line.c_str()));
                    line.clear();
                    inLine = 0;
                }
                // k never exceeds i, so this reads the upper triangle of the row-major matrix,
                // which by symmetry is the lower one. N counts dummies too, because the input
                // matrix still contains them.
                std::snprintf(buf, sizeof buf, "%19.10E", hessian[k * N + i] * kHessianToAtomicUnits);
                line += buf;
                ++inLine;
            }
        }
        put(std::fprintf(f, "%s\n", line.c_str()));
    }
    if (kind == 0) {
        put(std::fprintf(f, "GEOMETRY2 \n"));
        for (int i = 0; i < n; ++i)
            if (Z[i] > 0)
                put(std::fprintf(f, "%3d %23.14lf %23.14lf %23.14lf\n", Z[i], xyz[3 * i] * kBohr, xyz[3 * i + 1] * kBohr,
                                 xyz[3 * i + 2] * kBohr));
    }
    return ok && !std::ferror(f) ? 0 : -1;
}

int write_mm(std::FILE* f, int n, const int* Z, const double* xyz, int runFlags, double energy, int jobValue,
             const double* hessian, const char* title, const char* text, const char* pointGroup, const char* ffName) {
    return write_mm2(f, n, Z, xyz, runFlags, energy, jobValue, hessian, title, text, pointGroup, ffName, 0);
}

int writeFileAtomically(const char* path, int (*write)(std::FILE* file, void* context), void* context) {
    if (path == nullptr || path[0] == '\0') return -EINVAL;
    // The temporary file lies beside the target because rename cannot move a file across file
    // systems.
    std::string tmp = std::string(path) + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0) return -errno;
    std::FILE* f = fdopen(fd, "w");
    if (f == nullptr) {
        // errno is saved before close and unlink can overwrite it.
        const int e = errno;
        close(fd);
        unlink(tmp.c_str());
        return -e;
    }
    int result = write(f, context) != 0 ? -EIO : 0;
    // Each later step still runs after a failure, so the stream is closed in any case, but only
    // the first error is kept.
    if (std::fflush(f) != 0 && result == 0) result = -errno;
    if (fsync(fileno(f)) != 0 && result == 0) result = -errno;
    if (std::fclose(f) != 0 && result == 0) result = -errno;
    // The file keeps the permissions a created file would have.
    const mode_t mask = umask(0);
    umask(mask);
    // mkstemp creates the file for its owner alone; with a mask of 022 the mode becomes 0644. The
    // mask can be read only by setting it, so it is put back at once.
    chmod(tmp.c_str(), 0666 & ~mask);
    if (result == 0 && std::rename(tmp.c_str(), path) != 0) result = -errno;
    if (result != 0) unlink(tmp.c_str());
    return result;
}

namespace {

// Borrowed pointers that need to live only for the call. The field order must match the brace
// initialiser in writeMmArchiveFile.
struct ArchiveArgs {
    int n;
    const int* Z;
    const double* xyz;
    int runFlags;
    double energy;
    int jobValue;
    const double* hessian;
    const char *title, *text, *group, *ff;
    int kind;
};

int writeArchive(std::FILE* f, void* context) {
    const auto* a = static_cast<const ArchiveArgs*>(context);
    return write_mm2(f, a->n, a->Z, a->xyz, a->runFlags, a->energy, a->jobValue, a->hessian, a->title, a->text,
                     a->group, a->ff, a->kind);
}

}  // namespace

int writeMmArchiveFile(const char* path, int n, const int* Z, const double* xyz, int runFlags, double energy,
                       int jobValue, const double* hessian, const char* title, const char* text, const char* pointGroup,
                       const char* ffName, int kind) {
    ArchiveArgs a{n, Z, xyz, runFlags, energy, jobValue, hessian, title, text, pointGroup, ffName, kind};
    return writeFileAtomically(path, writeArchive, &a);
}
