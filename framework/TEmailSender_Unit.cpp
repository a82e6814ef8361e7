/*
 * Builds a MIME message from the sender settings, recipient lists, subject and body, and sends it
 * over SMTP with libcurl. Send resets the status, turns every exception into a Fail and clears any
 * abort when it returns. DoSend checks the addresses, resolves the host itself, assembles the
 * headers and a base64 body, and runs one transfer, retried once with AUTH PLAIN when the server
 * lacks AUTH LOGIN. TTransfer carries the message and what libcurl's callbacks record, and Abort
 * shuts the socket that OpenSocket stored under SocketLock. The error text is then chosen from the
 * abort flag, the server's last reply and libcurl's code.
 */
#include "TEmailSender_Unit.h"

#include <QByteArray>
#include <QDateTime>
#include <QRandomGenerator>
#include <QUrl>

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "Exception_Unit.h"
#include "StringUtils_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TextUtils_Unit.h"
#include "win/NameLookup.h"
#include "win/RootCertificates.h"
#include "win/SystemInfo.h"
#include "win/WinError.h"

namespace {

// These are the StatusText values: not connected until MAIL FROM goes out, not sent once it has,
// and sent on success.
const QString kNotConnected = QStringLiteral("Unable to connect to the remote server.");
const QString kNotSent = QStringLiteral("Failure sending mail.");
const QString kSent = QStringLiteral("Sending complete.");

// The system's text of a code, without its final full stop.
QString SystemText(std::uint32_t Code) {
  std::u16string text;
  LookupSystemMessage(Code, text);
  QString message = QString::fromStdU16String(text).trimmed();
  while (message.endsWith(QLatin1Char('.'))) message.chop(1);
  return message;
}

// The address of a list item: the part in angle brackets, else the item
// without its surrounding blanks. Empty when it could change the SMTP
// exchange or the headers.
QString AddressOf(const QString& Item) {
  // CR, LF or NUL would end an SMTP command or header line early, so such an item yields an empty
  // address, which DoSend reports as not valid.
  if (Item.contains(QLatin1Char('\r')) || Item.contains(QLatin1Char('\n')) || Item.contains(QChar(0))) return QString();
  QString address = Item.trimmed();
  const qsizetype open = address.indexOf(QLatin1Char('<'));
  if (open >= 0) {
    const qsizetype close = address.indexOf(QLatin1Char('>'), open + 1);
    // For "Name <box@host>" the result is "box@host"; a "<" without a later ">" leaves the item
    // whole, which then fails the check below.
    if (close > open) address = address.mid(open + 1, close - open - 1).trimmed();
  }
  if (address.contains(QLatin1Char('<')) || address.contains(QLatin1Char('>'))) return QString();
  return address;
}

// Only space to tilde passes; a tab or any non-ASCII character sends the text to encoded words.
bool IsPlainHeaderText(const QString& Text) {
  for (const QChar c : Text)
    if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
  return true;
}

// RFC 2047 encoded words of UTF-8 text, cut at character boundaries and
// folded onto lines of their own: at most 39 bytes each, 64 characters
// encoded, so that even the first line, after "Subject: ", stays within 76.
QByteArray EncodedWords(const QString& Text) {
  QByteArray result;
  QByteArray chunk;
  auto flush = [&] {
    if (chunk.isEmpty()) return;
    // Each later word goes on a continuation line that starts with a blank, which a reader unfolds
    // back into one header.
    if (!result.isEmpty()) result += "\r\n ";
    result += "=?UTF-8?B?" + chunk.toBase64() + "?=";
    chunk.clear();
  };
  for (qsizetype i = 0; i < Text.size(); ++i) {
    qsizetype length = 1;
    // A surrogate pair is taken as one character, so its four UTF-8 bytes come from both halves; a
    // lone surrogate is taken alone.
    if (Text[i].isHighSurrogate() && i + 1 < Text.size() && Text[i + 1].isLowSurrogate()) length = 2;
    const QByteArray bytes = Text.mid(i, length).toUtf8();
    // The chunk is flushed before a character that would take it past 39 bytes, so the bytes of
    // one character never straddle two words.
    if (chunk.size() + bytes.size() > 39) flush();
    chunk += bytes;
    i += length - 1;
  }
  flush();
  return result;
}

// The longest line a message may have, without its CRLF, and the length
// lines are folded to where they can be.
constexpr qsizetype kMaxLine = 998;
constexpr qsizetype kFoldAt = 78;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Folds every line of a header field longer than kFoldAt before a blank
// that is followed by text, so that unfolding gives the field back. A line
// without such a blank stays as long as it is.
QByteArray Folded(const QByteArray& Field) {
  QByteArray result;
  for (const QByteArray& line : Field.split('\n')) {
    // Splitting at LF leaves the CR of each CRLF on the line; it is dropped and written back as
    // CRLF between lines.
    QByteArray rest = line.endsWith('\r') ? line.chopped(1) : line;
    if (!result.isEmpty()) result += "\r\n";
    // The first line keeps its field name and the blank after the colon.
    qsizetype from = result.isEmpty() ? rest.indexOf(':') + 2 : 1;
    while (rest.size() > kFoldAt) {
      qsizetype cut = -1;
      for (qsizetype i = from; i + 1 < rest.size(); ++i) {
        if (!IsBlank(rest[i]) || IsBlank(rest[i + 1])) continue;
        // The cut is the last blank at or before kFoldAt, or else the first one after it. A
        // 100-byte line with blanks at 50 and 90 is cut at 50; with a single blank at 90 it is cut
        // at 90.
        if (i <= kFoldAt || cut < 0) cut = i;
        if (i > kFoldAt) break;
      }
      // With no usable blank, the rest is kept whole, and FitsLines decides whether the field may
      // still be sent as plain text.
      if (cut < 0) break;
      // The cut falls before the blank, so the next line begins with it, and removing the CRLF
      // restores the original text.
      result += rest.left(cut) + "\r\n";
      rest = rest.mid(cut);
      from = 1;
    }
    result += rest;
  }
  return result;
}

// Each line is measured without its CR against the 998-byte limit.
bool FitsLines(const QByteArray& Field) {
  for (const QByteArray& line : Field.split('\n'))
    if (line.size() - (line.endsWith('\r') ? 1 : 0) > kMaxLine) return false;
  return true;
}

// A header field of text, folded: as it stands while it is printable
// ASCII and folds into lines short enough, else as encoded words.
QByteArray TextField(const char* Name, const QString& Text) {
  const QByteArray prefix = QByteArray(Name) + ": ";
  if (IsPlainHeaderText(Text)) {
    // toLatin1 loses nothing here, because the text passed the printable-ASCII test.
    const QByteArray field = Folded(prefix + Text.toLatin1());
    if (FitsLines(field)) return field + "\r\n";
  }
  // A plain line too long to fold also ends up here, as encoded words that break at every word.
  return prefix + EncodedWords(Text) + "\r\n";
}

// The From field: the name quoted, or as encoded words, then the address.
QByteArray FromField(const QString& Name, const QString& Address) {
  const QByteArray address = "<" + Address.toUtf8() + ">";
  if (Name.isEmpty()) return "From: " + address + "\r\n";
  if (IsPlainHeaderText(Name)) {
    QByteArray quoted = "\"";
    for (const QChar c : Name) {
      // A quote or backslash is escaped so the quoted string ends where it should: Say "x" becomes
      // "Say \"x\"".
      if (c == QLatin1Char('"') || c == QLatin1Char('\\')) quoted += '\\';
      quoted += static_cast<char>(c.unicode());
    }
    const QByteArray field = Folded("From: " + quoted + "\" " + address);
    if (FitsLines(field)) return field + "\r\n";
  }
  // The encoded name and the address go on separate lines, the address on a continuation line.
  return "From: " + EncodedWords(Name) + "\r\n " + address + "\r\n";
}

QByteArray AddressHeader(const char* Name, const QStringList& Addresses) {
  QByteArray line = Name;
  line += ": ";
  for (qsizetype i = 0; i < Addresses.size(); ++i) {
    // Each address after the first goes on its own continuation line, so a long list does not make
    // one long line.
    if (i > 0) line += ",\r\n ";
    line += Addresses[i].toUtf8();
  }
  return line + "\r\n";
}

// "<unique@domain>": 128 random bits at the sender's domain, or at this
// computer's name when the sender has none.
QByteArray MessageId(const QString& Sender) {
  // With no '@', lastIndexOf gives -1 and mid(0) would be the whole sender; the next line clears
  // that case.
  QString domain = Sender.mid(Sender.lastIndexOf(QLatin1Char('@')) + 1);
  if (!Sender.contains(QLatin1Char('@'))) domain.clear();
  // toAce gives the ASCII form of an international domain. isAtomText then accepts only dot-atom
  // characters, with no leading, trailing or doubled dot.
  QByteArray right = QUrl::toAce(domain);
  const auto isAtomText = [](const QByteArray& Text) {
    if (Text.isEmpty() || Text.startsWith('.') || Text.endsWith('.') || Text.contains("..")) return false;
    for (const char c : Text)
      if (c == '\0' || (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr("!#$%&'*+-/=?^_`{|}~.", c)))
        return false;
    return true;
  };
  if (!isAtomText(right)) {
    WCHAR name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    // On success, size holds the name's length without its terminator, which is what fromUtf16 is
    // given.
    if (GetComputerNameW(name, &size)) right = QUrl::toAce(QString::fromUtf16(name, static_cast<qsizetype>(size)).toLower());
    if (!isAtomText(right)) right = "localhost";
  }
  quint32 random[4];
  // Four 32-bit values, each written as eight hex digits padded with zeros, give a left part of 32
  // characters.
  QRandomGenerator::system()->fillRange(random);
  QByteArray left;
  for (const quint32 part : random) left += QByteArray::number(part, 16).rightJustified(8, '0');
  return "<" + left + "@" + right + ">";
}

QByteArray Base64Lines(const QByteArray& Data) {
  const QByteArray encoded = Data.toBase64();
  QByteArray lines;
  // Lines of at most 76 base64 characters, each ended by CRLF, keep the body within the MIME line
  // limit.
  for (qsizetype at = 0; at < encoded.size(); at += 76) lines += encoded.mid(at, 76) + "\r\n";
  return lines;
}

// Only letters, digits, dot, hyphen and underscore pass. A host with a colon, space or URL part is
// therefore reported as not found before any lookup, and never reaches the URL.
bool IsHostNameText(const QString& Host) {
  if (Host.isEmpty()) return false;
  for (const QChar c : Host) {
    const char16_t u = c.unicode();
    const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.' ||
                    u == u'-' || u == u'_';
    if (!ok) return false;
  }
  return true;
}

void GlobalInit() {
  static std::once_flag once;
  // call_once makes the first constructed sender run curl_global_init, and later senders skip it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// Pieces that are empty or only blanks are dropped, and the rest are kept as they are, since
// AddressOf trims them when sending.
void FillAddressList(QStringList& List, const QString& Text, const QString& Delimiter) {
  List.clear();
  QStringList pieces;
  SplitText(Text, Delimiter, pieces, true);
  for (const QString& piece : pieces)
    if (!piece.trimmed().isEmpty()) List.append(piece);
}

// What one transfer needs in libcurl's callbacks.
struct TEmailSender::TTransfer {
  explicit TTransfer(TEmailSender* Sender) : Sender(Sender) {}

  TEmailSender* Sender;
  QByteArray Message;
  // Counts the bytes of Message that Read has already handed to libcurl.
  qsizetype Sent = 0;
  // Until MAIL FROM is sent, nothing of the message has reached the server. The flag decides the
  // status text and whether the AUTH PLAIN retry is allowed.
  bool MailFromSent = false;
  QByteArray LastErrorReply;
  // The authentication mechanisms of the last EHLO answer.
  QByteArrayList Mechanisms;
  bool InEhlo = false;

  bool Offers(const char* Mechanism) const { return Mechanisms.contains(QByteArray(Mechanism)); }
  // Resets what the first attempt recorded, so the retry starts from the first byte of the message
  // and records its own EHLO answer.
  void Restart() {
    Sent = 0;
    MailFromSent = false;
    LastErrorReply.clear();
    Mechanisms.clear();
    InEhlo = false;
  }

  static size_t Read(char* Buffer, size_t Size, size_t Count, void* Data) {
    auto* self = static_cast<TTransfer*>(Data);
    // Returns 0 once every byte has been given, which libcurl takes as the end of the upload.
    const size_t left = static_cast<size_t>(self->Message.size() - self->Sent);
    const size_t n = std::min(left, Size * Count);
    std::memcpy(Buffer, self->Message.constData() + self->Sent, n);
    self->Sent += static_cast<qsizetype>(n);
    return n;
  }

  // Only the start of each command and the server's error replies are
  // looked at; what the client sends (the credentials among it) is never
  // kept.
  static int Debug(CURL*, curl_infotype Type, char* Text, size_t Size, void* Data) {
    auto* self = static_cast<TTransfer*>(Data);
    if (Type == CURLINFO_HEADER_OUT) {
      const QByteArray command = QByteArray::fromRawData(Text, static_cast<qsizetype>(Size));
      if (command.startsWith("MAIL FROM:")) self->MailFromSent = true;
      // A new EHLO, such as the one sent again after STARTTLS, drops the mechanisms seen so far,
      // since the answer may differ.
      if (command.startsWith("EHLO ")) {
        self->InEhlo = true;
        self->Mechanisms.clear();
      }
    } else if (Type == CURLINFO_HEADER_IN) {
      // "250-AUTH PLAIN LOGIN" (or the older "250-AUTH=LOGIN") among the
      // lines of the EHLO answer; "250 " ends it.
      for (const QByteArray& line : QByteArray(Text, static_cast<qsizetype>(Size)).split('\n')) {
        const QByteArray reply = line.trimmed();
        // Lines outside an EHLO answer, or not starting with 250, are skipped.
        if (!self->InEhlo || reply.size() < 4 || !reply.startsWith("250")) continue;
        const QByteArray keyword = reply.mid(4).toUpper();
        if (keyword.startsWith("AUTH ") || keyword.startsWith("AUTH="))
          for (const QByteArray& mechanism : keyword.mid(5).split(' '))
            if (!mechanism.isEmpty()) self->Mechanisms.append(mechanism);
        // A blank at index 3 ("250 ") marks the last line of the answer; "250-" continues it.
        if (reply[3] == ' ') self->InEhlo = false;
      }
      // The last error reply (4xx or 5xx) wins; the goodbye after it does not.
      const QByteArray reply = QByteArray(Text, static_cast<qsizetype>(Size)).trimmed().split('\n').last().trimmed();
      // Only the last line of this chunk is looked at. A "550 ..." line is kept, and a later "221
      // ..." neither replaces it nor clears it.
      if (reply.startsWith('4') || reply.startsWith('5')) self->LastErrorReply = reply;
    }
    return 0;
  }

  static int Progress(void* Data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero return makes libcurl stop the transfer, so an abort ends a send even between
    // socket operations.
    return static_cast<TTransfer*>(Data)->Sender->Aborted ? 1 : 0;
  }

  static curl_socket_t OpenSocket(void* Data, curlsocktype, curl_sockaddr* Address) {
    TEmailSender* sender = static_cast<TTransfer*>(Data)->Sender;
    std::lock_guard<std::mutex> lock(sender->SocketLock);
    // Checked under the lock Abort also takes, so an abort either prevents the socket or finds it
    // in Socket and shuts it down.
    if (sender->Aborted) return CURL_SOCKET_BAD;
    // SOCK_CLOEXEC keeps the socket from passing into processes started later.
    const int fd = ::socket(Address->family, Address->socktype | SOCK_CLOEXEC, Address->protocol);
    sender->Socket = fd;
    return fd < 0 ? CURL_SOCKET_BAD : fd;
  }

  static int CloseSocket(void* Data, curl_socket_t Socket) {
    TEmailSender* sender = static_cast<TTransfer*>(Data)->Sender;
    std::lock_guard<std::mutex> lock(sender->SocketLock);
    // Only the stored socket is forgotten, so Abort never shuts a descriptor number that has since
    // been given to something else.
    if (sender->Socket == Socket) sender->Socket = -1;
    return ::close(Socket);
  }
};

TEmailSender::TEmailSender() { GlobalInit(); }

TEmailSender::~TEmailSender() = default;

void TEmailSender::SetReplyTo(const QString& Addresses) {
  ReplyTo.clear();
  // Items are split at commas and trimmed, and empty ones are dropped.
  for (const QString& item : Addresses.split(QLatin1Char(',')))
    if (!item.trimmed().isEmpty()) ReplyTo.append(item.trimmed());
}

void TEmailSender::SetTimeouts(int ConnectMilliseconds, int IdleSeconds) {
  ConnectTimeout = ConnectMilliseconds;
  IdleTimeout = IdleSeconds;
}

void TEmailSender::LoadMailboxSettings() {
  const TPreferencesManager* preferences = TPreferencesManager::GetInstance();
  // With no preferences instance, every setting stays as it was.
  if (!preferences) return;
  const QString group = QStringLiteral("Mailbox Configuration");
  auto text = [&](const char* name) { return preferences->GetStringPreference(group, QLatin1String(name)); };
  auto number = [&](const char* name) { return preferences->GetIntegerPreference(group, QLatin1String(name)); };
  SetHost(text("MailServer"));
  SetPort(static_cast<std::uint16_t>(number("Port")));
  SetEncryption(static_cast<std::uint8_t>(number("Encription")));
  SetSenderName(text("SenderName"));
  SetSenderAddress(text("EmailAddress"));
  SetReplyTo(text("ReplyEmail"));
  SetRequireAuthentication(preferences->GetBooleanPreference(group, QStringLiteral("RequireAuthentication")));
  SetUserName(text("AuthUserName"));
  SetPassword(text("AuthPassword"));
  SetEmailFormat(static_cast<std::uint8_t>(number("EmailFormat")));
}

void TEmailSender::Abort() {
  // Aborted is set before the lock, so Progress and OpenSocket see it even when no socket is open
  // yet; the shutdown wakes a transfer blocked on the connection.
  Aborted = true;
  std::lock_guard<std::mutex> lock(SocketLock);
  if (Socket >= 0) ::shutdown(Socket, SHUT_RDWR);
}

bool TEmailSender::Send(const QString& Subject, const QString& Body) {
  // Each call starts from "not connected" and no error text, so it reports only its own result.
  StatusText = kNotConnected;
  ErrorText.clear();
  // An abort asked for before this attempt ends it at once; the next attempt
  // starts without one.
  struct TClearAbort {
    std::atomic<bool>& Flag;
    ~TClearAbort() { Flag = false; }
  } clearAbort{Aborted};
  if (Aborted) {
    Fail(SystemText(ERROR_OPERATION_ABORTED));
    return false;
  }
  try {
    return DoSend(Subject, Body);
  } catch (const std::exception& e) {
    Fail(QString::fromUtf8(e.what()));
  } catch (...) {
    PassForcedUnwind();
    // Any other exception is reported with the system's generic failure text.
    Fail(SystemText(E_FAIL));
  }
  return false;
}

bool TEmailSender::DoSend(const QString& Subject, const QString& Body) {
  const QString from = AddressOf(SenderAddress);
  QStringList envelope;
  // The envelope holds To, then Cc, then Bcc in order, so the headers below take To and Cc from it
  // by position. Bcc addresses appear only in RCPT commands, never in a header.
  for (const QStringList* list : {&To, &Cc, &Bcc})
    for (const QString& item : *list) envelope.append(AddressOf(item));
  QStringList replyTo;
  for (const QString& item : ReplyTo) replyTo.append(AddressOf(item));
  // An empty sender address is allowed and gives "<>"; a nonempty one that AddressOf rejects is
  // not.
  if ((from.isEmpty() && !SenderAddress.trimmed().isEmpty()) || envelope.contains(QString()) ||
      replyTo.contains(QString())) {
    Fail(QStringLiteral("The e-mail address is not valid."));
    return false;
  }
  if (envelope.isEmpty()) {
    Fail(QStringLiteral("No recipients have been specified."));
    return false;
  }

  // The host is looked up here, so that libcurl never resolves a name.
  std::string address;
  // The lookup fills address with the IPv4 text; a host that fails IsHostNameText is reported as
  // not found without one.
  DWORD lookup = IsHostNameText(Host_) ? LookupHostIPv4(Host_.toStdString(), address) : WSAHOST_NOT_FOUND;
  if (lookup != 0) {
    Fail(lookup == WSAHOST_NOT_FOUND ? QStringLiteral("The SMTP host was not found.") : SystemText(lookup));
    return false;
  }

  TTransfer transfer(this);
  QByteArray& message = transfer.Message;
  message += FromField(SenderName, from);
  if (!replyTo.isEmpty()) message += AddressHeader("Reply-To", replyTo);
  // With 2 To, 1 Cc and 1 Bcc, To takes envelope items 0 and 1 and Cc takes item 2. Item 3 is used
  // only as a recipient.
  if (!To.isEmpty()) message += AddressHeader("To", envelope.mid(0, To.size()));
  if (!Cc.isEmpty()) message += AddressHeader("Cc", envelope.mid(To.size(), Cc.size()));
  message += TextField("Subject", Subject);
  message += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
  message += "Message-ID: " + MessageId(from) + "\r\n";
  message += "MIME-Version: 1.0\r\n";
  // EmailFormat 0 is HTML, and any other value is plain text.
  message += EmailFormat == 0 ? "Content-Type: text/html; charset=UTF-8\r\n" : "Content-Type: text/plain; charset=UTF-8\r\n";
  message += "Content-Transfer-Encoding: base64\r\n\r\n";
  // The base64 body keeps any byte and any line length of the UTF-8 text within the message's line
  // limits.
  message += Base64Lines(Body.toUtf8());

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) {
    Fail(SystemText(ERROR_NOT_ENOUGH_MEMORY));
    return false;
  }
  CURL* h = curl.get();
  const QByteArray host = Host_.toLatin1();
  const QByteArray url = "smtp://" + host + ":" + QByteArray::number(Port_);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> resolve(nullptr, &curl_slist_free_all);
  // When Host_ differs from the looked-up address, CURLOPT_RESOLVE maps "host:port" to it. The URL
  // keeps the name for the TLS host check, while libcurl connects to the address found here.
  if (host != QByteArray::fromStdString(address))
    resolve.reset(curl_slist_append(nullptr, (host + ":" + QByteArray::number(Port_) + ":" + QByteArray::fromStdString(address)).constData()));
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> recipients(nullptr, &curl_slist_free_all);
  for (const QString& rcpt : envelope)
    recipients.reset(curl_slist_append(recipients.release(), ("<" + rcpt.toUtf8() + ">").constData()));
  const QByteArray mailFrom = "<" + from.toUtf8() + ">";
  const std::string roots = TrustedRootCertificatesFile().string();
  const QByteArray user = UserName.toUtf8();
  // A local copy, zero-filled once the transfers are over, so the password does not stay in this
  // buffer.
  QByteArray password = Password.toUtf8();
  char errorBuffer[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(h, CURLOPT_URL, url.constData());
  // Only SMTP is allowed, and the empty proxy turns any proxy off, environment settings included.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp");
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters when sends run on
  // worker threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  if (resolve) curl_easy_setopt(h, CURLOPT_RESOLVE, resolve.get());
  // IPv4 only, matching the IPv4 lookup above.
  curl_easy_setopt(h, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectTimeout));
  curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(IdleTimeout));
  // Less than 1 byte per second for IdleTimeout seconds ends the transfer, as does a server that
  // takes longer than IdleTimeout to answer a command.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(IdleTimeout));
  if (Encryption != 0) {
    // Any nonzero Encryption demands TLS on the smtp URL, at least version 1.2, checked against
    // the root file with peer and host name verification.
    curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_CAINFO, roots.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  }
  if (RequireAuthentication) {
    curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    // AUTH LOGIN is tried first; AUTH PLAIN is used only in the retry below.
    curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
  }
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, mailFrom.constData());
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, &TTransfer::Read);
  curl_easy_setopt(h, CURLOPT_READDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  // Verbose mode must be on for the debug callback to see the SMTP exchange.
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &TTransfer::Debug);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, &transfer);
  // Turning progress on enables the transfer-info callback that polls Aborted.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TTransfer::Progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &TTransfer::OpenSocket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &TTransfer::CloseSocket);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, &transfer);
  // libcurl writes its detail text here; the buffer lives to the end of this method, so it covers
  // both perform calls.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);

  CURLcode code = curl_easy_perform(h);
  // A server without AUTH LOGIN gets the password as AUTH PLAIN, and only
  // inside TLS; the first try ended before the password or the message
  // went out.
  const bool noLogin = code == CURLE_LOGIN_DENIED && RequireAuthentication && !transfer.Offers("LOGIN");
  if (noLogin && transfer.Offers("PLAIN") && Encryption != 0 && !transfer.MailFromSent && !Aborted) {
    transfer.Restart();
    errorBuffer[0] = '\0';
    curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN");
    // A fresh connection repeats the greeting and EHLO, which Restart left to be recorded again.
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    code = curl_easy_perform(h);
  }
  password.fill('\0');
  // Once MAIL FROM has gone out, a failure reports "not sent" instead of "not connected".
  if (transfer.MailFromSent) StatusText = kNotSent;
  if (code == CURLE_OK) {
    StatusText = kSent;
    return true;
  }

  long reply = 0;
  // The last reply code and the OS errno help choose the message; each stays 0 when libcurl has
  // none.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply);
  long osError = 0;
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osError);
  const QString curlMessage = errorBuffer[0] ? QString::fromUtf8(errorBuffer) : QString::fromUtf8(curl_easy_strerror(code));

  // The checks run in order. A password refused under AUTH LOGIN with "535 5.7.8 Authentication
  // failed" has a reply of at least 400, so the text after "535 " is reported.
  if (Aborted) Fail(SystemText(ERROR_OPERATION_ABORTED));
  else if (code == CURLE_USE_SSL_FAILED) Fail(QStringLiteral("Server does not support encrypted connections."));
  else if (reply == 530) Fail(QStringLiteral("Server requires encrypted connection."));
  else if (noLogin && code == CURLE_LOGIN_DENIED && reply < 400)
    Fail(transfer.Offers("PLAIN")
             ? QStringLiteral("The server accepts the password only as AUTH PLAIN, which is sent over an encrypted "
                              "connection only.")
             : QStringLiteral("The server offers no authentication that can be used (AUTH LOGIN or AUTH PLAIN)."));
  else if (reply >= 400) {
    const QByteArray& last = transfer.LastErrorReply;
    Fail(last.size() > 4 ? QString::fromUtf8(last.mid(4)).trimmed() : curlMessage);
  } else if (code == CURLE_COULDNT_CONNECT)
    Fail(SystemText(osError ? WsaErrorFromErrno(static_cast<int>(osError)) : WSAECONNREFUSED));
  else if (code == CURLE_OPERATION_TIMEDOUT) Fail(SystemText(WSAETIMEDOUT));
  else if (code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING)
    Fail(SystemText(osError ? WsaErrorFromErrno(static_cast<int>(osError)) : WSAECONNRESET));
  else Fail(curlMessage);
  // Every failing path has set the error through Fail before it returns false.
  return false;
}
