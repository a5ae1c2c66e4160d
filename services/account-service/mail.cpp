/*
 * Sends a mail either by writing it to a folder or by handing it to an SMTP server through
 * libcurl. MakeMailer picks one way from the settings; both then build the same text with Message
 * and report failure as false. Send may run on several threads at once, so an SMTP transfer has
 * its own handle and outbox names draw on an atomic counter.
 */
#include "services/account-service/mail.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <curl/curl.h>
#include <fmt/format.h>

#include "services/account-service/crypto.hpp"

namespace account {

namespace {

// Uses gmtime_r, as gmtime shares one static result between threads. The text takes 31 characters,
// and its day and month names are English while the process keeps the C locale.
std::string DateHeader() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return buf;
}

// The header values go in unescaped, so none may hold a line break: it would start a new header.
std::string Message(const MailSettings& settings, const Mail& mail) {
  return fmt::format(
      "Date: {}\r\nFrom: {}\r\nTo: {}\r\nSubject: {}\r\nMIME-Version: 1.0\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n\r\n{}\r\n",
      DateHeader(), settings.from, mail.to, mail.subject, mail.body);
}

class OutboxMailer : public Mailer {
 public:
  explicit OutboxMailer(MailSettings settings) : settings_(std::move(settings)) {}

  bool Send(const Mail& mail) override {
    namespace fs = std::filesystem;
    // The error is not looked at here: without the folder the open below fails and Send returns
    // false.
    std::error_code ec;
    fs::create_directories(settings_.outboxDir, ec);
    auto stamp = std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::system_clock::now().time_since_epoch()).count();
    // The counter separates mails made in the same microsecond, the random part those of different
    // processes.
    std::string name = fmt::format("{}-{:06}-{}", stamp, counter_++, RandomAlphanumeric(6));
    fs::path final = fs::path(settings_.outboxDir) / (name + ".eml");
    // Same folder as the final name, so the rename stays within one file system.
    fs::path temp = fs::path(settings_.outboxDir) / ("." + name + ".tmp");
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      if (!out) return false;
      out << Message(settings_, mail);
      // Flushed before the check, so that a full disk shows up here and not after the rename.
      out.flush();
      if (!out) {
        fs::remove(temp, ec);
        return false;
      }
    }
    // Rename last, so a reader of the folder never sees half a mail.
    fs::rename(temp, final, ec);
    if (ec) {
      fs::remove(temp, ec);
      return false;
    }
    return true;
  }

 private:
  MailSettings settings_;
  std::atomic<unsigned> counter_{0};
};

struct Upload {
  std::string data;
  std::size_t offset = 0;
};

// Returning 0 ends the mail: 100 bytes read with room for 64 give 64, 36, then 0.
std::size_t ReadUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  std::size_t room = size * count;
  std::size_t left = upload->data.size() - upload->offset;
  std::size_t n = std::min(room, left);
  std::memcpy(buffer, upload->data.data() + upload->offset, n);
  upload->offset += n;
  return n;
}

class SmtpMailer : public Mailer {
 public:
  explicit SmtpMailer(MailSettings settings) : settings_(std::move(settings)) {
    // Must run before other threads use libcurl.
    curl_global_init(CURL_GLOBAL_DEFAULT);
  }

  bool Send(const Mail& mail) override {
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    Upload upload{Message(settings_, mail)};
    std::string from = "<" + settings_.from + ">";
    std::string to = "<" + mail.to + ">";
    curl_slist* recipients = curl_slist_append(nullptr, to.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, settings_.smtpUrl.c_str());
    // A URL with another scheme makes the transfer fail.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    if (!settings_.smtpUser.empty()) {
      curl_easy_setopt(curl, CURLOPT_USERNAME, settings_.smtpUser.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, settings_.smtpPassword.c_str());
    }
    // Without TLS the transfer fails instead of going on in plain text.
    if (settings_.smtpRequireTls) curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, settings_.smtpTimeoutSeconds);
    // Keeps libcurl from using signals for timeouts, which would disturb a threaded process.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    CURLcode result = curl_easy_perform(curl);
    // Freed only after the transfer, since libcurl keeps the pointer to this list.
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    return result == CURLE_OK;
  }

 private:
  MailSettings settings_;
};

}  // namespace

std::unique_ptr<Mailer> MakeMailer(const MailSettings& settings) {
  if (!settings.smtpUrl.empty()) return std::make_unique<SmtpMailer>(settings);
  return std::make_unique<OutboxMailer>(settings);
}

}  // namespace account
