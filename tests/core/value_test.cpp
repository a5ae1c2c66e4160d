/*
 * Checks a value that carries its own type: what each kind reports and prints, how reads of
 * another type behave, and lookup in a property map. Reads don't convert between types; a mismatch
 * yields null or the caller's fallback.
 */
#include <gtest/gtest.h>

#include "platform/core/value.hpp"

using namespace core;

namespace {
enum class Team { None = 0, Delta = 1, Recon = 2 };
}

TEST(Value, HoldsEachTypeAndReportsIt) {
  struct Case {
    Value value;
    ValueType type;
    std::string text;
  };
  // The quaternion constructor takes w first while the text prints it last, hence the 1 at the
  // end. An enumerator is stored as its number, so Recon prints as "2".
  const Case cases[] = {
      {Value(), ValueType::Null, "null"},
      {Value(true), ValueType::Bool, "True"},
      {Value(42), ValueType::Int, "42"},
      {Value(1.5f), ValueType::Float, "1.5"},
      {Value("Delta"), ValueType::Text, "Delta"},
      {Value(Vector3(1, 2, 3)), ValueType::Vector3, "(1.00, 2.00, 3.00)"},
      {Value(Quaternion(1, 0, 0, 0)), ValueType::Rotation, "(0.00000, 0.00000, 0.00000, 1.00000)"},
      {Value(std::vector<std::int32_t>{3, 4, 7}), ValueType::IntArray, "[3, 4, 7]"},
      {Value::FromEnum(Team::Recon), ValueType::Int, "2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.Type(), c.type) << c.text;
    EXPECT_EQ(c.value.ToString(), c.text);
  }
}

TEST(Value, ReadsOfAnotherTypeFallBack) {
  const Value kills(5);
  EXPECT_EQ(kills.GetOr<std::int32_t>(0), 5);
  EXPECT_EQ(kills.TryGet<float>(), nullptr);
  EXPECT_EQ(kills.GetOr<std::string>("x"), "x");
  EXPECT_EQ(Value(2).GetEnumOr(Team::None), Team::Recon);
  // The text "2" isn't parsed into a number, so the fallback None comes back.
  EXPECT_EQ(Value("2").GetEnumOr(Team::None), Team::None);
  EXPECT_EQ(Value(1), Value(1));
  // Equality includes the type: 1 and 1.0 differ.
  EXPECT_NE(Value(1), Value(1.0f));
}

TEST(Value, PropertiesLookUpByTextView) {
  Properties props{{"Kills", 3}, {"Team", "Recon"}};
  auto it = props.find(std::string_view("Kills"));
  ASSERT_NE(it, props.end());
  EXPECT_EQ(it->second.GetOr<std::int32_t>(0), 3);
}
