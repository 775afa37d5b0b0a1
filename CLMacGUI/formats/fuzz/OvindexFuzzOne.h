// One fuzz input of the index reader: the bytes as an index file read into
// a fresh database; returns the number of clusters stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "CLMacGUI/formats/NameDatabase.h"

inline int OvindexFuzzOne(const uint8_t* data, size_t size) {
    CNameDatabase database;
    database.m_directoryArray.push_back("/nonexistent");
    static const uint8_t kEmpty = 0;
    FILE* in = fmemopen(const_cast<uint8_t*>(size ? data : &kEmpty), size ? size : 1, "rb");
    if (!in) return 0;
    if (size == 0) std::fgetc(in);  // an empty file
    database.ReadIndexStream(in, 0, "fuzz");
    std::fclose(in);
    for (auto& kv : database.clusters) {
        for (const CNameEntry* e : kv.second->entries) {
            if (e->fileIndex >= database.entryFiles.size()) std::abort();
            (void)e->GetCompoundName();
        }
    }
    return static_cast<int>(database.clusters.size());
}
