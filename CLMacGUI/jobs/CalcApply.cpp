// Checks, apply and submit shared by the Calculations dialogs.
#include "CLMacGUI/documents/CmdList.h"
#include "CLMacGUI/jobs/CalcApply.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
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
#include "CLMacGUI/model/Psi4Memory.h"
#include "CLMacGUI/jobs/CalcDialogModel.h"
#include "CLMacGUI/jobs/CommandList.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/jobs/Options.h"
#include "CLMacGUI/jobs/Steps.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/JobWords.h"
#include "CLMacGUI/model/Keywords.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Propin.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/App.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "CLMacGUI/shell/MoleculePalettes.h"
#include "kx/KXRuntime.h"

// The position in this list carries the charge: item n is charge n - 3, so Dianion (1) is -2,
// Neutral (3) is 0 and Dication (5) is 2. The closing '~' matters, because findNameIgnoringCase
// sees only items that a '~' ends.
const char kChargeNames[] = "Dianion~Anion~Neutral~Cation~Dication~";
// Here the position is the multiplicity itself: Singlet is 1 and "10" is item 10. Items may not be
// reordered or dropped, or both reading a field and filling it would shift.
const char kMultiplicityNames[] = "Singlet~Doublet~Triplet~Quartet~5~6~7~8~9~10~";

namespace {

constexpr int kCommandBufferSize = 16384;
// The modifier bit of the Option key; CalcApplyToList skips the element check while it is set.
constexpr UInt32 kOptionKeyBit = 0x800;

// Calls f with the atomic number of each atom, passing over null centres and numbers outside 1 to
// 103. Callers rely on that range to index arrays of 104 entries without a check of their own. A
// null molecule simply has no atoms.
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
    // The lengths are compared first, so part of a name never matches: "Cat" does not find
    // "Cation". The loop ends when no further '~' follows, and an empty text finds nothing because
    // no item is empty.
    for (const char* p = list; const char* end = std::strchr(p, '~'); p = end + 1, ++position)
        if (size_t(end - p) == text.size() && strncasecmp(p, text.c_str(), text.size()) == 0) return position;
    return -1;
}

std::string moleculeName(const _Molecule* molecule) { return molecule && molecule->name ? molecule->name : ""; }

void alert(const std::string& message, const char* explanation = nullptr) {
    NewCenteredAlert(kAlertStopAlert, message.c_str(), explanation, nullptr, nullptr, nullptr, 0, 0);
}

// A missing control reads as an empty text, and longer input is cut to 255 bytes.
std::string fieldText(ControlRef field) { return field ? OVControlText(field).substr(0, 255) : std::string(); }

