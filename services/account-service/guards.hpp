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
  // Failures of one account from one address: the owner signing in from elsewhere is not slowed
  // by a stranger's guesses.
  unsigned freeFailuresPerAccount = 5;
  unsigned freeFailuresPerAddress = 20;  // of one address, over all accounts
  std::chrono::milliseconds firstWait{1000};  // doubles with each further failure
  std::chrono::milliseconds maxWait{15 * 60 * 1000};
  // Of one account from all addresses together: a ceiling for guesses spread over many
  // addresses, high and with short waits so that it slows such a crowd without locking out the
  // owner for long.
  unsigned freeFailuresAccountWide = 300;
  std::chrono::milliseconds accountWideMaxWait{30 * 1000};
  std::chrono::milliseconds forgetAfter{60 * 60 * 1000};  // a quiet key starts over
  std::size_t maxTrackedKeys = 100000;
};

// Failed sign-ins (wrong password at sign-in, password change or in Basic credentials) put the
// (account, address) pair, the address, and past a much higher count the account itself into a
// cool-down that doubles with each failure past the free ones; during it, attempts are refused
// without checking the password. The same counting limits mails (one "failure" per mail sent).
class SignInThrottle {
 public:
  explicit SignInThrottle(ThrottlePolicy policy);

  // Zero when an attempt may go ahead now; otherwise how long to wait.
  std::chrono::milliseconds WaitBefore(std::string_view account, std::string_view address);
  void Failed(std::string_view account, std::string_view address);
  // The right password from this address: clears the pair and the account-wide count.
  void Succeeded(std::string_view account, std::string_view address);
  // A new password (reset): clears every count of the account that this throttle can name.
  void Succeeded(std::string_view account) { Succeeded(account, {}); }

 private:
  struct Record {
    unsigned failures = 0;
    Clock::time_point blockedUntil{};
    Clock::time_point last{};
  };
  void Fail(const std::string& key, unsigned freeFailures, std::chrono::milliseconds maxWait,
            Clock::time_point now);
  std::chrono::milliseconds Remaining(const std::string& key, Clock::time_point now);
  void Prune(Clock::time_point now);
  static std::string PairKey(std::string_view account, std::string_view address);

  ThrottlePolicy policy_;
  std::mutex mutex_;
  std::unordered_map<std::string, Record> records_;
};

}  // namespace account
