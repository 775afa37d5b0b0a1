// areal1_, maxrad_ and effbornrad_.
#include "property/volume/BornRadius.h"

#include <gtest/gtest.h>
