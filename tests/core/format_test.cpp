/*
 * Runs Format over a table of patterns covering item order, padding, rounding, grouping and
 * escaped braces. Items it can't fill stay in the text as written.
 */
#include <gtest/gtest.h>

#include "platform/core/format.hpp"
#include "platform/core/value.hpp"

using namespace core;

TEST(Format, FillsIndexedItems) {
  struct Case {
    std::string got;
    std::string want;
  };
  // 2.25 is exact in binary and lies halfway between 2.2 and 2.3, so expecting "2.2" pins rounding
  // to the even digit. D2 pads 5 to "05".
  const Case cases[] = {
      {Format("{0}.{1}.{2}", "Company", "Product", "bloom"), "Company.Product.bloom"},
      {Format("<b>{1}</b> {0}", "nick", ""), "<b></b> nick"},
      {Format("{1} then {0} then {1}", 1, 2), "2 then 1 then 2"},
      {Format("{0:D2}:{1:D2}", 5, 12), "05:12"},
      {Format("{0:D3}", -7), "-007"},
      {Format("{0:F1}", 2.25), "2.2"},
      {Format("{0:N0}", 1234567), "1,234,567"},
      {Format("{{0}} is {0}", true), "{0} is True"},
      {Format("missing {3} stays", 1), "missing {3} stays"},
      {Format("unclosed {0", 1), "unclosed {0"},
      {Format("{0}", Value(7)), "7"},
      {Format("{0}", 0.1f), "0.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}
