// Run modes, the MM lock, publication, the minimizer thread and the shared
// segment of run mode 1. See MmRunModes.h and MmSegment.h.
#include "mechanics/driver/MmRunModes.h"

#include "kx/KXOutput.h"
#include "mechanics/driver/BondTable.h"
#include "mechanics/driver/MinCoords.h"
#include "mechanics/driver/MmDriver.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmSanity.h"
#include "mechanics/driver/MmSegment.h"
#include "mechanics/driver/TruncatedNewton.h"
#include "mechanics/forcefield/MerckPars.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Runs a minimization in the caller's thread, in a second thread (mode 2) or in a separate
// ov_mechanics process (mode 1), and lets the caller watch its progress. startMmMinimize2 sets up
// the buffers and calls MM_init_shared; for mode 1 MM_create_shared_mem must come first, because
// the engine is started with the segment's name and size. During the run each publication goes
// through copyToShared, which writes step, energy, gradient and coordinates between grab_sm and
// release_sm. A reader takes the same lock, and on the host side of mode 1 taking it also
// refreshes the record. finishMmMinimize waits for the end, and MM_destroy_shared releases the run
// state.
extern char** environ;

// Mode of the last successful MM_init_shared in this process, or 1 once mmAttachSegment has
// succeeded. MM_shm_exit chooses its cleanup by it.
int MM_shm_mode = 0;
// Set by mmAttachSegment to the record built from the segment, so that MM_shm_exit, which takes no
// argument, can find it.
MmMolecule* MM_glbl_FF = nullptr;

namespace {

// One callback for the whole process, shared by all records. Null means that publications go out
// without a call.
MmMinimizeCB gMinimizeCB = nullptr;

}  // namespace

// The objects of a started run.
struct MmRunState {
    pthread_mutex_t lock;            // mode 2: the MM lock
    // grab_sm and release_sm skip the mutex while this is false, so a record whose mode 2 run was
    // not yet set up can still be published to.
    bool lockMade = false;
    pthread_t thread{};
    // True from a successful pthread_create until the join, and so still true after the thread
    // function has returned. A new start is refused as long as it is set.
    bool threadStarted = false;
    intptr_t threadResult = 0;
    // Mode 1.
    MmSegmentHeader* seg = nullptr;  // mapped segment
    int64_t segSize = 0;
    // An empty name means that there is nothing to unlink; the failure paths clear it for that
    // reason.
    char name[kMmSegmentNameSize] = {0};
    // Decides the direction of the data: the engine writes the header fields, the host reads them.
    // The host alone unlinks the name.
    bool engineSide = false;         // this process is ov_mechanics
    bool unlinked = false;
    // Tested as > 0 before each kill, since kill with 0 or a negative number addresses process
    // groups instead of one process.
    pid_t pid = -1;
    // Once waitpid has collected the engine, the system may give its pid to another process, so no
    // signal or wait may use it any more.
    bool reaped = false;
};

