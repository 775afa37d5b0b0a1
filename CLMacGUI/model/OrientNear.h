// Orienting again only the bonds that moving some centres can change: a
// bond's orientation (orientLink) reads its two ends and, for the twist of
// a multiple bond, their other neighbours. Code that moves a few atoms of
// a large structure calls this instead of orientLinks on the whole.
#pragma once

#include <vector>

struct _Center;

// orientLink on every bond of the moved centres and of their neighbours,
// each once.
void orientLinksNear(const std::vector<_Center*>& moved);
