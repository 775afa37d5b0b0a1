#include <gtest/gtest.h>
TEST(Dft, Builds) {}