namespace {

// Creates the run state on first use. The allocation does not throw, so a null return has to be
// checked. MM_destroy_shared frees the state.
MmRunState* stateOf(MmMolecule* mm) {
    if (mm->run == nullptr) mm->run = new (std::nothrow) MmRunState();
    return mm->run;
}

// Host side of mode 1: the published fields of the segment into the record.
void pullFromSegment(MmMolecule* mm) {
    // The caller holds the segment lock; otherwise the energy of one step could be read together
    // with the coordinates of another.
    const MmSegmentHeader* h = mm->run->seg;
    mm->iteration = h->iteration;
    mm->energy = h->energy;
    mm->gradient = h->gradient;
    mm->stepValue = h->stepValue;
    mmSetStatus(mm, h->status);
    // In mode 1 the host's coordBuffer is allocated after the engine was launched, so a record
    // without one takes the scalar fields alone.
    if (mm->coordBuffer != nullptr) {
        const auto* src = reinterpret_cast<const double*>(reinterpret_cast<const char*>(h) + h->segCoordTarget);
        std::memcpy(mm->coordBuffer, src, sizeof(double) * 3 * static_cast<size_t>(mm->nAtoms));
    }
}

// Does the publication; copyToShared holds the lock around it. A null energy, gradient, step or
// coords leaves the value published before. Modes without a target array still get their scalar
// fields updated.
void copyToSharedBlock(const double* coords, const double* energy, const double* gradient, const int* step,
                       MmMolecule* mm, MerckPars* pars) {
    double* target = nullptr;
    MmSegmentHeader* seg = mm->run != nullptr ? mm->run->seg : nullptr;
    switch (mm->runMode) {
        case 1:
            // The engine writes straight into the mapped segment. The host copies from there to
            // its own coordBuffer in pullFromSegment.
            if (seg != nullptr)
                target = reinterpret_cast<double*>(reinterpret_cast<char*>(seg) + seg->segCoordTarget);
            break;
        case 2: case 4: case 5: case 6: case 8:
            target = mm->coordBuffer;
            break;
        default:
            break;
    }
    if (energy != nullptr) mm->energy = *energy;
    if (gradient != nullptr) mm->gradient = *gradient;
    if (step != nullptr) {
        mm->iteration = *step;
        mm->publishedStep = *step;
    }
    if (pars != nullptr) mm->stepValue = pars->eComp[16];
    const int n = mm->nAtoms;
    if (target != nullptr && coords != nullptr) {
        const double* cart = coords;
        // With ni3 > 0 the coordinates are first passed through intcrd2catm and then read from
        // refCart, so a publication overwrites refCart.
        if (pars != nullptr && pars->ni3 > 0 && pars->refCart != nullptr) {
            intcrd2catm(coords, pars);
            cart = pars->refCart;
        }
        if (mm->curToOrig != nullptr) {
            for (int i = 0; i < n; ++i) {
                // Both the index and the value of curToOrig count from 1: curToOrig[1] = 3 gives o
                // = 2, and the first triple goes to doubles 6 to 8 of the target. An entry outside
                // 1..n is skipped.
                const int o = mm->curToOrig[i + 1] - 1;
                if (o < 0 || o >= n) continue;
                std::memcpy(target + 3 * o, cart + 3 * i, 3 * sizeof(double));
            }
        } else {
            // memmove, because the caller may publish the target buffer itself, in which case
            // source and destination overlap.
            std::memmove(target, cart, sizeof(double) * 3 * static_cast<size_t>(n));
        }
        // Applied to the target after the reordering, so the coordinates the minimizer works on
        // stay in their own frame.
        if (mm->runFlags & kRunUnrotate) {
            const double* B = mm->backRotation;
            const double* t = mm->backTranslation;
            for (int i = 0; i < n; ++i) {
                double* p = target + 3 * i;
                // The copy is needed because p is overwritten row by row. With rows (0,-1,0),
                // (1,0,0), (0,0,1) and t = (0,0,5), the point (1,2,3) becomes (-2,1,8); without q
                // the second row would read -2 instead of 1.
                const double q[3] = {p[0], p[1], p[2]};
                for (int r = 0; r < 3; ++r) p[r] = B[3 * r] * q[0] + B[3 * r + 1] * q[1] + B[3 * r + 2] * q[2] + t[r];
            }
        }
    }
    // The extra copies are filled in every mode that has them, and as the arrays stand: neither
    // the reordering nor the back rotation above is applied to them.
    if (mm->extraCopyA != nullptr && mm->driverVectors != nullptr)
        std::memcpy(mm->extraCopyA, mm->driverVectors, sizeof(double) * 3 * static_cast<size_t>(n));
    if (mm->extraCopyB != nullptr && pars != nullptr && pars->atomVec3 != nullptr)
        std::memcpy(mm->extraCopyB, pars->atomVec3, sizeof(double) * 3 * static_cast<size_t>(n));
    // The host must not write these fields, or its older values would replace what the engine
    // published.
    if (seg != nullptr && mm->run->engineSide) {
        seg->iteration = mm->iteration;
        seg->energy = mm->energy;
        seg->gradient = mm->gradient;
        seg->stepValue = mm->stepValue;
        seg->status = mmStatus(mm);
    }
}

// Thread body of mode 2. The record has to outlive it, which is why MM_destroy_shared joins before
// it lets go. Status goes from 1 to 3, or to 4 after a stop request, and the int result travels
// inside the returned pointer.
void* minimizeThreadFn(void* arg) {
    auto* mm = static_cast<MmMolecule*>(arg);
    mmSetStatus(mm, 1);
    // Called without the MM lock, because the publications made during the run take that mutex
    // themselves and it cannot be locked twice by one thread.
    const int result = doMinimize(mm);
    // A stopped run ends at a whole step, its last publication complete.
    mmSetStatus(mm, mmStopRequested(mm) ? 4 : 3);
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

// --- Segment (mode 1) ---------------------------------------------------------

int64_t align8(int64_t v) { return (v + 7) & ~int64_t{7}; }

// Can be called repeatedly: a second call finds no mapping and no name left to remove. Unlinking
// takes away the name only; an engine that has the segment mapped keeps its memory until it unmaps
// it or exits.
void removeSegment(MmRunState* s) {
    if (s->seg != nullptr) {
        munmap(s->seg, static_cast<size_t>(s->segSize));
        s->seg = nullptr;
    }
    if (!s->unlinked && s->name[0] != '\0' && !s->engineSide) {
        shm_unlink(s->name);
        s->unlinked = true;
    }
}

}  // namespace

// Builds the segment with all the input of the run, since the engine gets nothing else but its
// name and size. Returns 0, or 16 with neither mapping nor name left behind. The bond table must
// exist by now, because mmAttachSegment refuses a segment whose bondTableInts is 0.
int MM_create_shared_mem(MmMolecule* mm) {
    MmRunState* s = stateOf(mm);
    if (s == nullptr) return 16;
    const int n = mm->nAtoms;
    int maxCons = mm->maxCons;
    // Without this a record with constraints but no stated capacity would get an empty constraint
    // block, and the copy below would run into the block after it.
    if (mm->nCons > 0 && maxCons == 0) maxCons = mm->nCons;
    const int64_t size = mmSegmentSize(n, mm->bondTableInts, maxCons);
    int fd = -1;
    // Tries up to eleven names, for user 1000 and process 4242 from /ov_mm.1000.4242.0 to
    // /ov_mm.1000.4242.10. O_EXCL makes an existing name fail with EEXIST instead of opening a
    // segment of another run; any other error ends the search at once.
    for (int attempt = 0; attempt <= 10; ++attempt) {
        std::snprintf(s->name, sizeof s->name, "/ov_mm.%u.%d.%d", static_cast<unsigned>(getuid()),
                      static_cast<int>(getpid()), attempt);
        fd = shm_open(s->name, O_CREAT | O_EXCL | O_RDWR, 0600);
        if (fd >= 0) {
            s->unlinked = false;
            break;
        }
        if (errno != EEXIST || attempt == 10) {
            KX_printf("Error Creating shared memory segment\n");
            KX_printf(".....key = %s, size = %lld, try %d\n", s->name, static_cast<long long>(size), attempt);
            KX_printf("....error='%s'\n", std::strerror(errno));
            // After the last EEXIST the name belongs to a segment made elsewhere, so it is cleared
            // to keep removeSegment from unlinking it.
            s->name[0] = '\0';
            return 16;
        }
    }
    // A new object has size 0. The bytes ftruncate adds read as zero, which is what
    // mmAttachSegment takes as "no label" when the record has none.
    if (ftruncate(fd, size) != 0) {
        KX_printf("WARNING: error in getting shared-memory segment\n");
        close(fd);
        shm_unlink(s->name);
        s->name[0] = '\0';
        return 16;
    }
    void* base = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping stays valid after the descriptor is closed.
    close(fd);
    if (base == MAP_FAILED) {
        KX_printf("WARNING: error in getting shared-memory segment\n");
        shm_unlink(s->name);
        s->name[0] = '\0';
        return 16;
    }
    s->seg = static_cast<MmSegmentHeader*>(base);
    s->segSize = size;
    MmSegmentHeader* h = s->seg;
    std::memset(h, 0, sizeof *h);
    std::memcpy(h->magic, kMmSegmentMagic, sizeof h->magic);
    h->segKey = 0;
    h->segId = 0;
    // The size has to fit in 32 bits: mmAttachSegment compares this field with the full size and
    // refuses the segment if they differ.
    h->segSize = static_cast<int32_t>(size);
    h->recordSize = static_cast<int32_t>(sizeof(MmSegmentHeader));
    // Must be set before mmSegmentLayout, which places the first block at this offset.
    h->segDataOffset = static_cast<int32_t>(align8(sizeof(MmSegmentHeader)));
    mmSegmentLayout(h, n, mm->bondTableInts, maxCons);
    h->nAtoms = n;
    h->maxCons = maxCons;
    h->nCons = mm->nCons;
    h->bondTableInts = mm->bondTableInts;
    h->runFlags = mm->runFlags;
    h->engineFlags = mm->engineFlags;
    h->maxCycles = mm->maxCycles;
    h->runPrintLevel = mm->runPrintLevel;
    h->thawDrop = mm->thawDrop;
    h->options = mm->options;
    std::memcpy(h->NbRanges, mm->NbRanges, sizeof h->NbRanges);
    std::memcpy(h->backRotation, mm->backRotation, sizeof h->backRotation);
    std::memcpy(h->backTranslation, mm->backTranslation, sizeof h->backTranslation);
    // Stands for "no step published yet", as in mode 2.
    h->iteration = -1;
    char* b = reinterpret_cast<char*>(h);
    std::memcpy(b + h->coordsOffset, mm->coords, sizeof(double) * 3 * static_cast<size_t>(n));
    // Filled with the start geometry so that a host that looks before the engine's first
    // publication sees it instead of zeros.
    std::memcpy(b + h->segCoordTarget, mm->coords, sizeof(double) * 3 * static_cast<size_t>(n));
    std::memcpy(b + h->numbersOffset, mm->atomicNumbers, sizeof(int32_t) * static_cast<size_t>(n));
    auto* hints = reinterpret_cast<int32_t*>(b + h->hintsOffset);
    // Codes of -2000 and below reach the engine as 1, the others unchanged: -2001 becomes 1, -1999
    // stays.
    for (int i = 0; i < n; ++i) hints[i] = mm->hintCodes[i] <= -2000 ? 1 : mm->hintCodes[i];
    std::memcpy(b + h->bondTableOffset, mm->bondTable, sizeof(int32_t) * static_cast<size_t>(mm->bondTableInts));
    std::memcpy(b + h->freeOffset, mm->freeFlags, sizeof(int32_t) * static_cast<size_t>(n));
    if (mm->cons != nullptr && mm->nCons > 0)
        std::memcpy(b + h->consOffset, mm->cons, sizeof(MmConstraint) * static_cast<size_t>(mm->nCons));
    if (mm->labels != nullptr) std::memcpy(b + h->labelsOffset, mm->labels, static_cast<size_t>(n) * kMmLabelWidth);
    // Host and engine lock the same mutex inside the segment, and a mutex with default attributes
    // works within one process only. It must be ready before the launch, because the engine locks
    // it while attaching.
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    const int err = pthread_mutex_init(&h->lock, &attr);
    pthread_mutexattr_destroy(&attr);
    if (err != 0) {
        KX_printf("Unable to create client semaphore\n");
        removeSegment(s);
        return 16;
    }
    return 0;
}

// Starts the engine as "ov_mechanics -SM name size" from the folder in ORVA_MECHANICS.
// MM_create_shared_mem must have succeeded before, since mm->run is used unchecked. Every failure
// removes the segment and returns 16. pid may be null.
int launch_shm(MmMolecule* mm, int* pid) {
    MmRunState* s = mm->run;
    const char* folder = std::getenv("ORVA_MECHANICS");
    if (folder == nullptr || folder[0] == '\0') {
        KX_printf("ORVA_MECHANICS environment variable not defined\n");
        removeSegment(s);
        return 16;
    }
    const std::string path = std::string(folder) + "/ov_mechanics";
    if (access(path.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "Cannot access '%s'\n", path.c_str());
        removeSegment(s);
        KX_printf("%s is not executable\n", path.c_str());
        return 16;
    }
    char size[32];
    // The engine has to get the exact size: mmAttachSegment compares it with the size of the
    // shared object and with the header.
    std::snprintf(size, sizeof size, "%lld", static_cast<long long>(s->segSize));
    char* argv[] = {const_cast<char*>("ov_mechanics"), const_cast<char*>("-SM"), s->name, size, nullptr};
    pid_t child = -1;
    // The engine keeps 0, 1 and 2 only, as every program we start: a
    // descriptor of ours without close-on-exec would stay open as long as
    // it runs.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    const int err = posix_spawn(&child, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        KX_printf("Unable to fork minimizer\n");
        removeSegment(s);
        return 16;
    }
    s->pid = child;
    s->reaped = false;
    mm->enginePid = child;
    if (pid != nullptr) *pid = child;
    return 0;
}

