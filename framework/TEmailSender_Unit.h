// Sends one e-mail message through an SMTP server, with STARTTLS and
// authentication when set, and leaves two texts behind: how far the last
// Send got (StatusText) and why it failed (ErrorText, empty after a
// success). Header lines are folded, and every message has a Message-ID.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <mutex>

// Empties List, then adds every piece of Text between delimiters that is
// not blank, as it was split (lower-cased, untrimmed).
void FillAddressList(QStringList& List, const QString& Text, const QString& Delimiter);

class TEmailSender {
 public:
  TEmailSender();
  TEmailSender(const TEmailSender&) = delete;
  TEmailSender& operator=(const TEmailSender&) = delete;
  ~TEmailSender();

  void SetHost(const QString& Host) { Host_ = Host; }
  QString GetHost() const { return Host_; }
  void SetPort(std::uint16_t Port) { Port_ = Port; }
  std::uint16_t GetPort() const { return Port_; }
  // 0 plain SMTP; any other mode requires STARTTLS with TLS 1.2 or newer.
  void SetEncryption(std::uint8_t Mode) { Encryption = Mode; }
  // AUTH LOGIN with the user name and password; AUTH PLAIN where the server
  // offers no LOGIN and the connection is encrypted.
  void SetRequireAuthentication(bool Flag) { RequireAuthentication = Flag; }
  void SetUserName(const QString& Name) { UserName = Name; }
  void SetPassword(const QString& Password) { this->Password = Password; }
  void SetSenderName(const QString& Name) { SenderName = Name; }
  void SetSenderAddress(const QString& Address) { SenderAddress = Address; }
  QString GetSenderAddress() const { return SenderAddress; }
  // Comma-separated addresses.
  void SetReplyTo(const QString& Addresses);
  // 0 "text/html", anything else "text/plain".
  void SetEmailFormat(std::uint8_t Format) { EmailFormat = Format; }

  void SetRecipients(const QString& Text, const QString& Delimiter) { FillAddressList(To, Text, Delimiter); }
  void SetCc(const QString& Text, const QString& Delimiter) { FillAddressList(Cc, Text, Delimiter); }
  void SetBcc(const QString& Text, const QString& Delimiter) { FillAddressList(Bcc, Text, Delimiter); }
  void AddRecipient(const QString& Address) { To.append(Address); }
  void ClearRecipients() { To.clear(); }
  int GetRecipientCount() const { return static_cast<int>(To.size()); }
  int GetCcCount() const { return static_cast<int>(Cc.size()); }
  int GetBccCount() const { return static_cast<int>(Bcc.size()); }

  // The group "Mailbox Configuration" of the preferences (nothing without a
  // preferences manager).
  void LoadMailboxSettings();

  // Never raises; see StatusText and ErrorText afterwards.
  bool Send(const QString& Subject, const QString& Body);
  // From another thread: ends a running Send at once, or the next one
  // when none runs yet.
  void Abort();

  QString GetStatusText() const { return StatusText; }
  QString GetErrorText() const { return ErrorText; }

  // Connect time-out (30 s) and the time without progress after which a
  // send fails with 10060 (60 s).
  void SetTimeouts(int ConnectMilliseconds, int IdleSeconds);

 private:
  struct TTransfer;
  friend struct TTransfer;
  bool DoSend(const QString& Subject, const QString& Body);
  void Fail(const QString& Text) { ErrorText = Text; }

  QString Host_;
  std::uint16_t Port_ = 25;
  std::uint8_t Encryption = 0;
  bool RequireAuthentication = false;
  QString UserName;
  QString Password;
  QString SenderName;
  QString SenderAddress;
  QStringList ReplyTo;
  std::uint8_t EmailFormat = 0;
  QStringList To;
  QStringList Cc;
  QStringList Bcc;
  QString StatusText;
  QString ErrorText;
  int ConnectTimeout = 30000;
  int IdleTimeout = 60;

  std::atomic<bool> Aborted{false};
  std::mutex SocketLock;
  int Socket = -1;
};
