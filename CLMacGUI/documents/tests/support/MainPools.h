// For tests below the view: the pools given stand for the main view's
// (new lists go there and their molecules count as live), through the io
// hooks that the view installs in the application (IoHooks.h). The hooks
// before are restored when the holder goes.
#pragma once

#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/model/EntityPools.h"

class ScopedMainPools {
  public:
    explicit ScopedMainPools(MolEntityPools* pools) : previous_(OVGetIoHooks()) {
        current() = pools;
        OVIoHooks hooks = previous_;
        hooks.mainPools = [] { return current(); };
        hooks.liveMolecule = [](const void* pointer) {
            MolEntityPools* pools = current();
            for (int32_t i = 0; pools && i < pools->moleculeCount; ++i)
                if (pools->molecules[i] == pointer) return 1;
            return 0;
        };
        OVSetIoHooks(hooks);
    }
    ~ScopedMainPools() {
        OVSetIoHooks(previous_);
        current() = nullptr;
    }
    ScopedMainPools(const ScopedMainPools&) = delete;
    ScopedMainPools& operator=(const ScopedMainPools&) = delete;

  private:
    static MolEntityPools*& current() {
        static MolEntityPools* pools = nullptr;
        return pools;
    }
    OVIoHooks previous_;
};
