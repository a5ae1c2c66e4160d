/*
 * Makes the MD5 request signatures, Argon2 password hashes, random keys and keyed digests of the
 * account service, and splits Basic headers into login and password. A new password goes with a
 * random salt through Compute into an encoded text; a check decodes that text, computes again with
 * the salt and costs found in it, and compares in constant time. Both work in one memory block per
 * thread, which the Argon2 library gets through two callbacks. InitCrypto has to succeed before
 * the functions that use libsodium are called.
 */
#include "services/account-service/crypto.hpp"

#include <cstring>
#include <stdexcept>
#include <vector>

#include <argon2.h>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sodium.h>
#include <sys/mman.h>

namespace account {

// sodium_init returns 0 the first time and 1 when the library is already set up, so a repeated
// call still counts as success.
bool InitCrypto() { return sodium_init() >= 0; }

// The high half of each byte comes first, so 0xA7 becomes "a7". The result is twice as long as the
// input, and empty for size 0.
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
      // Only the first byte of a sequence gets here; continuation bytes (0x80 to 0xBF) fail the
      // test and are dropped. With C3 A9, C3 adds the "?" and A9 adds nothing.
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

// The MD5 covers the text and then the secret, with no separator between them. The joined copy
// holds the secret, so it is wiped before returning.
std::string RequestSignature(std::string_view signedText, std::string_view secret) {
  std::string joined(signedText);
  joined.append(secret);
  std::string out = GameMd5Hex(joined);
  sodium_memzero(joined.data(), joined.size());
  return out;
}

// CRYPTO_memcmp reads a.size() bytes of both views, so it needs the equal lengths checked first.
// The early return depends on the lengths alone, not on the content.
bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool SignatureMatches(std::string_view signedText, std::string_view secret, std::string_view received) {
  return ConstantTimeEquals(RequestSignature(signedText, secret), received);
}

namespace {

// Each thread that hashes keeps one block of memory for its whole life and hands it to the
// Argon2 library, so a hash neither maps nor unmaps its 19 MiB (that cost as much kernel time as
// the hash itself). The library wipes the block after each use.
struct Arena {
  void* data = nullptr;
  // Length of the mapping behind data, which munmap needs; 0 exactly when data is null.
  std::size_t size = 0;
  ~Arena() {
    if (data) ::munmap(data, size);
  }
};
thread_local Arena arena;

// Refuses to grow an arena past this for a stored hash naming a larger cost (a damaged row).
constexpr std::size_t kMaxArenaBytes = std::size_t{1} << 30;

// The allocation callback of argon2_ctx. A block that is already large enough is reused as it is,
// so an arena does not shrink for a smaller request.
int ArenaAllocate(std::uint8_t** memory, std::size_t bytes) {
  if (bytes > kMaxArenaBytes) return ARGON2_MEMORY_ALLOCATION_ERROR;
  if (arena.size < bytes) {
    if (arena.data) ::munmap(arena.data, arena.size);
    // Emptied before the new block is mapped: if mmap fails, neither the destructor nor a later
    // hash may find the unmapped address here.
    arena = {};
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return ARGON2_MEMORY_ALLOCATION_ERROR;
    arena.data = block;
    arena.size = bytes;
  }
  *memory = static_cast<std::uint8_t*>(arena.data);
  return ARGON2_OK;
}

void ArenaRelease(std::uint8_t*, std::size_t) {}  // kept for the next hash on this thread

constexpr std::size_t kSaltBytes = 16;  // as libsodium's argon2id strings: 16-byte salt,
constexpr std::size_t kHashBytes = 32;  // 32-byte hash, one lane

// The fields of an encoded hash "$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>" (base64 without
// padding), the format libsodium and the reference library both write.
struct Encoded {
  argon2_type type = Argon2_id;
  std::uint32_t version = ARGON2_VERSION_13;
  std::uint32_t memoryKiB = 0;
  std::uint32_t passes = 0;
  std::uint32_t lanes = 0;
  std::string salt;
  std::string hash;
};

// Leaves text untouched on a mismatch, which lets Decode try one prefix after another. A text
// shorter than the prefix is a mismatch.
bool TakePrefix(std::string_view& text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  return true;
}

bool TakeNumber(std::string_view& text, std::uint32_t& out) {
  std::size_t i = 0;
  std::uint64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
    // Tested after every digit, so value fits 32 bits before the next multiplication and the
    // 64-bit sum cannot overflow: 4294967295 passes, 4294967296 does not.
    if (value > 0xffffffffu) return false;
    ++i;
  }
  // No sign, no leading zero (so each value has one spelling), at least one digit.
  if (i == 0 || (i > 1 && text[0] == '0')) return false;
  out = static_cast<std::uint32_t>(value);
  text.remove_prefix(i);
  return true;
}

// Decodes up to the next "$" or the end of text, and leaves that "$" for the caller to take. text
// and out change only on success.
bool TakeBase64(std::string_view& text, std::string& out, std::size_t minBytes, std::size_t maxBytes) {
  auto end = text.find('$');
  std::string_view field = text.substr(0, end);
  std::vector<unsigned char> bytes(field.size());
  std::size_t length = 0;
  const char* last = nullptr;
  // Given last, libsodium stops at a character it does not know and reports the place instead of
  // failing. Comparing last with the end of the field turns such a partial decode into a refusal.
  if (field.empty() ||
      sodium_base642bin(bytes.data(), bytes.size(), field.data(), field.size(), nullptr, &length,
                        &last, sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
      last != field.data() + field.size() || length < minBytes || length > maxBytes) {
    return false;
  }
  out.assign(reinterpret_cast<const char*>(bytes.data()), length);
  text.remove_prefix(field.size());
  return true;
}

// Reads the fields in their fixed order, each step taking its part off the front of text. A part
// that is missing, misplaced or left over at the end gives nullopt.
std::optional<Encoded> Decode(std::string_view text) {
  Encoded e;
  if (TakePrefix(text, "$argon2id$")) {
    e.type = Argon2_id;
  } else if (TakePrefix(text, "$argon2i$")) {
    e.type = Argon2_i;
  } else {
    return std::nullopt;
  }
  if (TakePrefix(text, "v=")) {
    if (!TakeNumber(text, e.version) || !TakePrefix(text, "$")) return std::nullopt;
    if (e.version != ARGON2_VERSION_10 && e.version != ARGON2_VERSION_13) return std::nullopt;
  } else {
    e.version = ARGON2_VERSION_10;  // strings written before versions were recorded
  }
  // The upper limit of 64 hash bytes matches the buffer in Verify, which receives as many bytes as
  // the stored hash has.
  if (!TakePrefix(text, "m=") || !TakeNumber(text, e.memoryKiB) || !TakePrefix(text, ",t=") ||
      !TakeNumber(text, e.passes) || !TakePrefix(text, ",p=") || !TakeNumber(text, e.lanes) ||
      !TakePrefix(text, "$") || !TakeBase64(text, e.salt, 8, 64) || !TakePrefix(text, "$") ||
      !TakeBase64(text, e.hash, 12, 64) || !text.empty()) {
    return std::nullopt;
  }
  // lanes is capped before the product is formed, so 8 * e.lanes is at most 512 and cannot wrap.
  // Argon2 needs at least 8 KiB for each lane.
  if (e.passes < 1 || e.lanes < 1 || e.lanes > 64 || e.memoryKiB < 8 * e.lanes) return std::nullopt;
  return e;
}

// The length macro counts the terminating NUL, so out starts one too long: 16 bytes give 23, cut
// back to 22 characters by the resize.
std::string Base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// The raw Argon2 output for these settings, computed in this thread's arena.
bool Compute(const Encoded& e, std::string_view password, std::size_t outBytes, unsigned char* out) {
  // Checked before the cast to 32 bits below, which would cut a longer length and hash only part
  // of the password.
  if (password.size() > ARGON2_MAX_PWD_LENGTH) return false;
  argon2_context ctx{};
  ctx.out = out;
  ctx.outlen = static_cast<std::uint32_t>(outBytes);
  // The library only reads the password and salt (no clearing flags are set).
  ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
  ctx.pwdlen = static_cast<std::uint32_t>(password.size());
  ctx.salt = reinterpret_cast<std::uint8_t*>(const_cast<char*>(e.salt.data()));
  ctx.saltlen = static_cast<std::uint32_t>(e.salt.size());
  ctx.t_cost = e.passes;
  ctx.m_cost = e.memoryKiB;
  ctx.lanes = e.lanes;
  ctx.threads = 1;  // the pool is the parallelism; the result does not depend on it
  ctx.version = e.version;
  ctx.allocate_cbk = ArenaAllocate;
  ctx.free_cbk = ArenaRelease;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  // A failed allocation or a setting the library refuses ends up as false, which Hash turns into
  // an exception and Verify into a mismatch.
  return argon2_ctx(&ctx, e.type) == ARGON2_OK;
}

}  // namespace

// Give memoryBytes as a multiple of 1024: Hash stores whole KiB (19922944 becomes m=19456), and
// NeedsRehash multiplies that back and compares it with the full byte count.
PasswordHasher::PasswordHasher(std::uint64_t passes, std::size_t memoryBytes)
    : passes_(passes), memoryBytes_(memoryBytes) {}

// Draws a fresh salt on each call, so equal passwords get different texts.
std::string PasswordHasher::Hash(std::string_view password) const {
  Encoded e;
  e.memoryKiB = static_cast<std::uint32_t>(memoryBytes_ / 1024);
  e.passes = static_cast<std::uint32_t>(passes_);
  e.lanes = 1;
  e.salt.resize(kSaltBytes);
  randombytes_buf(e.salt.data(), e.salt.size());
  unsigned char out[kHashBytes];
  if (!Compute(e, password, sizeof out, out)) throw std::runtime_error("password hashing failed");
  e.hash.assign(reinterpret_cast<const char*>(out), sizeof out);
  sodium_memzero(out, sizeof out);
  // The literal type, v=19 and p=1 must agree with the Encoded defaults and the lanes set above.
  // Verify recomputes from this text, so a difference would make the right password fail.
  return fmt::format("$argon2id$v=19$m={},t={},p=1${}${}", e.memoryKiB, e.passes, Base64(e.salt),
                     Base64(e.hash));
}

// Uses the type, version, costs and hash length of the stored text, not this hasher's settings, so
// older hashes still verify after the settings change. A text that cannot be decoded gives false,
// just as a wrong password does.
bool PasswordHasher::Verify(std::string_view stored, std::string_view password) const {
  auto e = Decode(stored);
  if (!e) return false;
  unsigned char out[64];
  if (!Compute(*e, password, e->hash.size(), out)) return false;
  bool same = CRYPTO_memcmp(out, e->hash.data(), e->hash.size()) == 0;
  sodium_memzero(out, sizeof out);
  return same;
}

// Resetting arena keeps the thread's destructor from unmapping the block again; the next hash on
// this thread maps a new one.
void PasswordHasher::ReleaseThreadMemory() {
  if (arena.data) ::munmap(arena.data, arena.size);
  arena = {};
}

// A text that cannot be decoded also counts as needing a rehash. Higher costs are treated like
// lower ones: with passes_ at 2, both t=1 and t=3 give true.
bool PasswordHasher::NeedsRehash(std::string_view stored) const {
  auto e = Decode(stored);
  return !e || e->type != Argon2_id || e->version != ARGON2_VERSION_13 || e->lanes != 1 ||
         e->passes != passes_ || std::uint64_t{e->memoryKiB} * 1024 != memoryBytes_;
}

std::string RandomAlphanumeric(std::size_t length) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  out.reserve(length);
  // randombytes_uniform picks 0 to 61 without the bias a plain modulo would bring. The 62 must
  // equal the length of the alphabet (26 + 26 + 10).
  for (std::size_t i = 0; i < length; ++i) out.push_back(alphabet[randombytes_uniform(62)]);
  return out;
}

std::string NewResetKey() { return "RQ-" + RandomAlphanumeric(8); }

std::string NewToken() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  return Hex(bytes, sizeof bytes);
}

// Short keys go through the same reduction as long ones, so the keyed step gets one fixed key
// length. The result is 64 hex digits for any message.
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
  // Settled before the loop, which can then index both strings from 0 to 4; "Bearer" stops here.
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
  // With a null end pointer libsodium itself refuses trailing characters. This variant requires
  // the "=" padding, unlike the one used for stored hashes.
  if (sodium_base642bin(decoded.data(), decoded.size(), encoded.data(), encoded.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  std::string text(reinterpret_cast<const char*>(decoded.data()), length);
  sodium_memzero(decoded.data(), decoded.size());
  // Splits at the first colon, so the password may hold further colons but the login may not:
  // "ann:a:b" gives "ann" and "a:b". Either part may be empty.
  auto colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  BasicCredentials creds{text.substr(0, colon), text.substr(colon + 1)};
  sodium_memzero(text.data(), text.size());
  return creds;
}

}  // namespace account
