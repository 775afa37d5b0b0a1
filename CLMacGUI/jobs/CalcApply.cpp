// Checks, apply and submit shared by the Calculations dialogs.
#include "CLMacGUI/documents/CmdList.h"
#include "CLMacGUI/jobs/CalcApply.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/jobs/CommandList.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/jobs/Options.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/App.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/PeriodicTable.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/shell/MoleculePalettes.h"
#include "kx/KXRuntime.h"

const char kChargeNames[] = "Dianion~Anion~Neutral~Cation~Dication~";
const char kMultiplicityNames[] = "Singlet~Doublet~Triplet~Quartet~5~6~7~8~9~10~";

namespace {

constexpr int kCommandBufferSize = 16384;
constexpr UInt32 kOptionKeyBit = 0x800;

// Valence electrons by atomic number 0..103.
constexpr int kValence[104] = {
    0,                                                                          // ?
    1, 2,                                                                       // H He
    1, 2, 3, 4, 5, 6, 7, 8,                                                     // Li-Ne
    1, 2, 3, 4, 5, 6, 7, 8,                                                     // Na-Ar
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2, 3, 4, 5, 6, 7, 8,                     // K-Kr
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2, 3, 4, 5, 6, 7, 8,                     // Rb-Xe
    1, 2, 3, 2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2, 2, 2, 3,                          // Cs-Lu
    4, 5, 6, 7, 8, 9, 10, 11, 2, 3, 4, 5, 6, 7, 8,                              // Hf-Rn
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};                        // Fr-Lr
static_assert(sizeof kValence / sizeof kValence[0] == 104, "one row per atomic number");

template <typename F>
void forEachAtom(const _Molecule* molecule, F f) {
    if (!molecule || !molecule->main) return;
    for (int i = 0; i < molecule->main->centreCount; ++i)
        if (const _Center* c = molecule->main->centres[i]; c && c->atomicNumber > 0 && c->atomicNumber < 104)
            f(c->atomicNumber);
}

// Position (from 1) of text in a '~' list ignoring case (the charge field's
// key filter turns typed letters into capitals); -1 when absent.
int findNameIgnoringCase(const char* list, const std::string& text) {
    int position = 1;
    for (const char* p = list; const char* end = std::strchr(p, '~'); p = end + 1, ++position)
        if (size_t(end - p) == text.size() && strncasecmp(p, text.c_str(), text.size()) == 0) return position;
    return -1;
}

std::string moleculeName(const _Molecule* molecule) { return molecule && molecule->name ? molecule->name : ""; }

void alert(const std::string& message, const char* explanation = nullptr) {
    NewCenteredAlert(kAlertStopAlert, message.c_str(), explanation, nullptr, nullptr, nullptr, 0, 0);
}

std::string fieldText(ControlRef field) { return field ? OVControlText(field).substr(0, 255) : std::string(); }

// Which atomic numbers 1..102 the set-up's calculation accepts; empty for
// every element.
std::vector<int32_t> elementSet(const CalcSetup* setup) {
    if (setup->stdEcp) return {};
    const std::string method = setup->method, basis = setup->basis;
    std::vector<int32_t> accepted(104, 0);
    auto fromFiles = [&](const char* a, const char* b) {
        fillSETable(a, accepted.data());
        fillSETable(b, accepted.data());
    };
    auto range = [&](int from, int to) {
        for (int z = from; z <= to; ++z) accepted[size_t(z)] = 1;
    };
    if (method == "MNDO") fromFiles("MNDO", "MNDOD");
    else if (method == "AM1") fromFiles("AM1", "AM1D");
    else if (method == "PM3") fromFiles("PM3", "PM3D");
    else if (basis == "STO-3G" || basis == "3-21G") range(1, 54);
    else if (basis == "6-31G*" || basis == "6-31G**" || basis == "6-31+G*") range(1, 36);
    else if (basis == "6-311G*" || basis == "6-311+G**") range(1, 18), range(31, 36);
    else return {};
    return accepted;
}

// The console file: appended to, never through a link, only when it is
// the user's own.
FILE* openConsoleFile() {
    int fd = open("/tmp/OrvantaConsole.txt", O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid()) {
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, "a");
    if (!file) close(fd);
    return file;
}

}  // namespace