// The elements each engine can treat at a level (from the installed MOPAC
// and psi4's basis library).
struct EngineElementsRow {
    const char* level;     // method or basis word, upper case
    const char* engine;
    const char* elements;  // atomic numbers as blank-separated ranges "1-20 30"
};
// The words are matched exactly against the result of upper(), so a row written in lower case
// would never be found.
const EngineElementsRow kEngineElements[] = {
#include "CLMacGUI/jobs/EngineElements.inc"
};

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string upper(const char* text) {
    std::string out = text ? text : "";
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Which atomic numbers 1..102 the set-up's calculation accepts: those the
// engine that runs it has for its semi-empirical method or its basis set;
// empty for every element (mechanics, effective core potentials, and
// levels the table does not know, which the engine refuses by name).
std::vector<int32_t> elementSet(const CalcSetup* setup) {
    if (setup->stdEcp) return {};
    // Semi-empirical set-ups are looked up by their method word, others by their basis set.
    const std::string level = std::strcmp(setup->theory, "Semi-Empirical") == 0 ? upper(setup->method)
                                                                                 : upper(setup->basis);
    if (level.empty()) return {};
    for (const EngineElementsRow& row : kEngineElements) {
        if (level != row.level) continue;
        // One slot per atomic number, with slot 0 unused, so that CheckElements can index it by z
        // directly.
        std::vector<int32_t> accepted(104, 0);
        std::istringstream ranges(row.elements);
        for (std::string range; ranges >> range;) {
            int from = 0, to = 0;
            // sscanf tells the two forms apart: "1-20" fills both numbers, while "30" fills one
            // and becomes the range 30 to 30. A piece that starts with no number gives n below 1
            // and marks nothing.
            const int n = std::sscanf(range.c_str(), "%d-%d", &from, &to);
            if (n == 1) to = from;
            for (int z = std::max(from, 1); n >= 1 && z <= to && z < 104; ++z) accepted[size_t(z)] = 1;
        }
        return accepted;
    }
    return {};
}

// The console file: appended to, never through a link, only when it is
// the user's own.
FILE* openConsoleFile() {
    // O_NOFOLLOW makes the open fail when the path itself is a symbolic link, and O_CLOEXEC keeps
    // the descriptor out of programs started later. The mode 0600 applies only when this call
    // creates the file.
    int fd = open("/tmp/OrvantaConsole.txt", O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat info;
    // O_CREAT also opens a file that already exists, so its kind and owner are still to be
    // checked. Asking the open descriptor rather than the path ensures that the file checked is
    // the file written.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid()) {
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, "a");
    // On success the FILE owns the descriptor and fclose closes it; after a failed fdopen it must
    // be closed here.
    if (!file) close(fd);
    return file;
}

// The number a charge or multiplicity text starts with (blanks, a sign and
// digits, as strtol reads them; 0 for none). False when it lies beyond the
// 32-bit range; *value is then the nearest end of the range.
bool fieldTextNumber(const std::string& text, int* value) {
    // strtoll sets errno on overflow but never clears it, so an old ERANGE would make a good
    // number look out of range.
    errno = 0;
    const long long n = std::strtoll(text.c_str(), nullptr, 10);
    // Two limits are tested: ERANGE catches what does not fit 64 bits, the comparisons what does
    // not fit 32. "3000000000" is read without error, yet returns false and leaves 2147483647 in
    // *value.
    const bool inRange = errno != ERANGE && n >= INT32_MIN && n <= INT32_MAX;
    *value = int(std::clamp<long long>(n, INT32_MIN, INT32_MAX));
    return inRange;
}

// A charge name (item n is the charge n - 3), else the number; false for a
// number beyond the 32-bit range.
bool chargeOfText(const std::string& text, int* charge) {
    // Names are tried first: "cation" is item 4 and gives 1. "-1" is no item, so it is read as a
    // number.
    const int named = findNameIgnoringCase(kChargeNames, text);
    if (named > 0) {
        *charge = named - 3;
        return true;
    }
    return fieldTextNumber(text, charge);
}

}  // namespace

int ValenceElectronCount(const _Molecule* molecule) {
    int n = 0;
    forEachAtom(molecule, [&](int z) { n += ValenceElectrons(z); });
    return n;
}

// Stores the charge and returns 1, or shows an alert and returns 0 with the set-up unchanged. The
// upper limit is twice the valence electron count, so a count of 8 lets 16 pass and refuses 17.
// There is no lower limit here beyond the 32-bit range.
int validateChargeText(const _Molecule* molecule, const char* text, CalcSetup* setup) {
    const std::string t = std::string(text ? text : "").substr(0, 255);
    int value = 0;
    if (!chargeOfText(t, &value) || value > 2 * ValenceElectronCount(molecule)) {
        alert("\"" + t + "\" is not a valid charge value for \"" + moleculeName(molecule) + "\".");
        return 0;
    }
    setup->charge = value;
    return 1;
}

// An empty or missing field passes as charge 0, since a text without digits reads as 0.
int validateCharge(const _Molecule* molecule, ControlRef field, CalcSetup* setup) {
    return validateChargeText(molecule, fieldText(field).c_str(), setup);
}

