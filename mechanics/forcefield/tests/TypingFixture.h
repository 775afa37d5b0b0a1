// Signatures of small test molecules, and output capture for messages.
#pragma once

#include "kx/KXOutput.h"
#include "mechanics/forcefield/AtomTyping.h"
#include "mechanics/forcefield/tests/BondTableFixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace fixture {

struct Molecule {
    std::vector<int32_t> elements;
    std::vector<Bond> bonds;   // 1-based atoms
};

inline std::vector<AtomSignature> signaturesOf(const Molecule& m, int dump = 0) {
    BondTable table(static_cast<int>(m.elements.size()), m.bonds);
    std::vector<AtomSignature> sigs(m.elements.size());
    setMapSignatures(static_cast<int>(m.elements.size()), m.elements.data(), table.data(), sigs.data(), dump,
                     nullptr);
    return sigs;
}

// A rule row built in place (pattern fields set by the caller).
inline TypeTemplate rule(const char* name, int type, int element, int total, int priority = 0) {
    TypeTemplate t;
    std::memset(&t, 0, sizeof t);
    std::strncpy(t.name, name, 7);
    t.type = type;
    t.pattern.element = element;
    t.pattern.total = total;
    t.priority = priority;
    return t;
}

// Collects engine output while alive.
class Capture {
public:
    Capture() {
        text().clear();
        OVSetOutputCB(&Capture::append);
    }
    ~Capture() { OVSetOutputCB(nullptr); }
    const std::string& output() const { return text(); }

private:
    static std::string& text() {
        static std::string t;
        return t;
    }
    static void append(const char* s) { text() += s; }
};

}  // namespace fixture
