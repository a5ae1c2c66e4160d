// Utilities of the account requests: the MD5 digest and request signature, the time format of
// play times, integer reads of reply fields, key making and the address check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {
class Log;
}

namespace framework {

// MD5 (RFC 1321) of the bytes as 32 lowercase hexadecimal digits.
std::string Md5Hex(std::string_view bytes);
// The text as the service signs it: each ASCII character stays, every other character (one
// UTF-8 sequence, or one stray byte) becomes "?".
std::string AsciiOrQuestionMarks(std::string_view text);
// The "hash" field of a request: MD5 of the signed text followed by the secret, as ASCII.
std::string RequestSignature(std::string_view signedText, std::string_view secret);

// Whole seconds as "{0:D2}h:{1:D2}m": hours (days counted as 24 hours) and remaining minutes.
// A negative duration shows as 00h:00m.
std::string TimeFormat(std::int64_t seconds);

// A decimal 32-bit integer (optional sign, surrounding white space allowed), or none.
std::optional<std::int32_t> ParseInt(std::string_view text, bool allowSpaces = true);
// As ParseInt; any other text gives 0 and the warning "Can't parse this string: <text>".
std::int32_t LenientInt(std::string_view text, core::Log& log);

// Letters and digits drawn uniformly from a cryptographically secure source.
std::string MakeKey(std::size_t length);

// An absolute http(s) address with a host and nothing a URI may not contain.
bool IsWellFormedAbsoluteUri(std::string_view address);

}  // namespace framework
