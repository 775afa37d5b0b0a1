// Placing double bonds where the valences ask for them: a maximum matching
// of a general graph (Edmonds' blossoms, so odd rings fused to even ones
// match as well as even rings do), and the Kekule form of a structure's
// aromatic bonds that the writers of formats without an aromatic bond order
// use (MacroModel).
#pragma once

#include <utility>
#include <vector>

struct _Structure;

// A maximum matching of the graph of n vertices and the edges (vertex
// pairs, 0-based): the partner of each vertex, or -1. Each connected
// component costs about its size times its edges, after a greedy start.
std::vector<int> MaximumMatching(int n, const std::vector<std::pair<int, int>>& edges);

// The written order of every link of the structure (in link order): the
// link's own order, except that aromatic links (order 5) become 1 or 2 so
// that each atom of an aromatic system with room for one more bond (its
// other bonds and its aromatic links counted once fall short of the
// element's valence: C 4, N and P 3, O, S, Se and Te 2, B 3, the formal
// charge taken into account) gets one double bond where a matching allows.
std::vector<int> KekuleOrders(const _Structure* structure);
