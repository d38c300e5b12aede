/*
 * Tests draw(n, random), which reads four little-endian bytes per attempt, redraws any value at or
 * above rejection_bound(n) and reduces an accepted value modulo n. The first refused read makes it
 * fail with Randomness.
 */
#include "generator/uniform_draw.h"

#include <gtest/gtest.h>

#include <vector>

#include "fakes/fake_random.h"

namespace quillory::generator {
namespace {

// The four bytes of v, least significant first, for one scripted read.
std::vector<std::uint8_t> le(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

TEST(RejectionBound, IsTheLargestMultipleOfNBelowTheMaximum) {
  struct Case {
    std::uint32_t n;
    std::uint32_t bound;
  };
  // For 26 the bound 0xFFFFFFEA is 26 × 165191049, so the 22 values from there to 0xFFFFFFFF are
  // rejected; 85 and 3 divide 0xFFFFFFFF, so only that single value is.
  for (const Case& c : {Case{26, 0xFFFFFFEA}, Case{8, 0xFFFFFFF8}, Case{85, 0xFFFFFFFF}, Case{3, 0xFFFFFFFF},
                        Case{2, 0xFFFFFFFE}, Case{128, 0xFFFFFF80}, Case{79, 0xFFFFFFFF - 0xFFFFFFFF % 79}}) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(rejection_bound(c.n), c.bound);
    EXPECT_EQ(rejection_bound(c.n) % c.n, 0u);
    // Between 1 and n values of the 2^32 are rejected.
    const std::uint64_t rejected = (std::uint64_t{1} << 32) - rejection_bound(c.n);
    EXPECT_GE(rejected, 1u);
    EXPECT_LE(rejected, c.n);
  }
}

TEST(UniformDraw, RedrawsAtTheBoundAndAcceptsJustBelowIt) {
  struct Case {
    std::uint32_t n;
    std::uint32_t first_rejected;
  };
  for (const Case& c :
       {Case{26, 0xFFFFFFEA}, Case{8, 0xFFFFFFF8}, Case{85, 0xFFFFFFFF}, Case{3, 0xFFFFFFFF}}) {
    SCOPED_TRACE(c.n);
    fakes::FakeRandom random;
    random.script(le(0xFFFFFFFF));            // always rejected
    random.script(le(c.first_rejected));      // the bound itself: rejected
    random.script(le(c.first_rejected - 1));  // accepted
    auto v = draw(c.n, random);
    ASSERT_TRUE(v.ok());
    // For n = 8, the accepted 0xFFFFFFF7 gives 7.
    EXPECT_EQ(*v, (c.first_rejected - 1) % c.n);
    EXPECT_EQ(random.calls(), 3u) << "each attempt reads its own four bytes";
  }
}

TEST(UniformDraw, ReadsTheFourBytesLittleEndian) {
  fakes::FakeRandom random;
  random.script({27, 0, 0, 0});  // big-endian would read 0x1B000000
  auto v = draw(26, random);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(*v, 1u);
  random.script({0x01, 0x02, 0x03, 0x04});
  auto w = draw(1000, random);
  ASSERT_TRUE(w.ok());
  // 0x04030201 is 67305985, so the draw is 985.
  EXPECT_EQ(*w, 0x04030201u % 1000);
}

TEST(UniformDraw, ARefusedReadFailsWithoutRetrying) {
  fakes::FakeRandom random;
  random.fail_on_call(1);
  auto v = draw(26, random);
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error(), GeneratorError::Randomness);
  EXPECT_EQ(random.calls(), 1u);
}

TEST(UniformDraw, ARefusalDuringRedrawsFailsToo) {
  fakes::FakeRandom random;
  random.script(le(0xFFFFFFFF));
  // The first read is rejected for 85, and the read for the redraw is refused.
  random.fail_on_call(2);
  auto v = draw(85, random);
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error(), GeneratorError::Randomness);
}

}  // namespace
}  // namespace quillory::generator
