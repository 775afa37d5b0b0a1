// The process-wide state of the force-field set-up (tracked byte total,
// rule tables, type property rows, X types) kept for the program run.
#pragma once

// Puts all of it back to its start-up state, so that tests do not depend on
// their order. Not for use while a mechanics job runs.
void resetForceFieldStatics();
