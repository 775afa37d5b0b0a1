// Valences and ionic charges from the periodic table, for readers that
// place the bond orders and formal charges a file does not state. A
// charged atom of a main-group element has the electrons of its
// isoelectronic neighbour (q places to the left for a charge +q, to the
// right for -q) and takes that element's valences: B- and Al- of four
// bonds as C and Si, N+ as C, O+ as N, P- of six as S, I+ of two as Te,
// a halide's or Na+'s none as a noble gas.
#pragma once

#include <vector>

// The period (1-7) of an element; 0 outside 1-118.
int PeriodOf(int atomicNumber);

// The outer electrons of a main-group element: groups 1 and 2 and 13 to
// 18 (1 to 8; helium 2), and group 12, whose d shell is full (2); -1 for
// the other transition metals, the f block and atomic number 0.
int OuterElectrons(int atomicNumber);

// The valences, lowest first, of an atom of the element with the charge:
// those of a neutral atom of its outer electrons less the charge (v). The
// octet's first (v for v up to 4, 8 - v above: C 4, N 3, O 2, F 1, Ne 0);
// below the second period, with 5 to 7 electrons, the expanded ones in
// steps of 2 up to v (P 3 5, S 2 4 6, Cl 1 3 5 7); in the first period 1
// for one electron and 0 for none or two. Empty where the table says
// nothing (transition metals, v below 0 or above 8).
std::vector<int> IonValences(int atomicNumber, int charge);

// Whether bonds of that valence (sum of orders) fit the element at the
// charge.
bool FitsValence(int atomicNumber, int charge, int valence);

// The charges from -3 to +3 at which bonds of that valence to that many
// neighbours fit the element (a charge beyond one only where every outer
// electron then bonds, at least four: Cl+3 of four bonds, Si2- of six):
// those that fit by the octet first, then
// those that fit by an expanded valence, a charged atom's only where
// single bonds alone reach it (PF6-, SF5+, IF4+: the atoms of a
// hypervalent ion are held by single bonds; a neutral sulfone's need
// not be); each group by size, a negative charge before a positive
// one of the same size. 0 comes first where the neutral element fits;
// empty where the table says nothing.
std::vector<int> ChargesFitting(int atomicNumber, int valence, int neighbours);

// The valence a charged atom takes with hydrogens, its octet valence
// (N+ 4, O- 1, B- 4, C+ and C- 3, Cl- and Na+ 0); -1 where the table
// says nothing.
int ChargedValence(int atomicNumber, int charge);

// The charge a bare atom of the element takes as the ion of a salt: the
// metals that give up their outer electrons whole, groups 1 and 2, group
// 12 and group 13 below the second period (Na+, Mg2+, Zn2+, Al3+), and
// the halogens, -1; 0 for the rest (an atom of another group without
// bonds is taken for a molecule without its hydrogens: water's oxygen).
int BareIonCharge(int atomicNumber);

// Whether the element takes double and triple bonds when a reader places
// orders: groups 14 to 16 in periods 2 to 4, and boron (C, N, O, Si, P,
// S, Ge, As, Se, B). Halogens and heavier atoms take single bonds only.
bool TakesMultipleBonds(int atomicNumber);
