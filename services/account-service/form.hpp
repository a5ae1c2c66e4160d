// Decoding of application/x-www-form-urlencoded bodies into named fields, refusing bodies that a
// well-behaved client never sends (bad escapes, duplicated names, bytes that are not UTF-8).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace account {

class Form {
 public:
  enum class Error { None, Malformed, DuplicateField, NotUtf8, TooManyFields };

  // "+" decodes to a space. At most maxFields pairs.
  static Form Parse(std::string_view body, std::size_t maxFields = 32);

  Error error() const { return error_; }
  bool ok() const { return error_ == Error::None; }
  bool Has(const std::string& name) const { return fields_.count(name) != 0; }
  const std::string* Get(const std::string& name) const;
  std::size_t size() const { return fields_.size(); }

 private:
  std::map<std::string, std::string> fields_;
  Error error_ = Error::None;
};

bool IsValidUtf8(std::string_view text);

}  // namespace account