int ValenceElectronCount(const _Molecule* molecule) {
    int n = 0;
    forEachAtom(molecule, [&](int z) { n += kValence[z]; });
    return n;
}

int validateChargeText(const _Molecule* molecule, const char* text, CalcSetup* setup) {
    const std::string t = std::string(text ? text : "").substr(0, 255);
    const int named = findNameIgnoringCase(kChargeNames, t);
    if (named > 0) {
        setup->charge = named - 3;
        return 1;
    }
    const long value = std::strtol(t.c_str(), nullptr, 10);
    if (value > 2L * ValenceElectronCount(molecule)) {
        alert("\"" + t + "\" is not a valid charge value for \"" + moleculeName(molecule) + "\".");
        return 0;
    }
    setup->charge = int32_t(value);
    return 1;
}

int validateCharge(const _Molecule* molecule, ControlRef field, CalcSetup* setup) {
    return validateChargeText(molecule, fieldText(field).c_str(), setup);
}

int validateMultiplicityText(const char* text, CalcSetup* setup) {
    const std::string t = std::string(text ? text : "").substr(0, 255);
    int n = findNameIgnoringCase(kMultiplicityNames, t);
    if (n <= 0) n = findNameIgnoringCase("1~2~3~4~", t);
    if (n <= 0) {
        alert("\"" + t + "\" is not a valid multiplicity value.");
        return 0;
    }
    setup->multiplicity = n;
    return 1;
}

int validateMultiplicity(ControlRef field, CalcSetup* setup) {
    return validateMultiplicityText(fieldText(field).c_str(), setup);
}

int CheckElectChargeMult(const _Molecule* molecule, int charge, int multiplicity) {
    const int electrons = ValenceElectronCount(molecule) - charge;
    if (electrons % 2 != multiplicity % 2) return 1;
    char text[400];
    std::snprintf(text, sizeof text,
                  "The multiplicity value [%d] is not valid for \"%s\" with a charge value of [%d].", multiplicity,
                  moleculeName(molecule).c_str(), charge);
    alert(text, "Either the charge or multiplicity value needs to be modified.");
    return 0;
}

int CheckElements(const _Molecule* molecule, const CalcSetup* setup) {
    const std::vector<int32_t> accepted = elementSet(setup);
    if (accepted.empty()) return 1;
    bool bad[104] = {};
    int count = 0, first = 0;
    forEachAtom(molecule, [&](int z) {
        if (z > 102 || accepted[size_t(z)] || bad[z]) return;
        bad[z] = true;
        ++count;
        if (!first || z < first) first = z;
    });
    if (!count) return 1;
    const std::string level = setup->basis[0] ? setup->basis : setup->method;
    if (count == 1) {
        alert("The " + level + " method does not support " + atomLUT[first].name + " in molecule \"" +
              moleculeName(molecule) + "\":");
        return 0;
    }
    std::string symbols;
    for (int z = 1; z < 104; ++z)
        if (bad[z]) symbols += std::string(atomLUT[z].label) + " ";
    alert("The " + level + " method does not support the following elements found in molecule \"" +
              moleculeName(molecule) + "\":",
          symbols.c_str());
    return 0;
}

int ChargeFromText(const char* text) {
    const std::string t = text ? text : "";
    const int named = findNameIgnoringCase(kChargeNames, t);
    return named > 0 ? named - 3 : int(std::strtol(t.c_str(), nullptr, 10));
}

int MultiplicityFromText(const char* text) {
    const std::string t = text ? text : "";
    const int named = findNameIgnoringCase(kMultiplicityNames, t);
    if (named > 0) return named;
    const long n = std::strtol(t.c_str(), nullptr, 10);
    return n > 0 ? int(n) : 1;
}

void AppendOptionWord(CalcSetup* setup, const char* word) {
    if (std::strlen(setup->options) + std::strlen(word) < sizeof setup->options) std::strcat(setup->options, word);
}

int CheckLevelAvailable(const CalcSetup* setup) {
    std::istringstream words(setup->options);
    for (std::string word; words >> word;)
        if (word.find('=') == std::string::npos && !IsKnownJobWord(word.c_str())) {
            alert(word + " is not available on this system.");
            return 0;
        }
    return 1;
}

