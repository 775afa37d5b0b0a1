// Sphere unions of whole molecules against committed reference fixtures.
#include "property/volume/getVolume.h"

#include <gtest/gtest.h>
