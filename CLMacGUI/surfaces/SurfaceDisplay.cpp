// Surface display model: building a volume entity's mesh at its isovalue,
// phase swaps, colour indexes from the property range, and the rounding
// and labels of property ranges.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

// Prints value with the shown digits into text (9 bytes); returns the value
// read back.
float roundShown(float value, char* text) {
    // Infinities end up at the clamped limits too, so the logarithm below gets a finite number.
    if (std::isnan(value)) value = 0;  // a range without a value shows 0
    if (value > 9999.99f) value = 9999.99f;
    if (value < -9999.99f) value = -9999.99f;
    const double magnitude = std::fabs(double(value));
    // Aims at 7 characters, plus one for a minus sign: 12.5 has a floored logarithm of 1, so 4
    // decimals and "12.5000"; 1234.5 gets 2 and "1234.50". Below 1 the logarithm is negative or
    // undefined, hence the fixed 5.
    int digits = magnitude < 1 ? 5 : 5 - static_cast<int>(std::floor(std::log10(magnitude)));
    char buffer[64];
    // Rounding can add a digit before the point (-9.999999 gives -10.00000):
    // such a text is printed with one digit fewer so that it keeps to 8.
    for (;; --digits) {
        std::snprintf(buffer, sizeof buffer, value < 0 ? "%-8.*f" : "%-7.*f", digits < 0 ? 0 : digits, double(value));
        size_t n = std::strlen(buffer);
        while (n > 0 && buffer[n - 1] == ' ') buffer[--n] = '\0';
        if (n <= 8 || digits <= 0) break;
    }
    const size_t n = std::min<size_t>(std::strlen(buffer), 8);
    std::memcpy(text, buffer, n);
    text[n] = '\0';
    // Returning the printed value keeps the stored number and its label in step.
    return std::strtof(buffer, nullptr);
}

}  // namespace

// Rounds each limit given in place and hands out its text. A text is copied only when its limit
// was given too, since otherwise its buffer was not filled; each output needs 9 bytes.
void correctPotentials(float* minimum, float* maximum, char* minText, char* maxText) {
    char text[2][9];
    if (maximum) *maximum = roundShown(*maximum, text[1]);
    if (minimum) *minimum = roundShown(*minimum, text[0]);
    if (minText && minimum) std::memcpy(minText, text[0], 9);
    if (maxText && maximum) std::memcpy(maxText, text[1], 9);
}

void SetIEPropVals(_IsoEntity* e, float minimum, float maximum) {
    if (!e) return;
    char lo[9], hi[9];
    correctPotentials(&minimum, &maximum, lo, hi);
    SetIEKeywordValue(e, "PVAL=", (std::string(lo) + "@" + hi).c_str());
}

void MakePropertyAbsolute(char* text) {
    if (!text) return;
    // Upper case first makes the search for "MO" ignore case. A text without it ends in lower case
    // throughout, so "Density" becomes "density".
    for (char* p = text; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    if (std::strstr(text, "MO")) {
        makeTextAbsolute(text, 1);
        return;
    }
    for (char* p = text; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
}

void assignSurfaceColors(sur* s) {
    // A surface with a negative phase is left alone: its two meshes are coloured by phase, not by
    // property.
    if (!s || s->stripCounts[1] != 0 || !s->properties) return;
    const int32_t n = s->vertexCounts[0];
    if (!s->colors) {
        // An existing array is reused as it is, so it must already hold one index for each vertex
        // of the first mesh.
        s->colors = static_cast<int32_t*>(std::calloc(size_t(n > 0 ? n : 1), sizeof(int32_t)));
        if (!s->colors) return;
    }
    const double a = s->propMin, b = s->propMax, w = std::fabs(b - a);
    for (int32_t i = 0; i < n; ++i) {
        const double value = s->properties[i];
        int32_t index;
        if (std::isnan(value)) {
            index = 256;
        } else if (a == b) {
            index = 128;
        } else {
            // A reversed range (a above b) runs the scale backwards. With a = -1 and b = 1 the
            // value 0 gives 128, while 1 gives 256 and is held at 255.
            const double t = (a < b ? value - a : a - value) * 256 / w;
            index = t <= 0 ? 0 : t >= 255 ? 255 : static_cast<int32_t>(t);
        }
        s->colors[i] = index;
    }
}

// Must run after both phases are built, because swapSurfPhases does nothing while either one has
// no strips.
void CheckSwapPhases(_IsoEntity* e) {
    char value[kIsoValueMax + 1];
    if (!GetIEKeywordValue(e ? e->keywords : nullptr, value, sizeof value, "SWAP=") || std::strcmp(value, "1") != 0) return;
    swapSurfPhases(IsoEntityMesh(e));
}

void MakeIsoSurface(_Molecule* molecule, _IsoEntity* e, float isovalue) {
    sur* s = IsoEntityMesh(e);
    if (!s) return;
    _vl* v = s->geomVolume;
    char type[kIsoValueMax + 1] = "";
    GetIEKeywordValue(e->keywords, type, sizeof type, "TYPE=");
    std::string lower(type);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("mo") != std::string::npos) {
        // An isovalue of 0.03 gives one mesh at 0.03 and the other at -0.03. Building puts them
        // back in their plain order, so a stored swap has to be applied again afterwards.
        PosMcube(s, v, isovalue);
        NegMcube(s, v, -isovalue);
        CheckSwapPhases(e);
    } else {
        PosMcube(s, v, isovalue);
        NegMcube(s, nullptr, 0);
        // Property values belong to vertices, so they are loaded after the new mesh exists.
        if (e->pdisp >= 0 && s->propVolume) loadSurfProp(s, s->propVolume);
    }
    const double origin[3] = {0, 0, 0};
    calcSurfaceSphere(s, molecule && molecule->main ? molecule->main->centre : origin);
}

// ------------------------------------------------------------ list-wide changes

int GetIEPropRange(const _IsoEntity* e, float* minimum, float* maximum) {
    char text[kIsoValueMax + 1];
    if (!e || !GetIEKeywordValue(e->keywords, text, sizeof text, "PVAL=") || !text[0]) return 0;
    char* end = nullptr;
    const double lo = std::strtod(text, &end);
    // The number must be followed by a separator; otherwise the result is 0 and both outputs stay
    // untouched.
    if (end == text || !*end) return 0;
    *minimum = static_cast<float>(lo);
    *maximum = static_cast<float>(std::strtod(end + 1, nullptr));
    return 1;
}

// The range is half open: current molecule 2 gives 2 to 3. Without a list or a valid current
// molecule it is 0 to 0, so a loop over it does nothing.
void GetSurfChangeRange(const _MoleculeList* list, int* from, int* to) {
    *from = *to = 0;
    if (!list) return;
    if (list->globalFlags & kListGlobalSurf) {
        *to = list->count;
    } else if (list->current >= 0 && list->current < list->count) {
        *from = list->current;
        *to = list->current + 1;
    }
}
