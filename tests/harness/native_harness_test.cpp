// The native build runs its tests under AddressSanitizer and
// UndefinedBehaviorSanitizer: a test that would pass without them proves less.
#include <gtest/gtest.h>

#include <vector>

TEST(NativeHarness, SanitizersAreOn) {
#if defined(__SANITIZE_ADDRESS__)
  SUCCEED();
#else
  GTEST_SKIP() << "built without BRINDLE_SANITIZE";
#endif
}

TEST(NativeHarness, OutOfBoundsReadIsCaught) {
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_DEATH(
      {
        std::vector<int> v(4);
        volatile int* p = v.data();
        (void)p[4];
      },
      "heap-buffer-overflow");
#else
  GTEST_SKIP() << "built without BRINDLE_SANITIZE";
#endif
}