void ChargeFieldText(int charge, char* out, size_t size) {
    if (charge < -10) charge = -10;
    if (charge > 10) charge = 10;
    char name[256];
    if (charge >= -2 && charge <= 2 && getStringChoice(kChargeNames, name, charge + 3)) std::snprintf(out, size, "%s", name);
    else std::snprintf(out, size, "%d", charge);
}

void MultiplicityFieldText(int multiplicity, char* out, size_t size) {
    if (multiplicity < 1) multiplicity = 1;
    if (multiplicity > 10) multiplicity = 10;
    char name[256] = "";
    getStringChoice(kMultiplicityNames, name, multiplicity);
    std::snprintf(out, size, "%s", name);
}

int CalcApplyToList(_MoleculeList* list, CalcSetup* setup, const CalcApplyInput& input, UInt32 modifiers) {
    if (!list || list->current < 0 || list->current >= list->count) return -50;
    const bool listFlag = (list->globalFlags & kListGlobalCalc) != 0;
    if (listFlag != input.allMolecules) {
        if (list->document) SetListDocDirtyAll(list->document);
        if (input.allMolecules) list->globalFlags |= kListGlobalCalc;
        else list->globalFlags &= ~kListGlobalCalc;
    }
    std::vector<_Molecule*> molecules;
    if (input.allMolecules) molecules.assign(list->molecules, list->molecules + list->count);
    else molecules.push_back(list->molecules[list->current]);

    if (!CheckLevelAvailable(setup)) return -128;
    for (_Molecule* m : molecules) {
        if (!validateChargeText(m, input.chargeText, setup) || !validateMultiplicityText(input.multiplicityText, setup))
            return -128;
        if (std::strcmp(setup->theory, "Molecular Mechanics") != 0 &&
            !CheckElectChargeMult(m, setup->charge, setup->multiplicity))
            return -128;
        if (!(modifiers & kOptionKeyBit) && !CheckElements(m, setup)) return -128;
    }
    if (input.uvVis) AppendOptionWord(setup, " UVVIS");
    if (input.nmr) AppendOptionWord(setup, " NMR");

    std::vector<char> commands(kCommandBufferSize);
    for (_Molecule* m : molecules) {
        int state = 0;
        if (int s = RunCmdList(m, setup, &state, commands.data(), int(commands.size()))) return s;
        if (state == 2 || state == 3 || state == 4) m->editFlags |= kEditVibrationFrame | kEditProperties;
        else if (state == 5) m->editFlags |= kEditProperties;
        if (setup->charge != m->calc.charge || setup->multiplicity != m->calc.multiplicity)
            m->editFlags |= kEditStructure;
        InvalidateMolData(m);
        m->calc = *setup;
        RefreshMoleculePalettes(m, kModelChangedResults);
        SpreadsheetMoleculeChanged(m);
    }
    if (gGLXArray[0]) InvalGLXView(gGLXArray[0]);
    return 0;
}

int SendStartSubmitEvent(_MoleculeList* list) { return PostListEvent('SSub', list); }

OSStatus HandleStartSubmitEvent(EventRef event) {
    _MoleculeList* list = nullptr;
    OSStatus s = GetEventParameter(event, 'Mlst', 'magn', nullptr, sizeof list, nullptr, &list);
    // The list may have been closed while the event waited.
    if (s == noErr && ListIsOpen(list)) SubmitList(list);
    return s;
}

int PrintCommandListToConsole(_Molecule* molecule, const CalcSetup* setup) {
    if (!molecule) {
        std::fputs("PrintCalcInstructionsToConsole: couldn't determine current Molecule\n", stderr);
        return -50;
    }
    std::vector<char> commands(kCommandBufferSize);
    int state = 0;
    if (int s = RunCmdList(molecule, setup, &state, commands.data(), int(commands.size()))) return s;
    std::fputs(commands.data(), stderr);
    if (FILE* console = openConsoleFile()) {
        char date[51] = "";
        int count = 0;
        datestr_(date, &count, 50);
        date[count < 50 ? count : 50] = '\0';
        std::fprintf(console, "%s: molecule %s\n%s", date, moleculeName(molecule).c_str(), commands.data());
        std::fclose(console);
    }
    return 0;
}
