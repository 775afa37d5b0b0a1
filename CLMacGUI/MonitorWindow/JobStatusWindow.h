// The job status window: a small movable modal window that says a list has
// started, has finished, or how it failed. Words that arrive while it is up
// wait behind the ones shown: each dismissal shows the next, in the order
// they came, and the window closes after the last. Main thread only.
#pragma once

#include <string>

#include "CLMacGUI/jobs/JobEnd.h"
#include "CLMacGUI/shell/Documents.h"
#include "platform/carbon/qd/QDFonts.h"

enum JobStatusControl : SInt32 { kJobStatusPicture = 4400, kJobStatusMessage = 4401, kJobStatusExplanation = 4402,
                                 kJobStatusOK = 4410 };

OSStatus JobStatusInitDocument(_DocInfo* doc, const void* data);
// Posts 'Orvt'/'JSup' with a copy of the words ('JbPt'); its handler shows
// them (HandleJobStatusEvent). Installed as the jobs' status presenter.
OSStatus NewJobStatusDialogEvent(const ListEndWords& words);
OSStatus HandleJobStatusEvent(EventRef event);
// Queues the words behind those of the open window (and brings it to the
// front), or opens the window with them and runs it until every word shown
// has been dismissed (OK, Return, Enter, Command-period; Command-Q also
// asks the quit, which runs once the window has closed).
void ShowJobStatusWords(const ListEndWords& words);
// Replaces the open window's texts; 0 when no window is open.
int ChangeJobStatusMessage(const ListEndWords& words);
WindowRef IsJobStatusWindowVisible();
// The window's size for texts of these heights (see the layout below).
struct JobStatusLayout {
    short textWidth;
    short messageHeight, explanationHeight;
    short windowWidth, windowHeight;
};
// The texts are measured in the fonts their controls draw them in.
JobStatusLayout JobStatusLayoutFor(const OVFontSpec& messageFont, const OVFontSpec& explanationFont,
                                   short controlWidth, const std::string& message, const std::string& explanation);
