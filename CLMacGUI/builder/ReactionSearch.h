// The reaction search (command 'Tsch'): turns the arrows drawn on a
// molecule into a transition-state guess. It looks the reaction up in the
// reaction database "ts.db", changes the bond orders along the arrows,
// constrains the reacting bonds, minimises twice and sets the calculation
// task to "Transition State Geometry". One undo step "Undo Reaction".
#pragma once

#include <string>

struct _Molecule;

// The interactive minimizer the search runs: start returns 0 when a run
// started (then wait runs it to its end, or until the user stops it, and
// copies the coordinates back; true when stopped), else non-zero and
// nothing is waited for. A stopped run ends the search where it got.
struct ReactionMinimizer {
    int (*start)(_Molecule* molecule, const char* keywords);
    bool (*wait)(_Molecule* molecule);
};
// Installs the minimizer (null: the built-in one).
void SetReactionMinimizer(const ReactionMinimizer* minimizer);

// The database in the main bundle's Resources folder (the executable's
// folder + "/../Resources/ts.db"); empty when that folder is unknown.
std::string ReactionDatabasePath();

void reactionSearch(_Molecule* molecule);
// The search with a given database file.
void reactionSearchWithDatabase(_Molecule* molecule, const std::string& path);
