// Adding amino-acid residues from the kit's templates: one residue at a
// free valence or a point, or a whole typed sequence. Main thread only.
#pragma once

struct _Molecule;
struct _Center;
struct _Link;

// Adds one residue of code 1-20 (isL 0 gives the mirror image) joined to
// the free valence (or placed with its alpha carbon at point), with the
// kit's backbone angles, amide angle and strand. *bond receives the new
// bond. Returns the open valence at the chain end where the next residue
// goes, or null when nothing was added. inSequence skips the final
// re-centring. centres and links are unused.
_Center* AddPeptide(_Molecule* m, _Center* valence, const double* point, int code, int isL, _Center** centres,
                    _Link** links, _Link** bond, int inSequence);
// Adds the residues of a typed sequence ("ala-gly.d pro"); a bad token shows
// an alert naming it and adds nothing. Returns the last residue's chain-end
// valence, or null.
_Center* addPeptideSequence(_Molecule* m, _Center* valence, const double* point, const char* text,
                            _Center** centres, _Link** links, _Link** bond);
