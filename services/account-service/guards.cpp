/*
 * Keeps two kinds of table in memory, each behind its own mutex: credentials verified a short
 * while ago, and counts of failed sign-ins. The cache pairs a list in order of use with an index
 * into it, and both change together under the lock. The throttle is asked through WaitBefore ahead
 * of an attempt and told the outcome through Failed or Succeeded; its helpers that touch the
 * records expect the lock to be held already.
 */
#include "services/account-service/guards.hpp"

#include <sodium.h>

#include <algorithm>

namespace account {

// A capacity of 0 or a lifetime of zero or less turns the cache off: Find misses and Remember
// stores nothing.
CredentialCache::CredentialCache(std::size_t capacity, std::chrono::milliseconds lifetime)
    : capacity_(capacity), lifetime_(lifetime) {
  randombytes_buf(secret_, sizeof secret_);
}

// Reads only secret_, which stays as the constructor set it, so callers can hash before taking the
// lock.
std::string CredentialCache::KeyFor(std::string_view login, std::string_view password) const {
  unsigned char out[32];
  crypto_generichash_state state;
  crypto_generichash_init(&state, secret_, sizeof secret_, sizeof out);
  // Length-prefix the login so that ("ab","c") and ("a","bc") differ.
  std::uint64_t length = login.size();
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&length), sizeof length);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(login.data()), login.size());
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(password.data()),
                            password.size());
  crypto_generichash_final(&state, out, sizeof out);
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

// A hit moves the entry to the front but leaves its expiry alone, so even a pair in constant use
// runs out after lifetime_ and has to be verified again.
std::optional<std::int64_t> CredentialCache::Find(std::string_view login, std::string_view password) {
  if (capacity_ == 0 || lifetime_.count() <= 0) return std::nullopt;
  std::string key = KeyFor(login, password);
  std::lock_guard lock(mutex_);
  auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  if (it->second->expires <= Clock::now()) {
    order_.erase(it->second);
    index_.erase(it);
    return std::nullopt;
  }
  // splice moves the node without copying it, so the iterator held in index_ stays valid.
  order_.splice(order_.begin(), order_, it->second);
  return it->second->accountId;
}

void CredentialCache::Remember(std::string_view login, std::string_view password, std::int64_t accountId) {
  if (capacity_ == 0 || lifetime_.count() <= 0) return;
  std::string key = KeyFor(login, password);
  std::lock_guard lock(mutex_);
  // A repeated pair is replaced, which renews its expiry and keeps one list node per key.
  if (auto it = index_.find(key); it != index_.end()) {
    order_.erase(it->second);
    index_.erase(it);
  }
  order_.push_front(Entry{key, accountId, Clock::now() + lifetime_});
  index_.emplace(std::move(key), order_.begin());
  while (order_.size() > capacity_) {
    // The index entry goes first, as its key is read from the node that pop_back destroys.
    index_.erase(order_.back().key);
    order_.pop_back();
  }
}

// Walks the whole list, since the index knows only hashed credentials, not accounts.
void CredentialCache::Forget(std::int64_t accountId) {
  std::lock_guard lock(mutex_);
  for (auto it = order_.begin(); it != order_.end();) {
    if (it->accountId == accountId) {
      index_.erase(it->key);
      it = order_.erase(it);
    } else {
      ++it;
    }
  }
}

// Includes expired entries that have not been removed yet.
std::size_t CredentialCache::size() const {
  std::lock_guard lock(mutex_);
  return order_.size();
}

SignInThrottle::SignInThrottle(ThrottlePolicy policy) : policy_(policy) {}

std::chrono::milliseconds SignInThrottle::Remaining(const std::string& key, Clock::time_point now) {
  auto it = records_.find(key);
  if (it == records_.end() || it->second.blockedUntil <= now) return std::chrono::milliseconds(0);
  // duration_cast drops fractions, so 0.4 ms left would read as 0, meaning go ahead; the extra
  // millisecond prevents that.
  return std::chrono::duration_cast<std::chrono::milliseconds>(it->second.blockedUntil - now) +
         std::chrono::milliseconds(1);
}

