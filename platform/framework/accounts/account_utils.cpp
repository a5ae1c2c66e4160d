/*
 * Helper functions for account requests: digests and signatures, text and number conversion,
 * random keys and address checks. RequestSignature chains two of the others, first reducing text
 * plus secret to ASCII and then hashing the result, while LenientInt wraps ParseInt with a logged
 * fallback. The functions keep no state between calls. Failures of the crypto library are thrown,
 * whereas bad input text is reported through the return value.
 */
#include "platform/framework/accounts/account_utils.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "platform/core/log.hpp"

namespace framework {

std::string Md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1)
    throw std::runtime_error("MD5 is not available");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(length * 2, '0');
  for (unsigned int i = 0; i < length; ++i) {
    // The high half of the byte comes first, so 0x3c is written as "3c".
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return out;
}

std::string AsciiOrQuestionMarks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed, so bytes above 127 are made unsigned before the comparisons. For
    // the two bytes C3 A9, C3 gives one "?" and A9 adds nothing.
    const auto c = static_cast<unsigned char>(text[i]);
    // A continuation byte belongs to the character already replaced.
    if (c < 0x80)
      out.push_back(static_cast<char>(c));
    else if ((c & 0xC0) != 0x80)
      out.push_back('?');
  }
  return out;
}

std::string RequestSignature(std::string_view signedText, std::string_view secret) {
  std::string joined;
  joined.reserve(signedText.size() + secret.size());
  joined.append(signedText).append(secret);
  std::string out = Md5Hex(AsciiOrQuestionMarks(joined));
  // The joined buffer holds the secret in plain form, so it is wiped before its memory is
  // released; an ordinary clear could be optimised away.
  OPENSSL_cleanse(joined.data(), joined.size());
  return out;
}

std::string TimeFormat(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const std::int64_t hours = seconds / 3600;
  // For 93784 seconds the hours are 26 and the total minutes 1563, which leave 3, so the text is
  // "26h:03m".
  const std::int64_t minutes = (seconds / 60) % 60;
  std::string h = std::to_string(hours);
  if (h.size() < 2) h.insert(0, 1, '0');
  std::string m = std::to_string(minutes);
  if (m.size() < 2) m.insert(0, 1, '0');
  return h + "h:" + m + "m";
}

std::optional<std::int32_t> ParseInt(std::string_view text, bool allowSpaces) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  if (allowSpaces) {
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
  }
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '-' || text.front() == '+') {
    negative = text.front() == '-';
    text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
  }
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked after each digit, so a long run of digits cannot overflow the 64-bit value. The
    // limit is one above the largest int because -2147483648 is valid; the test after the sign is
    // applied refuses the positive form.
    if (value > std::int64_t{2147483648}) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 2147483647 || value < -2147483648LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::int32_t LenientInt(std::string_view text, core::Log& log) {
  if (auto v = ParseInt(text)) return *v;
  log.Warning("Can't parse this string: " + std::string(text));
  return 0;
}

std::string MakeKey(std::size_t length) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr unsigned kSize = sizeof kAlphabet - 1;  // 62
  // Bytes of 248 and above would favour the first letters; they are drawn again.
  constexpr unsigned kLimit = 256 - 256 % kSize;
  std::string out;
  out.reserve(length);
  unsigned char buffer[64];
  // Rejected bytes make the yield of a block vary, so blocks are drawn until the key is full. A
  // length of 0 draws nothing and gives an empty key.
  while (out.size() < length) {
    if (RAND_bytes(buffer, sizeof buffer) != 1) throw std::runtime_error("no secure random source");
    for (unsigned char b : buffer) {
      if (b >= kLimit) continue;
      out.push_back(kAlphabet[b % kSize]);
      if (out.size() == length) break;
    }
  }
  return out;
}

bool IsWellFormedAbsoluteUri(std::string_view address) {
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t colon = address.find("://");
  if (colon == std::string_view::npos || colon == 0 || !alpha(address[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    char c = address[i];
    if (!alpha(c) && !digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  std::string_view rest = address.substr(colon + 3);
  // Without a path, query or fragment this is npos, and the authority is then everything after the
  // scheme.
  std::size_t hostEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, hostEnd);
  // User information before the last "@" is cut off, so its colon is not taken for the start of a
  // port.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  // A bracketed IPv6 host contains colons itself, so it is not split at the last one.
  if (!host.empty() && host.front() != '[') {
    if (auto portColon = host.rfind(':'); portColon != std::string_view::npos) {
      std::string_view port = host.substr(portColon + 1);
      for (char c : port)
        if (!digit(c)) return false;
      host = host.substr(0, portColon);
    }
  }
  if (host.empty()) return false;
  for (std::size_t i = 0; i < address.size(); ++i) {
    const auto c = static_cast<unsigned char>(address[i]);
    if (c <= 0x20 || c >= 0x7f) return false;
    if (std::string_view("<>\"{}|\\^`").find(static_cast<char>(c)) != std::string_view::npos) return false;
    if (c == '%') {
      auto hex = [](char h) { return (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F'); };
      // The length test comes first, so an escape cut short at the end, such as "%4", is refused
      // without reading past the text.
      if (i + 2 >= address.size() || !hex(address[i + 1]) || !hex(address[i + 2])) return false;
    }
  }
  return true;
}

}  // namespace framework