namespace {

// Waits for the engine of mode 1 and takes its end state.
void reapEngine(MmMolecule* mm) {
    MmRunState* s = mm->run;
    // Without an engine, or with one already collected, there is nothing to wait for; a second
    // waitpid on the same pid would not find this child.
    if (s == nullptr || s->pid <= 0 || s->reaped) return;
    int wstatus = 0;
    // A signal handled by the host can interrupt the wait, which is then taken up again. Any other
    // error ends it. The exit status is not examined: the end state comes from the segment.
    while (waitpid(s->pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    s->reaped = true;
    if (s->seg != nullptr) {
        MmSegmentHeader* h = s->seg;
        pthread_mutex_lock(&h->lock);
        pullFromSegment(mm);
        // The engine's result coordinates, in the caller's order.
        const auto* src = reinterpret_cast<const double*>(reinterpret_cast<const char*>(h) + h->segCoordTarget);
        // Unlike the pulls during a run, which fill coordBuffer, this replaces the record's own
        // start coordinates with the result.
        std::memcpy(mm->coords, src, sizeof(double) * 3 * static_cast<size_t>(mm->nAtoms));
        mm->runResult = h->runResult;
        const bool ended = h->status == 3 || h->status == 4;
        pthread_mutex_unlock(&h->lock);
        // An engine that ended before mmDetachSegment leaves status 0 or 1 behind. Setting 4 keeps
        // a caller that polls the status from seeing a run still going.
        if (!ended) mmSetStatus(mm, 4);
    }
}

}  // namespace

// ===========================================================================
// Segment layout and the engine side
// ===========================================================================

int64_t mmSegmentSize(int n, int bondTableInts, int maxCons) {
    // Lays out a scratch header, so that the size and the offsets come from the same code and
    // cannot drift apart.
    MmSegmentHeader h{};
    h.segDataOffset = static_cast<int32_t>(align8(sizeof(MmSegmentHeader)));
    mmSegmentLayout(&h, n, bondTableInts, maxCons);
    return align8(h.labelsOffset + static_cast<int64_t>(n) * kMmLabelWidth) + 8;
}

// Places the blocks one after another from segDataOffset, each start rounded up to 8 bytes so that
// doubles are aligned. With n = 3 and bondTableInts = 10 the starts relative to segDataOffset are:
// coordinates 0, published coordinates 72, numbers 144, hints 160, bond table 176, free flags 216,
// constraints 232. Host and engine must both use this order.
void mmSegmentLayout(MmSegmentHeader* h, int n, int bondTableInts, int maxCons) {
    int64_t at = h->segDataOffset;
    auto take = [&](int64_t bytes) {
        const int64_t here = at;
        at = align8(at + bytes);
        return here;
    };
    h->coordsOffset = take(24LL * n);
    h->segCoordTarget = static_cast<int32_t>(take(24LL * n));
    h->numbersOffset = take(4LL * n);
    h->hintsOffset = take(4LL * n);
    h->bondTableOffset = take(4LL * bondTableInts);
    h->freeOffset = take(4LL * n);
    h->consOffset = take(static_cast<int64_t>(sizeof(MmConstraint)) * maxCons);
    h->labelsOffset = take(static_cast<int64_t>(kMmLabelWidth) * n);
}

// Engine side of the segment: checks and maps it, rebuilds a record from its blocks and reports
// the run as started. Returns null if the segment is refused or the record cannot be made, with
// the mapping undone.
MmMolecule* mmAttachSegment(const char* name, int64_t size) {
    if (name == nullptr || name[0] != '/' || std::strlen(name) >= kMmSegmentNameSize || size < 1 ||
        size < static_cast<int64_t>(sizeof(MmSegmentHeader))) {
        KX_printf("WARNING: error in getting shared-memory segment\n");
        return nullptr;
    }
    const int fd = shm_open(name, O_RDWR, 0);
    struct stat st;
    // The size must match exactly, since touching a mapped page beyond the end of the object
    // raises SIGBUS. The segment must also belong to the same user.
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size != size || st.st_uid != getuid()) {
        if (fd >= 0) close(fd);
        KX_printf("WARNING: error in getting shared-memory segment\n");
        return nullptr;
    }
    void* base = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (base == MAP_FAILED) {
        KX_printf("WARNING: error in getting shared-memory segment\n");
        return nullptr;
    }
    auto* h = static_cast<MmSegmentHeader*>(base);
    const int n = h->nAtoms;
    MmSegmentHeader check{};
    check.segDataOffset = h->segDataOffset;
    // The order of the tests matters: the counts are checked for range before mmSegmentSize
    // computes with them. recordSize catches a host and an engine built with different
    // MmSegmentHeader structs.
    bool ok = std::memcmp(h->magic, kMmSegmentMagic, sizeof h->magic) == 0 && h->segSize == size &&
              h->recordSize == static_cast<int32_t>(sizeof(MmSegmentHeader)) && n > 0 && h->bondTableInts > 0 &&
              h->maxCons >= 0 && h->nCons >= 0 && h->nCons <= h->maxCons &&
              mmSegmentSize(n, h->bondTableInts, h->maxCons) == size;
    if (ok) {
        mmSegmentLayout(&check, n, h->bondTableInts, h->maxCons);
        ok = check.coordsOffset == h->coordsOffset && check.labelsOffset == h->labelsOffset &&
             check.segCoordTarget == h->segCoordTarget;
    }
    if (!ok) {
        munmap(base, static_cast<size_t>(size));
        KX_printf("WARNING: the shared-memory segment is not a mechanics run\n");
        return nullptr;
    }
    // The mutex lies in the header, so it is taken only after the header was accepted. Each return
    // from here on has to unlock it, and do so before unmapping.
    pthread_mutex_lock(&h->lock);
    MmMolecule* mm = createMmMolecule(n, h->maxCons, nullptr, nullptr);
    if (mm == nullptr) {
        pthread_mutex_unlock(&h->lock);
        munmap(base, static_cast<size_t>(size));
        return nullptr;
    }
    const char* b = static_cast<const char*>(base);
    const auto* coords = reinterpret_cast<const double*>(b + h->coordsOffset);
    const auto* numbers = reinterpret_cast<const int32_t*>(b + h->numbersOffset);
    const auto* hints = reinterpret_cast<const int32_t*>(b + h->hintsOffset);
    const auto* labels = b + h->labelsOffset;
    for (int i = 0; i < n; ++i) {
        char label[kMmLabelWidth + 1];
        // A label may fill its whole field without a terminator, so it is copied to a buffer with
        // room for one. setMmAtom counts atoms from 1, the blocks from 0.
        std::memcpy(label, labels + static_cast<size_t>(i) * kMmLabelWidth, kMmLabelWidth);
        label[kMmLabelWidth] = '\0';
        setMmAtom(mm, i + 1, numbers[i], label[0] != '\0' ? label : nullptr, nullptr, coords + 3 * i, 0);
        mm->hintCodes[i] = hints[i];
    }
    // The connection table as the host had it (its header gives its size).
    const auto* table = reinterpret_cast<const int32_t*>(b + h->bondTableOffset);
    // dupBondTable gets no length, so the table's own count in table[4] must agree with the header
    // first. If it does not, the record keeps the table it was created with.
    if (table[4] == h->bondTableInts) {
        // The old table is freed only once the copy exists, so a failed copy leaves the record
        // with a usable table.
        int32_t* copy = dupBondTable(table);
        if (copy != nullptr) {
            freeBondTable(mm->bondTable);
            mm->bondTable = copy;
            mm->bondTableInts = h->bondTableInts;
        }
    }
    std::memcpy(mm->freeFlags, b + h->freeOffset, sizeof(int32_t) * static_cast<size_t>(n));
    if (h->nCons > 0 && mm->cons != nullptr) {
        std::memcpy(mm->cons, b + h->consOffset, sizeof(MmConstraint) * static_cast<size_t>(h->nCons));
        mm->nCons = h->nCons;
    }
    mm->options = h->options;
    std::memcpy(mm->NbRanges, h->NbRanges, sizeof h->NbRanges);
    std::memcpy(mm->backRotation, h->backRotation, sizeof h->backRotation);
    std::memcpy(mm->backTranslation, h->backTranslation, sizeof h->backTranslation);
    mm->runFlags = h->runFlags;
    mm->engineFlags = h->engineFlags;
    mm->maxCycles = h->maxCycles;
    mm->runPrintLevel = h->runPrintLevel;
    mm->thawDrop = h->thawDrop;
    mm->runMode = 1;
    MmRunState* s = stateOf(mm);
    if (s != nullptr) {
        s->seg = h;
        s->segSize = size;
        s->engineSide = true;
        std::snprintf(s->name, sizeof s->name, "%s", name);
    }
    // Written to the segment as well, so that the host sees the engine running before the first
    // publication.
    h->status = 1;
    mmSetStatus(mm, 1);
    pthread_mutex_unlock(&h->lock);
    MM_glbl_FF = mm;
    MM_shm_mode = 1;
    return mm;
}

// Last write of the engine, made before it exits; the host picks the values up in reapEngine. The
// coordinates are not written here, so the host gets those of the last publication. A second call
// does nothing, because seg is null by then.
void mmDetachSegment(MmMolecule* mm, int returnCode) {
    if (mm == nullptr || mm->run == nullptr || mm->run->seg == nullptr) return;
    MmSegmentHeader* h = mm->run->seg;
    pthread_mutex_lock(&h->lock);
    h->returnCode = returnCode;
    h->runResult = mm->runResult;
    h->energy = mm->energy;
    h->gradient = mm->gradient;
    h->iteration = mm->iteration;
    // reapEngine accepts 3 and 4 as a regular end. A stop request or the kResultSoftKill bit makes
    // it 4.
    h->status = mmShouldStop(mm) || (mm->runResult & kResultSoftKill) ? 4 : 3;
    pthread_mutex_unlock(&h->lock);
    // Comes after the unlock, since the mutex is part of the memory being unmapped.
    munmap(h, static_cast<size_t>(mm->run->segSize));
    mm->run->seg = nullptr;
}

// ===========================================================================
// The lock and publication
// ===========================================================================

void grab_sm(MmMolecule* mm) {
    if (mm == nullptr) return;
    // Every grab_sm needs a release_sm from the same thread, and a thread must not take the lock
    // twice. Modes 0, 4, 5, 6 and 8 go through without a lock.
    switch (mm->runMode) {
        case 2:
            if (mm->run != nullptr && mm->run->lockMade) pthread_mutex_lock(&mm->run->lock);
            break;
        case 1:
            if (mm->run != nullptr && mm->run->seg != nullptr) {
                pthread_mutex_lock(&mm->run->seg->lock);
                // The host's record is thus up to date whenever it holds the lock. The engine
                // skips this, as it would overwrite its newer values with the ones it published
                // last.
                if (!mm->run->engineSide) pullFromSegment(mm);
            }
            break;
        case 3:
        case 7:
            KX_printf("WARNING: unknown shared-memory method (wait_to_write)\n");
            break;
        default:
            break;
    }
}

// Tests the same conditions as grab_sm, so runMode, lockMade and seg must not change between the
// two calls, or the mutex would stay locked.
void release_sm(MmMolecule* mm) {
    if (mm == nullptr) return;
    switch (mm->runMode) {
        case 2:
            if (mm->run != nullptr && mm->run->lockMade) pthread_mutex_unlock(&mm->run->lock);
            break;
        case 1:
            if (mm->run != nullptr && mm->run->seg != nullptr) pthread_mutex_unlock(&mm->run->seg->lock);
            break;
        case 3:
        case 7:
            KX_printf("WARNING: unknown shared-memory method (release_sm)\n");
            break;
        default:
            break;
    }
}

// The caller must not hold the lock already, since grab_sm takes it here.
void copyToShared(const double* coords, const double* energy, const double* gradient, const int* step,
                  MmMolecule* mm, MerckPars* pars) {
    if (mm == nullptr) return;
    grab_sm(mm);
    copyToSharedBlock(coords, energy, gradient, step, mm, pars);
    release_sm(mm);
}

// Publishes for a minimizer that knows only its MerckPars, reaching the record through pars->mol.
// The callback runs after the lock was released, so it may call grab_sm itself; its return value
// is passed on, and without a callback the result is 0.
int update_shared_(const double* coords, const double* energy, const double* gradient, const int* step,
                   MerckPars* pars) {
    if (pars == nullptr || pars->mol == nullptr) return 0;
    MmMolecule* mm = pars->mol;
    copyToShared(coords, energy, gradient, step, mm, pars);
    if (gMinimizeCB != nullptr) return gMinimizeCB(mm->coordBuffer, &mm->energy, &mm->gradient, &mm->iteration);
    return 0;
}

// The variant for Cartesian coordinates: with null pars the intcrd2catm step is skipped, and
// stepValue and extraCopyB keep their contents.
int mmPublish(MmMolecule* mm, const double* cart, const double* energy, const double* gradient, const int* step) {
    if (mm == nullptr) return 0;
    copyToShared(cart, energy, gradient, step, mm, nullptr);
    if (gMinimizeCB != nullptr) return gMinimizeCB(mm->coordBuffer, &mm->energy, &mm->gradient, &mm->iteration);
    return 0;
}

// Set it before a mode 2 run starts, because the thread reads the pointer without a lock. Null
// switches the calls off.
void MM_SetMinimizeCB(MmMinimizeCB callback) { gMinimizeCB = callback; }

// ===========================================================================
// Starting and ending runs
// ===========================================================================

int MM_init_shared(int mode, MmMolecule* mm, int* pid) {
    // Set before anything starts, because the lock, the publication and the cleanup all choose
    // their branch by runMode.
    mm->runMode = mode;
    mmSanityCheck(mm, 0, 0);
    switch (mode) {
        // Nothing has to be started here. For modes 6 and 8 startMmMinimize2 does the work itself
        // through mechWrapper.
        case 0: case 4: case 5: case 6: case 7: case 8:
            break;
        case 1: {
            const int st = launch_shm(mm, pid);
            if (st != 0) return st;
            break;
        }
        case 2: {
            MmRunState* s = stateOf(mm);
            if (s == nullptr) return 16;
            // The mutex is made once and serves later runs of the record too, since
            // MM_finish_shared joins the thread but leaves the lock.
            if (!s->lockMade) {
                const int err = pthread_mutex_init(&s->lock, nullptr);
                if (err != 0) {
                    KX_printf("WARNING: cannot setup condition mutexes for energy calc. (%d)\n", err);
                    return 16;
                }
                s->lockMade = true;
            }
            // Status, iteration and stop request are reset before pthread_create; afterwards the
            // new thread may have set them already, and its values would be lost.
            mmSetStatus(mm, 0);
            mm->iteration = -1;
            mmRequestStop(mm, 0);
            const int err = pthread_create(&s->thread, nullptr, minimizeThreadFn, mm);
            if (err != 0) {
                KX_printf("Warning Error createing threads in minimizer (err=%d)\n", err);
                return 16;
            }
            s->threadStarted = true;
            break;
        }
        default:
            KX_printf("WARNING: unknown shared-memory method %d (init_shared)\n", mode);
            return 16;
    }
    MM_shm_mode = mm->runMode;
    return 0;
}

// Starts a run and hands out pointers into the record, so the caller can follow live values. Each
// output may be null. Returns -1 for a refused start, 16 if setting up the run failed, otherwise 0
// or the result of mechWrapper. The returns before the output block leave those outputs unset.
int startMmMinimize2(MmMolecule* mm, int mode, int32_t** iteration, int32_t** status, double** energy,
                     double** gradient, double** coordBuffer, double** backRotation, double** hessian,
                     double** extraCopyA, double** extraCopyB, void*, double** stepValue, int32_t** nCheckpoints,
                     unsigned char** checkpointFrames, unsigned char** checkpointRecords) {
    if (mm == nullptr) return -1;
    // A record runs once at a time: a second start on a running record is refused.
    if (mm->run != nullptr && mm->run->threadStarted) return -1;
    const size_t n3 = 3 * static_cast<size_t>(mm->nAtoms);
    // Replaces the array of the previous run with a zeroed one that has room for one atom more:
    // 100 atoms give 303 doubles. Pointers from an earlier start become invalid. Without an output
    // pointer the field stays as it is.
    auto freshCopy = [&](double*& field, double** out) {
        if (out == nullptr) return;
        std::free(field);
        field = static_cast<double*>(std::calloc(n3 + 3, sizeof(double)));
        *out = field;
    };
    // The extra copies are filled by publications from the start.
    freshCopy(mm->extraCopyA, extraCopyA);
    freshCopy(mm->extraCopyB, extraCopyB);
    int result = 0;
    switch (mode) {
        case 1:
            if (MM_create_shared_mem(mm) != 0) return -1;
            mm->runMode = 1;
            if (MM_init_shared(1, mm, nullptr) != 0) {
                // Removes what is left of the segment; as no engine was started, there is no
                // process to wait for.
                MM_finish_shared(mm);
                return -1;
            }
            std::free(mm->coordBuffer);
            // The host's private copy of the published coordinates. It holds zeros until the first
            // grab_sm or the end of the run fills it.
            mm->coordBuffer = static_cast<double*>(std::calloc(3 * (static_cast<size_t>(mm->maxAtoms) + 1), sizeof(double)));
            break;
        case 2:
        case 6:
            // Must be done before MM_init_shared: the thread of mode 2 may publish into this
            // buffer as soon as it exists.
            std::free(mm->coordBuffer);
            mm->coordBuffer = static_cast<double*>(std::calloc(3 * (static_cast<size_t>(mm->maxAtoms) + 1), sizeof(double)));
            if (mm->coordBuffer == nullptr) return 16;
            result = MM_init_shared(mode, mm, nullptr);
            break;
        case 0: case 3: case 7: case 8:
            result = MM_init_shared(mode, mm, nullptr);
            break;
        // Modes 4 and 5 also end here: MM_init_shared accepts them, but they cannot be started
        // through this function.
        default:
            return -1;
    }
    // Modes 6 and 8 run to their end inside this call, so the pointers below then show final
    // values.
    if (result == 0 && (mode == 6 || mode == 8)) result = mechWrapper(mm);
    if (iteration != nullptr) *iteration = &mm->iteration;
    if (status != nullptr) *status = &mm->status;
    if (energy != nullptr) *energy = &mm->energy;
    if (gradient != nullptr) *gradient = &mm->gradient;
    // The array itself is handed out, not the address of the field, so the caller does not notice
    // when a later start replaces the buffer.
    if (coordBuffer != nullptr) *coordBuffer = mm->coordBuffer;
    if (backRotation != nullptr) *backRotation = mm->backRotation;
    if (hessian != nullptr) *hessian = mm->cartHessian;
    if (stepValue != nullptr) *stepValue = &mm->stepValue;
    // If there are no checkpoints, these three outputs are not touched, so the caller should
    // preset them.
    if (mm->checkpointEvery > 0 && mm->maxCheckpoints > 0 && mm->nCheckpoints > 0) {
        if (nCheckpoints != nullptr) *nCheckpoints = &mm->nCheckpoints;
        if (checkpointFrames != nullptr) *checkpointFrames = mm->checkpointFrames;
        if (checkpointRecords != nullptr) *checkpointRecords = mm->checkpointRecords;
    }
    return result;
}

int startMmMinimize(MmMolecule* mm, int mode, int32_t** iteration, int32_t** status, double** energy,
                    double** gradient, double** coordBuffer, double** backRotation, double** hessian) {
    return startMmMinimize2(mm, mode, iteration, status, energy, gradient, coordBuffer, backRotation, hessian,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Blocks until the run has ended by itself; to end it early, call interruptMmMinimizer first. The
// run state stays allocated, so MM_destroy_shared is still needed.
int MM_finish_shared(MmMolecule* mm) {
    MmRunState* s = mm->run;
    switch (mm->runMode) {
        case 2:
            // A thread may be joined once only. Clearing threadStarted guards against a second
            // join and allows the next start.
            if (s != nullptr && s->threadStarted) {
                void* result = nullptr;
                if (pthread_join(s->thread, &result) != 0)
                    KX_printf("WARNING: termination of minimzation thread failed\n");
                s->threadResult = reinterpret_cast<intptr_t>(result);
                s->threadStarted = false;
            }
            return 0;
        case 1:
            if (s != nullptr) {
                // Must come before removeSegment, because the results are read from the mapped
                // segment.
                reapEngine(mm);
                removeSegment(s);
            }
            return 0;
        case 0: case 4: case 5: case 6: case 8:
            return 0;
        default:
            KX_printf("WARNING: unknown shared-memory method %d (finished_shared)\n", mm->runMode);
            return 16;
    }
}

// Mode 2 returns kMmStopped for a stopped run and otherwise 0. Mode 1 returns -1 however the run
// ended, so its outcome has to be read from runResult and the status of the record.
int finishMmMinimize(MmMolecule* mm) {
    if (mm == nullptr) return 0;
    switch (mm->runMode) {
        case 0: case 4: case 5: case 6: case 8:
            return 0;
        case 2: {
            const int r = MM_finish_shared(mm);
            return mmStatus(mm) == 4 ? kMmStopped : r;
        }
        case 1:
            MM_finish_shared(mm);
            return -1;
        default:
            return -1;
    }
}

// Does not wait. Status 0 counts as working, as it covers the time between pthread_create and the
// thread's first action. False after a run does not replace finishMmMinimize, which still has to
// join the thread.
bool mmThreadWorking(const MmMolecule* mm) {
    if (mm == nullptr || mm->runMode != 2 || mm->run == nullptr || !mm->run->threadStarted) return false;
    return mmStatus(mm) <= 1;  // the thread sets 3 or 4 as it ends
}

// Only asks for the end and returns at once; finishMmMinimize does the waiting. Mode 2 sets the
// stop request, mode 1 sends SIGTERM, and the other modes ignore the call.
void interruptMmMinimizer(MmMolecule* mm) {
    if (mm == nullptr) return;
    if (mm->runMode == 2) {
        mmRequestStop(mm, 1);
    } else if (mm->runMode == 1 && mm->run != nullptr && !mm->run->engineSide && mm->run->pid > 0 &&
               !mm->run->reaped) {
        // Only the engine this run started is ever signalled.
        kill(mm->run->pid, SIGTERM);
    }
}

// Ends a run that is still going and frees its state. The record's arrays must still be valid,
// because reapEngine copies the engine's last results into them.
int MM_destroy_shared(MmMolecule* mm) {
    if (mm == nullptr || mm->run == nullptr) return 0;
    MmRunState* s = mm->run;
    int result = 0;
    switch (mm->runMode) {
        case 2:
            if (s->threadStarted) {
                // Never leave a thread running on a record being freed.
                mmRequestStop(mm, 1);
                pthread_join(s->thread, nullptr);
                s->threadStarted = false;
            }
            // Comes after the join, as the thread's publications use this mutex until it ends.
            if (s->lockMade) pthread_mutex_destroy(&s->lock);
            break;
        case 1:
            if (!s->engineSide) {
                if (s->pid > 0 && !s->reaped) {
                    kill(s->pid, SIGTERM);
                    reapEngine(mm);
                }
            }
            // On the engine side this only unmaps the segment; the name is left to the host.
            removeSegment(s);
            break;
        case 0: case 4: case 5: case 6: case 8:
            break;
        default:
            if (mm->runMode != 0) {
                KX_printf("WARNING: unknown shared-memory method (destroy_shared)\n");
                result = 16;
            }
    }
    delete s;
    mm->run = nullptr;
    return result;
}

// Meant for the end of the process. In the engine it detaches the segment, which reports the final
// status to the host, and does nothing if that has already happened. Modes 0 and 2 need no action
// here.
void MM_shm_exit() {
    if (MM_shm_mode == 1 && MM_glbl_FF != nullptr) {
        mmDetachSegment(MM_glbl_FF, 0);
    } else if (MM_shm_mode != 0 && MM_shm_mode != 2) {
        KX_printf("WARNING: Do not know how to correctly terminate from mode %d\n", MM_shm_mode);
    }
}
