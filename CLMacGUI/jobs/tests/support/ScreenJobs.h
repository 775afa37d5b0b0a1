// What the screen tests of a job read: the items of a popup's menu text,
// and the energy a molecule document holds once its job came back.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/presenter/sdl/tests/support/ScreenSession.h"

// The items of a popup as its menu text lists them ("a~b~").
inline std::vector<std::string> PopupItems(const char* tildeList) {
    std::vector<std::string> out;
    std::string item;
    for (const char* p = tildeList; *p; ++p)
        if (*p == '~') out.push_back(item), item.clear();
        else item += *p;
    return out;
}

// The energy a molecule document holds, or 0.
inline double DocumentEnergy(const std::string& path) {
    const std::string text = OVScreenSession::ReadFile(path);
    const size_t at = text.find("\nENERGY\n");
    double energy = 0;
    if (at == std::string::npos || std::sscanf(text.c_str() + at + 8, "%lf", &energy) != 1) return 0;
    return energy;
}
