// One run of the reaction-database readers over arbitrary bytes: the body
// of the fuzz target fuzz_tsdb and of the replay of its corpus.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "CLMacGUI/builder/tslib/CMol.h"
#include "CLMacGUI/builder/tslib/TsDatabase.h"

// Puts the bytes into a temporary file of its own, since the database functions take a path or a
// FILE, and sends that file through filtering, listing, reading by name, removal and block
// reallocation. The calls that only read come first, because removeDB and Frealloc may change the
// file. It returns 0 on each path.
inline int TsdbFuzzOne(const uint8_t* data, size_t size) {
    char path[] = "/tmp/fuzz_tsdbXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 0;
    if (size && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        unlink(path);
        return 0;
    }
    close(fd);
    static const int keys[3][5] = {{6, 8, 0}, {1, 6, 1, 7, 0}, {-1, 0}};
    for (const int* key : keys) {
        CMol** list = nullptr;
        const int n = filterDB(path, key, &list);
        for (int i = 0; i < n; ++i) freeMol(list[i]);
        std::free(list);
    }
    char** names = nullptr;
    const int n = listDB(path, &names);
    for (int i = 0; i < n; ++i) {
        // The file is opened anew for each name, so every search starts at the first block.
        if (FILE* f = std::fopen(path, "rb")) {
            freeMol(readDB(f, names[i], nullptr));
            std::fclose(f);
        }
        std::free(names[i]);
    }
    std::free(names);
    removeDB(path, 0);
    if (FILE* f = std::fopen(path, "r+b")) {
        Frealloc(Fmalloc(16, f), 64, f);
        std::fclose(f);
    }
    unlink(path);
    staticFree();
    return 0;
}
