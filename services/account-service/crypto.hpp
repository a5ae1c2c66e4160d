// Hashes, signatures, password hashing and random keys used by the account service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace account {

// Call once before anything else here; false when libsodium cannot start.
bool InitCrypto();

// Lowercase hex MD5 of the text as the game signs it: every non-ASCII character becomes "?".
std::string GameMd5Hex(std::string_view text);
// The "hash" field the client sends for a signed text, given the shared secret.
std::string RequestSignature(std::string_view signedText, std::string_view secret);
// Constant-time check of a received "hash" field.
bool SignatureMatches(std::string_view signedText, std::string_view secret, std::string_view received);

bool ConstantTimeEquals(std::string_view a, std::string_view b);

// Argon2id with a per-hash random salt (the salt and cost live inside the stored text, in the
// usual "$argon2id$v=19$m=...,t=...,p=1$salt$hash" form). Each calling thread reuses one block of
// hash memory for its life, so hashing belongs on a few long-lived threads (HashPool).
class PasswordHasher {
 public:
  static constexpr std::uint64_t kMinPasses = 2;
  static constexpr std::size_t kMinMemoryBytes = 19u * 1024u * 1024u;

  PasswordHasher(std::uint64_t passes, std::size_t memoryBytes);
  std::string Hash(std::string_view password) const;  // throws std::runtime_error when out of memory
  bool Verify(std::string_view stored, std::string_view password) const;
  // True when the stored hash was made with other settings than this hasher's.
  bool NeedsRehash(std::string_view stored) const;
  // Gives back the calling thread's hash memory (a thread that hashed once and will not again).
  static void ReleaseThreadMemory();
  std::uint64_t passes() const { return passes_; }
  std::size_t memoryBytes() const { return memoryBytes_; }

 private:
  std::uint64_t passes_;
  std::size_t memoryBytes_;
};

// Letters and digits from a secure random source.
std::string RandomAlphanumeric(std::size_t length);
// "RQ-" followed by 8 letters or digits.
std::string NewResetKey();
// 32 random bytes as hex, for activation links.
std::string NewToken();
// Keyed BLAKE2b-256 as hex; key material of any length.
std::string KeyedHashHex(std::string_view key, std::string_view message);
std::string Hex(const unsigned char* data, std::size_t size);

// Parses an "Authorization: Basic ..." header into login and password.
struct BasicCredentials {
  std::string login;
  std::string password;
};
std::optional<BasicCredentials> ParseBasicAuthorization(std::string_view header);

}  // namespace account
