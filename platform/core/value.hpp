// Boxed value for network properties and remote call arguments. The reader asks for the type
// it expects; a value of another type is the writer's fault and reads as absent.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/math.hpp"

namespace core {

// Stable numbers: they travel on the wire.
enum class ValueType : std::uint8_t {
  Null = 0,
  Bool = 1,
  Int = 2,
  Float = 3,
  Text = 4,
  Vector2 = 5,
  Vector3 = 6,
  Rotation = 7,
  Color = 8,
  IntArray = 9,
  FloatArray = 10,
  TextArray = 11,
  Bytes = 12,
  Long = 13,
  Double = 14,
};

using Bytes = std::vector<std::uint8_t>;

class Value {
 public:
  using Storage = std::variant<std::monostate, bool, std::int32_t, float, std::string, Vector2,
                               Vector3, Quaternion, Color, std::vector<std::int32_t>,
                               std::vector<float>, std::vector<std::string>, Bytes, std::int64_t,
                               double>;

  Value() = default;
  Value(bool v) : storage_(v) {}
  Value(std::int32_t v) : storage_(v) {}
  Value(float v) : storage_(v) {}
  Value(std::int64_t v) : storage_(v) {}
  Value(double v) : storage_(v) {}
  Value(const char* v) : storage_(std::string(v)) {}
  Value(std::string_view v) : storage_(std::string(v)) {}
  Value(std::string v) : storage_(std::move(v)) {}
  Value(const Vector2& v) : storage_(v) {}
  Value(const Vector3& v) : storage_(v) {}
  Value(const Quaternion& v) : storage_(v) {}
  static Value FromColor(const Color& c) {
    Value v;
    v.storage_ = c;
    return v;
  }
  Value(std::vector<std::int32_t> v) : storage_(std::move(v)) {}
  Value(std::vector<float> v) : storage_(std::move(v)) {}
  Value(std::vector<std::string> v) : storage_(std::move(v)) {}
  Value(Bytes v) : storage_(std::move(v)) {}
  // Enumerations travel as their 32-bit integer value.
  template <typename E>
    requires std::is_enum_v<E>
  static Value FromEnum(E e) {
    return Value(static_cast<std::int32_t>(e));
  }

  ValueType Type() const { return static_cast<ValueType>(storage_.index()); }
  bool IsNull() const { return storage_.index() == 0; }

  template <typename T>
  bool Is() const {
    return std::holds_alternative<T>(storage_);
  }
  // Pointer to the held value when it has type T, otherwise null.
  template <typename T>
  const T* TryGet() const {
    return std::get_if<T>(&storage_);
  }
  template <typename T>
  T GetOr(T fallback) const {
    const T* p = TryGet<T>();
    return p ? *p : fallback;
  }
  template <typename E>
    requires std::is_enum_v<E>
  E GetEnumOr(E fallback) const {
    const std::int32_t* p = TryGet<std::int32_t>();
    return p ? static_cast<E>(*p) : fallback;
  }

  const Storage& storage() const { return storage_; }
  Storage& storage() { return storage_; }

  bool operator==(const Value& other) const { return storage_ == other.storage_; }

  // Human-readable form for logs and "{0}" formatting.
  std::string ToString() const;

 private:
  Storage storage_;
};

const char* ValueTypeName(ValueType type);

// Custom property table: text keys to boxed values.
using Properties = std::map<std::string, Value, std::less<>>;

// Arguments of a remote call, in order.
using ValueList = std::vector<Value>;

}  // namespace core
