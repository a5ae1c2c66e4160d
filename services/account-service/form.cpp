/*
 * Turns a form-encoded body into a map from field name to value, stopping at the first pair that
 * breaks a rule. Parse decodes each pair, has IsValidUtf8 check both halves, then stores it.
 * Fields read before an error stay in the Form, so look at ok() before using Get.
 */
#include "services/account-service/form.hpp"

#include <boost/url/encoding_opts.hpp>
#include <boost/url/parse_query.hpp>

namespace account {

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    std::uint32_t cp;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; }
    else return false;
    // A sequence cut off by the end of the text fails here, before the loop could read past it.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      unsigned char n = static_cast<unsigned char>(text[i + k]);
      if ((n & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      cp = (cp << 6) | (n & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

Form Form::Parse(std::string_view body, std::size_t maxFields) {
  Form form;
  if (body.empty()) return form;
  auto parsed = boost::urls::parse_query(body);
  if (!parsed) {
    form.error_ = Error::Malformed;
    return form;
  }
  boost::urls::encoding_opts opts;
  opts.space_as_plus = true;
  std::size_t count = 0;
  for (auto param : *parsed) {
    // Empty pairs count towards the limit too, as they are skipped only later.
    if (++count > maxFields) {
      form.error_ = Error::TooManyFields;
      return form;
    }
    std::string key = param.key.decode(opts);
    std::string value = param.has_value ? param.value.decode(opts) : std::string();
    if (key.empty() && value.empty()) continue;  // "a=1&&b=2"
    // Checked after decoding, because an escape such as %FF can produce any byte.
    if (!IsValidUtf8(key) || !IsValidUtf8(value)) {
      form.error_ = Error::NotUtf8;
      return form;
    }
    // Names are compared in decoded form, so "a" and "%61" collide.
    if (!form.fields_.emplace(std::move(key), std::move(value)).second) {
      form.error_ = Error::DuplicateField;
      return form;
    }
  }
  return form;
}

// Null means the field is absent; "a" and "a=" both give an empty string. The pointer leads into
// this Form.
const std::string* Form::Get(const std::string& name) const {
  auto it = fields_.find(name);
  return it == fields_.end() ? nullptr : &it->second;
}

}  // namespace account
