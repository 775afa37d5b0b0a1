// Valences and ionic charges from the periodic table; see ElementValences.h.
#include "CLMacGUI/formats/ElementValences.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The last atomic number of each period.
constexpr int kPeriodEnds[] = {2, 10, 18, 36, 54, 86, 118};

// The group (1-18) of an element; 0 for the f block and outside 1-118.
// Periods 2 and 3 skip groups 3-12; periods 6 and 7 hold the 14 f-block
// elements after group 2 (La-Yb, Ac-No), Lu and Lr standing in group 3.
int GroupOf(int z) {
    const int period = PeriodOf(z);
    if (period == 0) return 0;
    const int position = z - (period == 1 ? 0 : kPeriodEnds[period - 2]);  // 1-based within the period
    if (period == 1) return position == 1 ? 1 : 18;
    if (period <= 3) return position <= 2 ? position : position + 10;
    if (period <= 5) return position;
    if (position <= 2) return position;
    return position <= 16 ? 0 : position - 14;
}

}  // namespace

int PeriodOf(int z) {
    for (int period = 1; period <= 7; ++period)
        if (z >= 1 && z <= kPeriodEnds[period - 1]) return period;
    return 0;
}

int OuterElectrons(int z) {
    const int group = GroupOf(z);
    if (z == 2) return 2;
    if (group == 1 || group == 2) return group;
    if (group == 12) return 2;
    if (group >= 13) return group - 10;
    return -1;
}

std::vector<int> IonValences(int z, int charge) {
    const int outer = OuterElectrons(z);
    if (outer < 0) return {};
    const int v = outer - charge;
    if (PeriodOf(z) == 1) {
        if (v == 1) return {1};
        return v == 0 || v == 2 ? std::vector<int>{0} : std::vector<int>{};
    }
    if (v < 0 || v > 8) return {};
    const int octet = v <= 4 ? v : 8 - v;
    std::vector<int> valences = {octet};
    if (PeriodOf(z) > 2 && v >= 5 && v <= 7)
        for (int expanded = octet + 2; expanded <= v; expanded += 2) valences.push_back(expanded);
    return valences;
}

bool FitsValence(int z, int charge, int valence) {
    const std::vector<int> valences = IonValences(z, charge);
    return std::find(valences.begin(), valences.end(), valence) != valences.end();
}

std::vector<int> ChargesFitting(int z, int valence, int neighbours) {
    std::vector<int> octet, expanded;
    for (int size = 0; size <= 3; ++size)
        for (int charge : {-size, size}) {
            if (size == 0 && charge != 0) continue;
            // A charge beyond one only where every outer electron left then
            // bonds, at least an octet's four (perchlorate's Cl+3, SiF6 2-):
            // no O3+ of three bonds as boron.
            const int electrons = OuterElectrons(z) - charge;
            if (size > 1 && (electrons < 4 || valence != electrons)) continue;
            const std::vector<int> valences = IonValences(z, charge);
            if (valences.empty()) continue;
            if (valences.front() == valence) {
                if (std::find(octet.begin(), octet.end(), charge) == octet.end()) octet.push_back(charge);
            } else if ((charge == 0 || neighbours == valence) &&
                       std::find(valences.begin() + 1, valences.end(), valence) != valences.end()) {
                if (std::find(expanded.begin(), expanded.end(), charge) == expanded.end()) expanded.push_back(charge);
            }
        }
    // A neutral fit, by the octet or expanded, comes first.
    std::vector<int> charges = octet;
    charges.insert(charges.end(), expanded.begin(), expanded.end());
    std::stable_partition(charges.begin(), charges.end(), [](int charge) { return charge == 0; });
    return charges;
}

int ChargedValence(int z, int charge) {
    const std::vector<int> valences = IonValences(z, charge);
    return valences.empty() ? -1 : valences.front();
}

int BareIonCharge(int z) {
    const int group = GroupOf(z);
    if (z == 1) return 0;
    if (group == 1 || group == 2) return group;
    if (group == 12) return 2;
    if (group == 13 && PeriodOf(z) > 2) return 3;
    if (group == 17) return -1;
    return 0;
}

bool TakesMultipleBonds(int z) {
    const int group = GroupOf(z), period = PeriodOf(z);
    if (group == 13) return period == 2;
    return group >= 14 && group <= 16 && period >= 2 && period <= 4;
}
