// What the screen tests of a job share: the items of a popup's menu text,
// menu items and the windows they open, the Calculations dialog opened
// with a Hartree-Fock level chosen, and the energy a molecule document
// holds once its job came back.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "CLMacGUI/jobs/CalcDialogModel.h"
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

// A menu item chosen; the main window gets the keyboard back afterwards.
inline bool ChooseAndFocusMain(const OVScreenSession& s, const std::vector<std::string>& path) {
    if (!s.ChooseMenuItem(path)) return false;
    s.WaitUntil([&] { return !s.MenuListOpen(0.1); }, 3);
    s.FocusMain();
    return true;
}

// A window a menu item opens, given the keyboard; its geometry, invalid
// when it did not open.
inline OVScreenSession::Geometry OpenWindowFromMenu(const OVScreenSession& s, const std::vector<std::string>& path,
                                                    const std::string& title) {
    if (!ChooseAndFocusMain(s, path)) return {};
    const unsigned long window = s.FindOtherWindow(title);
    if (!window) return {};
    s.Tool("xdotool windowfocus --sync " + std::to_string(window));
    s.WaitIdle(5);
    return s.WindowGeometry(window);
}

// The Calculations dialog's controls, in its content (resources/ui/Calculations.json).
constexpr int kCalcScreenTaskX = 200, kCalcScreenTaskY = 42, kCalcScreenTheoryX = 170, kCalcScreenTheoryY = 70;
constexpr int kCalcScreenBasisX = 330, kCalcScreenBasisY = 70, kCalcScreenSubmitX = 310, kCalcScreenSubmitY = 450;
constexpr int kCalcScreenOptionsX = 200, kCalcScreenOptionsY = 366;

// Setup > Calculations… with the task and a Hartree-Fock basis chosen
// through their popups; the dialog's geometry, invalid when a step failed.
inline OVScreenSession::Geometry OpenCalculationsWithHartreeFock(const OVScreenSession& s, const char* task,
                                                                  const char* basis) {
    if (!s.ChooseMenuItem({"Setup", "Calculations\xE2\x80\xA6"})) return {};
    const unsigned long dialog = s.FindWindow("^Calculations$");
    if (!dialog) return {};
    const OVScreenSession::Geometry d = s.WindowGeometry(dialog);
    const bool chosen =
        s.ChoosePopupItem(d.x + kCalcScreenTaskX, d.y + kCalcScreenTaskY, PopupItems(kCalcTaskMenu), task) &&
        s.ChoosePopupItem(d.x + kCalcScreenTheoryX, d.y + kCalcScreenTheoryY, PopupItems(kCalcTheoryMenu),
                          "Hartree-Fock") &&
        s.ChoosePopupItem(d.x + kCalcScreenBasisX, d.y + kCalcScreenBasisY, PopupItems(kCalcBasisMenu), basis);
    return chosen ? d : OVScreenSession::Geometry{};
}
