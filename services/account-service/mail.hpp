// Outgoing mail: written to an outbox folder (one file per mail) by default, or sent by SMTP.
#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace account {

struct Mail {
  std::string to;  // already checked to be a plain address (no line breaks)
  std::string subject;
  std::string body;
};

class Mailer {
 public:
  virtual ~Mailer() = default;
  // False when the mail could not be handed over; never throws.
  virtual bool Send(const Mail& mail) = 0;
};

struct MailSettings {
  std::string from = "accounts@localhost";
  std::string outboxDir = "outbox";
  std::string smtpUrl;       // e.g. smtp://mail.example:587 or smtps://...; empty: use the outbox
  std::string smtpUser;
  std::string smtpPassword;  // read from a file or the environment, never the command line
  bool smtpRequireTls = true;
  long smtpTimeoutSeconds = 20;
};

std::unique_ptr<Mailer> MakeMailer(const MailSettings& settings);

}  // namespace account
