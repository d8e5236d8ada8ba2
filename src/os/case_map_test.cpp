#include "os/case_map.h"

#include <gtest/gtest.h>

namespace tevra::os {
namespace {

TEST(CaseMap, MapsEachCodePointOneToOne) {
  struct Case {
    char32_t lower, upper;
  };
  const Case cases[] = {
      {U'a', U'A'},
      {U'z', U'Z'},
      {U'\u00E9', U'\u00C9'},          // é É
      {U'\u03C3', U'\u03A3'},          // σ Σ
      {U'\u0436', U'\u0416'},          // ж Ж
      {U'\u0101', U'\u0100'},          // ā Ā
      {U'\U00010428', U'\U00010400'},  // Deseret, beyond the first 64K
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpperCodePoint(c.lower), c.upper) << static_cast<uint32_t>(c.lower);
    EXPECT_EQ(LowerCodePoint(c.upper), c.lower) << static_cast<uint32_t>(c.upper);
    EXPECT_EQ(UpperCodePoint(c.upper), c.upper) << static_cast<uint32_t>(c.upper);
    EXPECT_EQ(LowerCodePoint(c.lower), c.lower) << static_cast<uint32_t>(c.lower);
  }
}

TEST(CaseMap, MapsIntoOtherBlocksOneWay) {
  // Letters whose case partner lies elsewhere and maps back to another one.
  EXPECT_EQ(LowerCodePoint(U'\u0130'), U'i');       // İ
  EXPECT_EQ(LowerCodePoint(U'\u212A'), U'k');       // Kelvin sign
  EXPECT_EQ(LowerCodePoint(U'\u212B'), U'\u00E5');  // Angstrom sign
  EXPECT_EQ(UpperCodePoint(U'\u0131'), U'I');       // dotless ı
  EXPECT_EQ(UpperCodePoint(U'\u017F'), U'S');       // long s
}

TEST(CaseMap, KeepsWhatHasNoSingleMapping) {
  // No case at all, a digit and punctuation, the German sharp s (whose upper
  // case is two letters), and values that are not code points.
  for (char32_t c :
       {U'\u4E2D', U'7', U'_', U'.', U'\u00DF', char32_t{0xD800}, char32_t{0x110000}}) {
    EXPECT_EQ(UpperCodePoint(c), c) << static_cast<uint32_t>(c);
    EXPECT_EQ(LowerCodePoint(c), c) << static_cast<uint32_t>(c);
  }
}

}  // namespace
}  // namespace tevra::os