std::string SignInThrottle::PairKey(std::string_view account, std::string_view address) {
  // Length-prefixed, so that no account and address pair reads as another.
  return "p:" + std::to_string(account.size()) + ":" + std::string(account) + std::string(address);
}

// The longest of the waits applies. Without an account only the address is looked up.
std::chrono::milliseconds SignInThrottle::WaitBefore(std::string_view account, std::string_view address) {
  auto now = Clock::now();
  std::lock_guard lock(mutex_);
  auto wait = Remaining("i:" + std::string(address), now);
  if (!account.empty()) {
    wait = std::max({wait, Remaining(PairKey(account, address), now),
                     Remaining("a:" + std::string(account), now)});
  }
  return wait;
}

void SignInThrottle::Fail(const std::string& key, unsigned freeFailures, std::chrono::milliseconds maxWait,
                          Clock::time_point now) {
  auto& r = records_[key];
  // A key quiet for longer than forgetAfter gets its free failures back.
  if (r.failures > 0 && now - r.last > policy_.forgetAfter) r = Record{};
  ++r.failures;
  r.last = now;
  if (r.failures > freeFailures) {
    // With 5 free failures and a firstWait of 1 s, the 6th failure waits 1 s, the 7th 2 s and the
    // 10th 16 s; the 16th would give 1024 s and is cut to a maxWait of 900 s. The limit of 30
    // keeps the shift in range.
    unsigned doublings = std::min(r.failures - freeFailures - 1, 30u);
    auto wait = policy_.firstWait * (std::int64_t{1} << doublings);
    if (wait > maxWait || wait.count() < 0) wait = maxWait;
    r.blockedUntil = now + wait;
  }
}

void SignInThrottle::Failed(std::string_view account, std::string_view address) {
  auto now = Clock::now();
  std::lock_guard lock(mutex_);
  // One call can add three keys (pair, account, address), hence the 3.
  if (records_.size() + 3 > policy_.maxTrackedKeys) Prune(now);
  if (!account.empty()) {
    Fail(PairKey(account, address), policy_.freeFailuresPerAccount, policy_.maxWait, now);
    Fail("a:" + std::string(account), policy_.freeFailuresAccountWide, policy_.accountWideMaxWait, now);
  }
  if (!address.empty()) Fail("i:" + std::string(address), policy_.freeFailuresPerAddress, policy_.maxWait, now);
}

// The address's own count stays, so a success on one account does not wipe the failures that
// address had on others.
void SignInThrottle::Succeeded(std::string_view account, std::string_view address) {
  std::lock_guard lock(mutex_);
  records_.erase("a:" + std::string(account));
  if (!address.empty()) {
    records_.erase(PairKey(account, address));
    return;
  }
  // No address named: every pair of the account goes.
  const std::string prefix = PairKey(account, {});
  // With an empty address PairKey gives just the prefix, such as "p:3:ann"; the length in it keeps
  // "p:4:anna" from matching.
  for (auto it = records_.begin(); it != records_.end();) {
    it = it->first.compare(0, prefix.size(), prefix) == 0 ? records_.erase(it) : std::next(it);
  }
}

// First drops the keys that are no longer blocked and have been quiet for longer than forgetAfter,
// which Fail would reset anyway.
void SignInThrottle::Prune(Clock::time_point now) {
  for (auto it = records_.begin(); it != records_.end();) {
    if (it->second.blockedUntil <= now && now - it->second.last > policy_.forgetAfter) {
      it = records_.erase(it);
    } else {
      ++it;
    }
  }
  // Still full (a flood of distinct keys): start over rather than grow without bound.
  if (records_.size() + 3 > policy_.maxTrackedKeys) records_.clear();
}

}  // namespace account
