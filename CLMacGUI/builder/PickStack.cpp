// The builder's least pick stack (see PickStack.h).
#include "CLMacGUI/builder/PickStack.h"

#include <cstring>

PickStack gBuilderPicks;

void clearBuilderPicks() { gBuilderPicks = PickStack{}; }

void doStackAction(_Molecule* m, const PickRecord& pick) {
    PickStack& s = gBuilderPicks;
    if (s.molecule != m) clearBuilderPicks();
    s.molecule = m;
    if (s.count > 0 && s.entries[s.count - 1].kind == pick.kind && s.entries[s.count - 1].object == pick.object) {
        s.entries[--s.count] = PickRecord{};
        return;
    }
    if (s.count == kPickStackDepth) {
        std::memmove(s.entries, s.entries + 1, sizeof(PickRecord) * (kPickStackDepth - 1));
        --s.count;
    }
    s.entries[s.count++] = pick;
}

bool popBuilderPick(PickRecord* out) {
    PickStack& s = gBuilderPicks;
    if (s.count == 0) return false;
    *out = s.entries[--s.count];
    s.entries[s.count] = PickRecord{};
    return true;
}