// Stricter than MultiplicityFromText: only a listed name or a whole number from 1 to 10 passes. An
// empty text is refused, unlike an empty charge.
int validateMultiplicityText(const char* text, CalcSetup* setup) {
    const std::string t = std::string(text ? text : "").substr(0, 255);
    int n = findNameIgnoringCase(kMultiplicityNames, t);
    // The name list holds digits only from 5 on, so "1" to "4" are looked up in a second list
    // whose positions are again the multiplicities: "3" is item 3.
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

// Turns the molecule into a count of atoms per atomic number, the form CountLevelElectrons takes.
// The array's 104 entries match the range forEachAtom guarantees.
LevelElectrons MoleculeLevelElectrons(const _Molecule* molecule, const CalcSetup* setup) {
    int32_t counts[104] = {};
    forEachAtom(molecule, [&](int z) { ++counts[z]; });
    return CountLevelElectrons(std::strcmp(setup->theory, "Semi-Empirical") == 0, setup->method, setup->basis, counts,
                               104);
}

// Judges the charge and multiplicity passed in, not those stored in the set-up. An empty refusal
// means the pair is allowed.
int CheckElectChargeMult(const _Molecule* molecule, const CalcSetup* setup, int charge, int multiplicity) {
    const std::string refusal =
        MultiplicityRefusal(moleculeName(molecule).c_str(), MoleculeLevelElectrons(molecule, setup), charge, multiplicity);
    if (refusal.empty()) return 1;
    alert(refusal, "Either the charge or multiplicity value needs to be modified.");
    return 0;
}

// Returns 1 when the request may go on, and 0 after an alert with the first refusal found. A line
// or property input that cannot be composed leaves the refusal empty and so passes here.
int CheckJobRequest(const _Molecule* molecule, const CalcSetup* setup) {
    if (std::string unkept = UnkeptWordRefusal(moleculeName(molecule).c_str(), setup); !unkept.empty()) {
        alert(unkept);
        return 0;
    }
    OVString* line = nullptr;
    OVString* properties = nullptr;
    std::string refusal;
    // A line that cannot be composed is reported by the job's composition.
    if (ComposeORVANTAKeywordsLine(setup, &line) == 0 && line && composePropin(molecule, setup, &properties) == 0) {
        // Graphics keywords of the options travel in neither the line nor
        // the property input, and no step takes them: judged with the
        // line, so that none is lost unseen.
        std::string judged = GetOVStringBuffer(line);
        for (const std::string& word : KeywordWords(setup->options))
            if (IsWordGraph(word.c_str())) judged += " " + word;
        // The keywords line as it is saved: one limit on every route.
        std::string saved;
        // The words are joined again with single blanks, so repeated blanks in the composed line
        // do not count towards the length limit.
        for (const std::string& word : KeywordWords(GetOVStringBuffer(line)))
            saved += (saved.empty() ? "" : " ") + word;
        // The length is measured on the saved form, without the graphics words added to judged.
        // The words themselves are judged only if the length passes.
        refusal = KeywordsLengthRefusal(saved);
        if (refusal.empty())
            refusal = JobRequestRefusal(judged.c_str(), setup->multiplicity,
                                        properties ? GetOVStringBuffer(properties) : nullptr);
    }
    DisposeOVString(&line);
    DisposeOVString(&properties);
    if (refusal.empty()) return 1;
    alert(refusal);
    return 0;
}

// An empty set from elementSet means no restriction, not that nothing is accepted.
int CheckElements(const _Molecule* molecule, const CalcSetup* setup) {
    const std::vector<int32_t> accepted = elementSet(setup);
    if (accepted.empty()) return 1;
    bool bad[104] = {};
    int count = 0, first = 0;
    forEachAtom(molecule, [&](int z) {
        // Skipping a z already marked makes count the number of different elements, not of atoms:
        // two iron atoms and one zinc give 2. Numbers above 102 lie outside what the table judges
        // and pass.
        if (z > 102 || accepted[size_t(z)] || bad[z]) return;
        bad[z] = true;
        ++count;
        // Keeps the lowest refused atomic number; the message for a single element names it.
        if (!first || z < first) first = z;
    });
    if (!count) return 1;
    const std::string level = setup->basis[0] ? setup->basis : setup->method;
    if (count == 1) {
        alert("The " + level + " method does not support " + atomLUT[first].name + " in molecule \"" +
              moleculeName(molecule) + "\".");
        return 0;
    }
    std::string symbols;
    // Walking by atomic number lists the symbols in that order, whatever the order of the atoms.
    for (int z = 1; z < 104; ++z)
        if (bad[z]) symbols += std::string(atomLUT[z].label) + " ";
    alert("The " + level + " method does not support the following elements found in molecule \"" +
              moleculeName(molecule) + "\":",
          symbols.c_str());
    return 0;
}

// Returns the reason the job needs too much memory, or an empty text if there is none. The limits
// come in as arguments and no alert is shown; CheckJobMemory supplies this machine's values and
// does the reporting.
std::string JobMemoryRefusalOf(const _Molecule* molecule, const CalcSetup* setup, long limitMB, long machineMB,
                               const std::string& limitFile) {
    if (std::strcmp(setup->theory, "Molecular Mechanics") == 0 || std::strcmp(setup->theory, "Semi-Empirical") == 0)
        return "";
    OVString* line = nullptr;
    std::string refusal;
    // A line that cannot be composed is reported by the job's composition.
    if (ComposeORVANTAKeywordsLine(setup, &line) == 0 && line) {
        // The level is read back from the composed keywords line, so the estimate follows the
        // words of the job rather than the separate set-up fields. That is why mechanics and
        // semi-empirical are tested once more below.
        const JobLevelWords level = ReadJobLevelWords(GetOVStringBuffer(line));
        int32_t counts[104] = {};
        forEachAtom(molecule, [&](int z) { ++counts[z]; });
        if (!level.mechanics && !level.semiEmpirical) {
            const LevelElectrons functions =
                CountLevelElectrons(false, level.method.c_str(), level.basis.c_str(), counts, 104);
            refusal = Psi4JobMemoryRefusal(GetOVStringBuffer(line), setup->multiplicity, setup->charge, counts, 104,
                                           functions.orbitals, limitMB, machineMB, limitFile);
        }
    }
    DisposeOVString(&line);
    return refusal;
}

int CheckJobMemory(const _Molecule* molecule, const CalcSetup* setup) {
    const std::string refusal =
        JobMemoryRefusalOf(molecule, setup, JobMemoryLimitMB(), MachineMemoryMB(), JobMemoryLimitFile());
    if (refusal.empty()) return 1;
    const std::string explanation =
        "Molecule \"" + moleculeName(molecule) + "\": a smaller basis set needs less memory too.";
    alert(refusal, explanation.c_str());
    return 0;
}

// Stops at the first molecule that fails. The failing check has already shown its alert, so a
// caller getting 0 needs no message of its own. Unlike CalcApplyToList, this also checks memory,
// and no modifier key skips the elements. A null list passes.
int CheckListBeforeSubmit(const _MoleculeList* list) {
    if (!list) return 1;
    for (int i = 0; i < list->count; ++i) {
        const _Molecule* m = list->molecules[i];
        if (!m) continue;
        if (!CheckLevelAvailable(&m->calc)) return 0;
        if (std::strcmp(m->calc.theory, "Molecular Mechanics") != 0 &&
            !CheckElectChargeMult(m, &m->calc, m->calc.charge, m->calc.multiplicity))
            return 0;
        if (!CheckJobRequest(m, &m->calc)) return 0;
        if (!CheckElements(m, &m->calc)) return 0;
        if (!CheckJobMemory(m, &m->calc)) return 0;
    }
    return 1;
}

// Shows no alert and applies no electron limit: a number beyond 32 bits becomes the nearest end of
// the range, and a text without a number becomes 0.
int ChargeFromText(const char* text) {
    int charge = 0;
    chargeOfText(text ? text : "", &charge);
    return charge;
}

// Always yields a usable value without an alert: "Triplet" gives 3 and "12" gives 12, while an
// empty text, "0" and "-2" give 1.
int MultiplicityFromText(const char* text) {
    const std::string t = text ? text : "";
    const int named = findNameIgnoringCase(kMultiplicityNames, t);
    if (named > 0) return named;
    int n = 0;
    fieldTextNumber(t, &n);
    return n > 0 ? n : 1;
}

// The word brings its own leading blank, as in " NMR", because nothing is put between it and the
// options already there.
void AppendOptionWord(CalcSetup* setup, const char* word) {
    // The strict comparison keeps one byte for the terminating null. A word that does not fit is
    // not cut short but noted whole, without its leading blanks.
    if (std::strlen(setup->options) + std::strlen(word) < sizeof setup->options) std::strcat(setup->options, word);
    else NoteUnkeptOptionWord(setup, word + std::strspn(word, " "));
}

// Looks for an unknown word in the composed line, so words from the options are covered too. A
// line that cannot be composed passes here.
int CheckLevelAvailable(const CalcSetup* setup) {
    OVString* line = nullptr;
    std::string unknown;
    if (ComposeORVANTAKeywordsLine(setup, &line) == 0 && line) unknown = UnknownJobWord(GetOVStringBuffer(line));
    DisposeOVString(&line);
    if (unknown.empty()) return 1;
    alert(unknown + " is not available on this system.");
    return 0;
}

// The reverse of ChargeFromText for display, limited to -10 to 10: -2 becomes item 1, "Dianion", 3
// becomes "3", and 25 is shown as "10".
void ChargeFieldText(int charge, char* out, size_t size) {
    if (charge < -10) charge = -10;
    if (charge > 10) charge = 10;
    char name[256];
    if (charge >= -2 && charge <= 2 && getStringChoice(kChargeNames, name, charge + 3)) std::snprintf(out, size, "%s", name);
    else std::snprintf(out, size, "%d", charge);
}

// The limits match the ten items of the list, so the lookup stays within it; 12 is shown as "10".
void MultiplicityFieldText(int multiplicity, char* out, size_t size) {
    if (multiplicity < 1) multiplicity = 1;
    if (multiplicity > 10) multiplicity = 10;
    char name[256] = "";
    getStringChoice(kMultiplicityNames, name, multiplicity);
    std::snprintf(out, size, "%s", name);
}

// Checks the dialog's input for every chosen molecule first and only then gives any of them the
// set-up, so a refused check leaves their set-ups as they were. Returns 0 when done, -50 without a
// valid current molecule, -128 after a refusal, or the error of RunCmdList.
int CalcApplyToList(_MoleculeList* list, CalcSetup* dialogSetup, const CalcApplyInput& input, UInt32 modifiers) {
    if (!list || list->current < 0 || list->current >= list->count) return -50;
    // The job's end reads its molecules back, set-up and all: no set-up is
    // given them meanwhile (the dialog stays, as for a second Submit).
    if (RefuseWhileListJobRuns(list->document, kJobRefusesEdit)) return -128;
    // The dialog keeps what it shows; the molecules get the level its
    // options name.
    CalcSetup applied = *dialogSetup;
    // From here on setup is the working copy. Only the charge and multiplicity go back to
    // dialogSetup.
    CalcSetup* setup = &applied;
    TakeLevelFromOptions(setup);
    const bool listFlag = (list->globalFlags & kListGlobalCalc) != 0;
    // The document is marked changed only when the "all molecules" choice really differs from the
    // stored flag.
    if (listFlag != input.allMolecules) {
        if (list->document) SetListDocDirtyAll(list->document);
        if (input.allMolecules) list->globalFlags |= kListGlobalCalc;
        else list->globalFlags &= ~kListGlobalCalc;
    }
    std::vector<_Molecule*> molecules;
    if (input.allMolecules) molecules.assign(list->molecules, list->molecules + list->count);
    else molecules.push_back(list->molecules[list->current]);

    if (!CheckLevelAvailable(setup)) return -128;
    // The boxes' words are checked with the rest of what the job asks.
    if (input.uvVis) AppendOptionWord(setup, " UVVIS");
    // The box words go into the working copy, so applying the same dialog twice does not pile them
    // up in its options.
    if (input.nmr) AppendOptionWord(setup, " NMR");
    for (_Molecule* m : molecules) {
        if (!validateChargeText(m, input.chargeText, setup) || !validateMultiplicityText(input.multiplicityText, setup))
            return -128;
        // Writes back the parsed values at once, so the dialog's set-up has them even if a later
        // check refuses.
        dialogSetup->charge = setup->charge;
        dialogSetup->multiplicity = setup->multiplicity;
        if (std::strcmp(setup->theory, "Molecular Mechanics") != 0 &&
            !CheckElectChargeMult(m, setup, setup->charge, setup->multiplicity))
            return -128;
        if (!CheckJobRequest(m, setup)) return -128;
        if (!(modifiers & kOptionKeyBit) && !CheckElements(m, setup)) return -128;
    }

    std::vector<char> commands(kCommandBufferSize);
    for (_Molecule* m : molecules) {
        int state = 0;
        // An error returns before this molecule's flags or set-up are changed. RunCmdList also
        // fills state, which the lines below depend on.
        if (int s = RunCmdList(m, setup, &state, commands.data(), int(commands.size()))) return s;
        if (state == 2 || state == 3 || state == 4) m->editFlags |= kEditVibrationFrame | kEditProperties;
        else if (state == 5) m->editFlags |= kEditProperties;
        // Must come before the set-up is copied into the molecule, or the two would always be
        // equal and the structure flag never set.
        if (setup->charge != m->calc.charge || setup->multiplicity != m->calc.multiplicity)
            m->editFlags |= kEditStructure;
        InvalidateMolData(m);
        m->calc = *setup;
        // The palettes and the spreadsheet are told only after the molecule has its new set-up.
        RefreshMoleculePalettes(m, kModelChangedResults);
        SpreadsheetMoleculeChanged(m);
    }
    if (gGLXArray[0]) InvalGLXView(gGLXArray[0]);
    return 0;
}

// Only posts the event. The submission runs later, through HandleStartSubmitEvent, so the result
// tells about the posting and not about the job.
int SendStartSubmitEvent(_MoleculeList* list) { return PostListEvent('SSub', list); }

OSStatus HandleStartSubmitEvent(EventRef event) {
    _MoleculeList* list = nullptr;
    OSStatus s = GetEventParameter(event, 'Mlst', 'magn', nullptr, sizeof list, nullptr, &list);
    // Submitting asks to save and may open Save As: modal work, which waits
    // until no other loop holds the program.
    if (s == noErr)
        OVRunModalWork(
            [](void* data) {
                // The list may have been closed while the submission waited.
                auto* waiting = static_cast<_MoleculeList*>(data);
                // The pointer may be stale by now, so nothing may be read through it before
                // ListIsOpen has confirmed it.
                if (ListIsOpen(waiting)) SubmitList(waiting);
            },
            list);
    // Tells whether the list could be read from the event, not whether the submission went
    // through.
    return s;
}

// Builds the commands as CalcApplyToList does, from a copy with the level taken from its options,
// but leaves the caller's set-up unchanged.
int PrintCommandListToConsole(_Molecule* molecule, const CalcSetup* setup) {
    if (!molecule) {
        std::fputs("PrintCalcInstructionsToConsole: couldn't determine current Molecule\n", stderr);
        return -50;
    }
    CalcSetup applied = *setup;
    TakeLevelFromOptions(&applied);
    std::vector<char> commands(kCommandBufferSize);
    int state = 0;
    if (int s = RunCmdList(molecule, &applied, &state, commands.data(), int(commands.size()))) return s;
    std::fputs(commands.data(), stderr);
    // The file is an extra: stderr already has the commands, and a console file that cannot be
    // opened still ends in 0.
    if (FILE* console = openConsoleFile()) {
        char date[51] = "";
        int count = 0;
        datestr_(date, &count, 50);
        // The text is ended here from the returned count, held to 50 so that the null stays inside
        // the 51-byte buffer.
        date[count < 50 ? count : 50] = '\0';
        std::fprintf(console, "%s: molecule %s\n%s", date, moleculeName(molecule).c_str(), commands.data());
        std::fclose(console);
    }
    return 0;
}
