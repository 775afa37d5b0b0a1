// The About window ('ABOT'): the picture "About.png" of the application's
// resources with the version and an OK button, run modally by 'abou'.
#pragma once

#include "CLMacGUI/shell/Documents.h"
#include "platform/cf/CFString.h"

// Controls of the interface file "About" (window "About").
enum : SInt32 { kAboutImageView = 128, kAboutVersionText = 129, kAboutOKButton = 131 };

OSStatus AboutBoxInitDocument(_DocInfo* doc, const void* data);
// Opens the window (null when it could not be made); ShowAboutBox also
// runs it until OK.
WindowRef OpenAboutBox();
OSStatus ShowAboutBox();
// Puts "About.png" into the image view and sizes the window to it, then
// places and sets the version text. A missing picture changes nothing.
void LoadAboutImage(WindowRef window, CFStringRef version);
