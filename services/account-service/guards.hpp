// In-memory guards of the account service: the cache of recently verified credentials, and the
// limiter that slows down repeated failed sign-ins per account and per client address.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace account {

using Clock = std::chrono::steady_clock;

// Remembers that (login, password) was verified for an account, keyed by a keyed hash so the
// password itself is never kept. Bounded (least recently used entries go first) and short-lived.
class CredentialCache {
 public:
  CredentialCache(std::size_t capacity, std::chrono::milliseconds lifetime);

  // The account id the pair was verified for, when still cached.
  std::optional<std::int64_t> Find(std::string_view login, std::string_view password);
  void Remember(std::string_view login, std::string_view password, std::int64_t accountId);
  // Password change, reset, ban, status change: forget every entry of that account.
  void Forget(std::int64_t accountId);
  std::size_t size() const;

 private:
  struct Entry {
    std::string key;
    std::int64_t accountId;
    Clock::time_point expires;
  };
  std::string KeyFor(std::string_view login, std::string_view password) const;

  std::size_t capacity_;
  std::chrono::milliseconds lifetime_;
  unsigned char secret_[32];  // per process: entries never survive a restart anyway
  mutable std::mutex mutex_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

struct ThrottlePolicy {
  unsigned freeFailuresPerAccount = 5;   // failures allowed before any wait
  unsigned freeFailuresPerAddress = 20;
  std::chrono::milliseconds firstWait{1000};  // doubles with each further failure
  std::chrono::milliseconds maxWait{15 * 60 * 1000};
  std::chrono::milliseconds forgetAfter{60 * 60 * 1000};  // a quiet key starts over
  std::size_t maxTrackedKeys = 100000;
};

// Failed sign-ins (wrong password at sign-in, password change or in Basic credentials) put the
// account and the address into a cool-down that doubles with each failure past the free ones;
// during it, attempts are refused without checking the password.
class SignInThrottle {
 public:
  explicit SignInThrottle(ThrottlePolicy policy);

  // Zero when an attempt may go ahead now; otherwise how long to wait.
  std::chrono::milliseconds WaitBefore(std::string_view account, std::string_view address);
  void Failed(std::string_view account, std::string_view address);
  void Succeeded(std::string_view account);

 private:
  struct Record {
    unsigned failures = 0;
    Clock::time_point blockedUntil{};
    Clock::time_point last{};
  };
  void Fail(const std::string& key, unsigned freeFailures, Clock::time_point now);
  std::chrono::milliseconds Remaining(const std::string& key, Clock::time_point now);
  void Prune(Clock::time_point now);

  ThrottlePolicy policy_;
  std::mutex mutex_;
  std::unordered_map<std::string, Record> records_;
};

}  // namespace account
