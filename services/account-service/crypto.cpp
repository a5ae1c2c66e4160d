#include "services/account-service/crypto.hpp"

#include <stdexcept>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sodium.h>

namespace account {

bool InitCrypto() { return sodium_init() >= 0; }

std::string Hex(const unsigned char* data, std::size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 15]);
  }
  return out;
}

std::string GameMd5Hex(std::string_view text) {
  // Each UTF-8 sequence is one character: ASCII stays, anything else is one "?".
  std::string ascii;
  ascii.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ascii.push_back(static_cast<char>(c));
    } else if ((c & 0xC0) != 0x80) {
      ascii.push_back('?');
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(ascii.data(), ascii.size(), digest, &length, EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("md5 unavailable");
  }
  return Hex(digest, length);
}

std::string RequestSignature(std::string_view signedText, std::string_view secret) {
  std::string joined(signedText);
  joined.append(secret);
  std::string out = GameMd5Hex(joined);
  sodium_memzero(joined.data(), joined.size());
  return out;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool SignatureMatches(std::string_view signedText, std::string_view secret, std::string_view received) {
  return ConstantTimeEquals(RequestSignature(signedText, secret), received);
}

PasswordHasher::PasswordHasher(std::uint64_t passes, std::size_t memoryBytes)
    : passes_(passes), memoryBytes_(memoryBytes) {}

std::string PasswordHasher::Hash(std::string_view password) const {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), passes_, memoryBytes_,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::runtime_error("password hashing failed");
  }
  return std::string(out);
}

bool PasswordHasher::Verify(std::string_view stored, std::string_view password) const {
  if (stored.empty() || stored.size() >= crypto_pwhash_STRBYTES) return false;
  std::string terminated(stored);
  return crypto_pwhash_str_verify(terminated.c_str(), password.data(), password.size()) == 0;
}

bool PasswordHasher::NeedsRehash(std::string_view stored) const {
  if (stored.empty() || stored.size() >= crypto_pwhash_STRBYTES) return true;
  std::string terminated(stored);
  return crypto_pwhash_str_needs_rehash(terminated.c_str(), passes_, memoryBytes_) != 0;
}

std::string RandomAlphanumeric(std::size_t length) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) out.push_back(alphabet[randombytes_uniform(62)]);
  return out;
}

std::string NewResetKey() { return "RQ-" + RandomAlphanumeric(8); }

std::string NewToken() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  return Hex(bytes, sizeof bytes);
}

std::string KeyedHashHex(std::string_view key, std::string_view message) {
  // BLAKE2b keys are at most 64 bytes: longer key material is hashed down first.
  unsigned char keyBytes[crypto_generichash_KEYBYTES];
  crypto_generichash(keyBytes, sizeof keyBytes, reinterpret_cast<const unsigned char*>(key.data()),
                     key.size(), nullptr, 0);
  unsigned char out[32];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size(), keyBytes, sizeof keyBytes);
  sodium_memzero(keyBytes, sizeof keyBytes);
  return Hex(out, sizeof out);
}

std::optional<BasicCredentials> ParseBasicAuthorization(std::string_view header) {
  auto space = header.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::string_view scheme = header.substr(0, space);
  if (scheme.size() != 5) return std::nullopt;
  for (std::size_t i = 0; i < 5; ++i) {
    if (std::tolower(static_cast<unsigned char>(scheme[i])) != "basic"[i]) return std::nullopt;
  }
  std::string_view encoded = header.substr(space + 1);
  while (!encoded.empty() && encoded.front() == ' ') encoded.remove_prefix(1);
  while (!encoded.empty() && encoded.back() == ' ') encoded.remove_suffix(1);
  if (encoded.empty() || encoded.size() > 1024) return std::nullopt;
  std::vector<unsigned char> decoded(encoded.size());
  std::size_t length = 0;
  if (sodium_base642bin(decoded.data(), decoded.size(), encoded.data(), encoded.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  std::string text(reinterpret_cast<const char*>(decoded.data()), length);
  sodium_memzero(decoded.data(), decoded.size());
  auto colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  BasicCredentials creds{text.substr(0, colon), text.substr(colon + 1)};
  sodium_memzero(text.data(), text.size());
  return creds;
}

}  // namespace account
