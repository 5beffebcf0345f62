#include <gtest/gtest.h>
#include "vcl/sysutils.h"
TEST(SysUtils, Placeholder) { EXPECT_EQ(ExtractFileName(std::string("a\\b.txt"), 932), "b.txt"); }
