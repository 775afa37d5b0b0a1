// The constraint offer for dependent geometry (see ConstraintOffer.h).
#include "CLMacGUI/builder/ConstraintOffer.h"

#include <cstdio>
#include <cstring>

#include "CLMacGUI/shell/Alerts.h"

int HelpfulDependentMessage(_Molecule* m, const char* name) {
    (void)m;
    // strchr also finds the terminating zero of "aeiou", so an empty name would count as a match;
    // the second test keeps it at "a". "angle" gives "an", "distance" gives "a".
    const char* article = std::strchr("aeiou", name[0]) && name[0] ? "an" : "a";
    char message[64];
    char explanation[320];
    // Both texts go into fixed buffers; snprintf cuts a name too long for them instead of writing
    // past the end.
    std::snprintf(message, sizeof message, "Unable to set dependent %s.", name);
    std::snprintf(explanation, sizeof explanation,
                  "This %s cannot be set directly, but it can be modified by creating %s %s constraint and "
                  "selecting Minimize from the Build menu.  Would you like OrvantaModel to create the constraint now?",
                  name, article, name);
    int answer = NewCenteredAlert(kAlertPlainAlert, message, explanation, "Cancel", nullptr, "Make Constraint", 9, 0);
    (void)answer;  // TODO(view): answer 3 -> AddConstraint on the molecule's view
    return -1;
}
