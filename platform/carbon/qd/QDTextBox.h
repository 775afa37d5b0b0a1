// Sizing text boxes: the measure DrawThemeTextBox lays text out by, in a
// font given whole (a control's own font style, not only a theme font).
// Every note's and alert's text box takes its height from
// OVWrappedTextHeight in the font its text is drawn in, so that no box is
// measured in one font and drawn in another.
#pragma once

#include <string>

#include "platform/carbon/qd/QDThemeText.h"

// GetThemeTextDimensions in the font spec.
OSStatus OVTextDimensions(const OVFontSpec& spec, const std::string& utf8, bool wrapToWidth, Point* ioBounds,
                          int16_t* outBaseline);
// The height of the text wrapped at `width` in the font, as DrawThemeTextBox
// lays it out: the height a box must have to show every line. 0 for no text.
int OVWrappedTextHeight(const OVFontSpec& spec, const std::string& utf8, int width);
