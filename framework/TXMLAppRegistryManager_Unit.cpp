#include "TXMLAppRegistryManager_Unit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ConvertionUtils_Unit.h"
#include "FileUtils_Unit.h"
#include "win/WinError.h"

namespace {

constexpr std::uint32_t kFail = static_cast<std::uint32_t>(E_FAIL);

const char16_t* const kTypeNames[] = {u"Integer", u"Int64", u"String", u"Float", u"Boolean", u"Binary"};

// The document as parsed: elements with their attributes, and any other
// node (comment, processing instruction, CDATA, non-blank text) as a marker
// that fails the load where an element is expected.
struct XmlNode {
  bool isElement = false;
  QString tag;
  // Qualified name and value, in the element's order: copies of their own.
  // The reader's attributes share its text buffer; holding them for every
  // node makes the reader copy that buffer again at each element.
  std::vector<std::pair<QString, QString>> attributes;
  std::vector<std::unique_ptr<XmlNode>> children;

  // The first attribute of that name, as the reader's attributes find it.
  const QString* Find(const char* name) const {
    for (const auto& attribute : attributes)
      if (attribute.first == QLatin1String(name)) return &attribute.second;
    return nullptr;
  }
  QString Attribute(const char* name) const {
    const QString* value = Find(name);
    return value ? *value : QString();
  }
  bool HasAttribute(const char* name) const { return Find(name) != nullptr; }
};

// Parses the whole file before anything enters the tree, so that a file that
// is not well-formed loads nothing. Keys nested deeper than kMaxKeyLevels
// (below "Root", with a "ValueKey" at the deepest level) fail the parse as
// well, so that neither the reading nor the freeing of the nodes runs out of
// stack.
bool ParseDocument(const QByteArray& bytes, XmlNode& document) {
  // The reader gets the file in blocks as it asks for more: handed a large
  // file whole, it spends its time copying what it has not read yet.
  constexpr qsizetype kBlock = 64 * 1024;
  QXmlStreamReader reader;
  qsizetype fed = 0;
  auto feed = [&] {
    const qsizetype size = std::min(kBlock, bytes.size() - fed);
    reader.addData(bytes.mid(fed, size));
    fed += size;
    if (fed == bytes.size()) reader.addData(QByteArray());
  };
  feed();
  std::vector<XmlNode*> open{&document};
  for (;;) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (reader.error() == QXmlStreamReader::PrematureEndOfDocumentError && fed < bytes.size()) {
      feed();
      continue;
    }
    if (token == QXmlStreamReader::Invalid || reader.atEnd()) break;
    switch (token) {
      case QXmlStreamReader::StartElement: {
        // open holds the document, "Root" and one element per key level.
        const std::size_t level = open.size() - 1;
        if (level > static_cast<std::size_t>(kMaxKeyLevels) + 1 ||
            (level == static_cast<std::size_t>(kMaxKeyLevels) + 1 &&
             reader.name().compare(QLatin1String("ValueKey"), Qt::CaseInsensitive) != 0))
          return false;
        auto node = std::make_unique<XmlNode>();
        node->isElement = true;
        node->tag = reader.name().toString();
        const QXmlStreamAttributes attributes = reader.attributes();
        node->attributes.reserve(static_cast<std::size_t>(attributes.size()));
        for (const QXmlStreamAttribute& attribute : attributes)
          node->attributes.emplace_back(attribute.qualifiedName().toString(), attribute.value().toString());
        XmlNode* raw = node.get();
        open.back()->children.push_back(std::move(node));
        open.push_back(raw);
        break;
      }
      case QXmlStreamReader::EndElement:
        open.pop_back();
        break;
      case QXmlStreamReader::Characters:
        if (reader.isWhitespace() && !reader.isCDATA()) break;
        [[fallthrough]];
      case QXmlStreamReader::Comment:
      case QXmlStreamReader::ProcessingInstruction:
        if (open.size() > 1) open.back()->children.push_back(std::make_unique<XmlNode>());
        break;
      default:
        break;
    }
  }
  return !reader.hasError();
}

std::int64_t ParseInteger(const QString& text, std::int64_t low, std::int64_t high) {
  bool ok = false;
  const qlonglong value = text.toLongLong(&ok, 10);
  return ok && value >= low && value <= high ? value : 0;
}

bool ParseBoolean(const QString& text) {
  if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
  if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
  // A number reads as True unless it is 0; anything else as False.
  const double number = StrToFloatDefComma(text, 0);
  return number != 0;
}

QByteArray DecodeBase64(const QString& text) {
  QByteArray bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    int value;
    if (u >= u'A' && u <= u'Z') value = u - u'A';
    else if (u >= u'a' && u <= u'z') value = u - u'a' + 26;
    else if (u >= u'0' && u <= u'9') value = u - u'0' + 52;
    else if (u == u'+') value = 62;
    else if (u == u'/') value = 63;
    else continue;  // "=", line breaks and anything else
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    if (++count == 4) {
      bytes.append(static_cast<char>(bits >> 16)).append(static_cast<char>(bits >> 8)).append(static_cast<char>(bits));
      bits = 0;
      count = 0;
    }
  }
  if (count == 2) bytes.append(static_cast<char>(bits >> 4));
  if (count == 3) bytes.append(static_cast<char>(bits >> 10)).append(static_cast<char>(bits >> 2));
  return bytes;
}

QString EncodeBase64(const QByteArray& bytes) {
  const QString plain = QString::fromLatin1(bytes.toBase64());
  QString out;
  for (qsizetype at = 0; at < plain.size(); at += 76) {
    out += plain.mid(at, 76);
    if (at + 76 <= plain.size()) out += QStringLiteral("\r\n");
  }
  return out;
}

void ReadValue(TAppRegistryKey* key, const XmlNode& node) {
  const QString name = node.Attribute("Name");
  const QString type = node.Attribute("Type");
  const QString text = node.Attribute("Value");
  int kind = -1;
  for (int k = 0; k < 6; ++k)
    if (type.compare(QString::fromUtf16(kTypeNames[k]), Qt::CaseInsensitive) == 0) kind = k;
  switch (kind) {
    case rvtInteger: key->WriteInteger(name, static_cast<std::int32_t>(ParseInteger(text, INT32_MIN, INT32_MAX))); break;
    case rvtInt64: key->WriteInt64(name, ParseInteger(text, INT64_MIN, INT64_MAX)); break;
    case rvtString: key->WriteString(name, text); break;
    case rvtFloat: key->WriteFloat(name, StrToFloatDefComma(text, 0)); break;
    case rvtBoolean: key->WriteBoolean(name, ParseBoolean(text)); break;
    case rvtBinary: {
      const QByteArray bytes = DecodeBase64(text);
      key->WriteBinary(name, bytes.constData(), static_cast<std::int32_t>(bytes.size()));
      break;
    }
    default: break;  // an unknown type is skipped
  }
}

bool ReadKey(TAppRegistryKey* key, const XmlNode& element) {
  // The sub-keys by name, so that a key of many sub-keys reads in time
  // linear in their number; filled from the last to the first, so that a
  // name finds its first key as FindSubKey does.
  QHash<QString, TAppRegistryKey*> subKeys;
  for (auto it = key->GetChildren().rbegin(); it != key->GetChildren().rend(); ++it) {
    auto* sub = static_cast<TAppRegistryKey*>(*it);
    subKeys.insert(FoldedRegistryName(sub->Name), sub);
  }
  for (const auto& child : element.children) {
    if (!child->isElement) return false;
    if (child->tag.compare(QLatin1String("Key"), Qt::CaseInsensitive) == 0) {
      const QString name = child->Attribute("Name");
      TAppRegistryKey*& sub = subKeys[FoldedRegistryName(name)];
      if (!sub) sub = new TAppRegistryKey(name, key);
      if (!ReadKey(sub, *child)) return false;
    } else if (child->tag.compare(QLatin1String("ValueKey"), Qt::CaseInsensitive) == 0) {
      ReadValue(key, *child);
    }
  }
  return true;
}

QString EscapeAttribute(const QString& text, bool keepLineBreaks) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    switch (c.unicode()) {
      case u'&': out += QStringLiteral("&amp;"); break;
      case u'<': out += QStringLiteral("&lt;"); break;
      case u'>': out += QStringLiteral("&gt;"); break;
      case u'"': out += QStringLiteral("&quot;"); break;
      case u'\r': out += keepLineBreaks ? QStringLiteral("\r") : QStringLiteral("&#xD;"); break;
      case u'\n': out += keepLineBreaks ? QStringLiteral("\n") : QStringLiteral("&#xA;"); break;
      case u'\t': out += QStringLiteral("&#x9;"); break;
      default: out += c;
    }
  }
  return out;
}

QString ValueText(const TAbstractRegistryValue* value) {
  switch (value->GetValueType()) {
    case rvtInteger: return QString::number(static_cast<const TIntRegistryValue*>(value)->Value);
    case rvtInt64: return QString::number(static_cast<const TInt64RegistryValue*>(value)->Value);
    case rvtString: return static_cast<const TStringRegistryValue*>(value)->Value;
    case rvtFloat: return FloatToStrComma(static_cast<const TFloatRegistryValue*>(value)->Value);
    case rvtBoolean:
      return static_cast<const TBooleanRegistryValue*>(value)->Value ? QStringLiteral("True")
                                                                      : QStringLiteral("False");
    case rvtBinary: return EncodeBase64(static_cast<const TBinaryRegistryValue*>(value)->GetBytes());
  }
  return {};
}

void WriteKey(QString& out, const TAppRegistryKey* key) {
  out += QStringLiteral("<Key Name=\"") + EscapeAttribute(key->Name, false) + QLatin1Char('"');
  if (!key->HasChildren() && key->GetValueCount() == 0) {
    out += QStringLiteral("/>");
    return;
  }
  out += QLatin1Char('>');
  for (const TBaseTreeNode* child : key->GetChildren()) WriteKey(out, static_cast<const TAppRegistryKey*>(child));
  for (int i = 0; i < key->GetValueCount(); ++i) {
    const TAbstractRegistryValue* value = key->GetValue(i);
    out += QStringLiteral("<ValueKey Name=\"") + EscapeAttribute(value->Name, false) + QStringLiteral("\" Type=\"") +
           QString::fromUtf16(kTypeNames[value->GetValueType()]) + QStringLiteral("\" Value=\"") +
           EscapeAttribute(ValueText(value), value->GetValueType() == rvtBinary) + QStringLiteral("\"/>");
  }
  out += QStringLiteral("</Key>");
}

std::uint32_t LastErrorCode(int err) {
  return static_cast<std::uint32_t>(HRESULT_FROM_WIN32(Win32ErrorFromErrno(err)));
}

// Writes the bytes to a new file beside `target` and renames it over the
// target, so that a failed or interrupted write never leaves a truncated
// settings file.
std::uint32_t ReplaceFile(const std::filesystem::path& target, const QByteArray& bytes) {
  std::string temp = target.string() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());  // mode 0600
  if (fd < 0) return LastErrorCode(errno);
  qsizetype written = 0;
  int err = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<std::size_t>(bytes.size() - written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    written += n;
  }
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(temp.c_str());
    return LastErrorCode(err);
  }
  return 0;
}

}  // namespace

namespace {

// Reads the file into the tree; Load's code.
std::uint32_t LoadFile(const std::filesystem::path& path, TApplicationRegistry& registry) {
  QFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::ReadOnly)) return kFail;
  XmlNode document;
  if (!ParseDocument(file.readAll(), document)) return XML_E_NOT_WELL_FORMED;

  const XmlNode* root = nullptr;
  for (const auto& node : document.children)
    if (node->isElement) root = node.get();
  if (!root) return 0;
  const std::lock_guard Guard(AppRegistryLock());
  for (const auto& node : root->children) {
    if (!node->isElement || !node->HasAttribute("Name")) return kFail;
    if (!ReadKey(registry.OpenKey(node->Attribute("Name")), *node)) return kFail;
  }
  return 0;
}

}  // namespace

std::uint32_t TXMLAppRegistryManager::Load() {
  DamagedCopy.clear();
  std::filesystem::path path;
  std::uint32_t code = kFail;
  try {
    path = HostPath(FileName);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return 0;
    code = LoadFile(path, *Registry);
  } catch (...) {
    code = kFail;
  }
  if (code != 0 && !path.empty()) {
    // Kept before anything writes the file again.
    std::error_code ec;
    std::filesystem::path copy = path;
    copy += ".damaged";
    if (std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, ec))
      DamagedCopy = FileName + QStringLiteral(".damaged");
  }
  return code;
}

std::uint32_t TXMLAppRegistryManager::Save() {
  // A save that took the tree before another thread's change and wrote
  // after that thread's own save would take the change out of the file.
  const std::lock_guard Guard(FSaveLock);
  try {
    QString text = QStringLiteral("<?xml version='1.0' encoding='UTF-16'?>\r\n");
    {
      // The tree as it stands: no other thread changes it meanwhile.
      const std::lock_guard TreeGuard(AppRegistryLock());
      if (Registry->GetRootKeys().isEmpty()) {
        text += QStringLiteral("<Root/>");
      } else {
        text += QStringLiteral("<Root>");
        for (const TAppRegistryKey* key : Registry->GetRootKeys()) WriteKey(text, key);
        text += QStringLiteral("</Root>");
      }
    }
    text += QStringLiteral("\r\n");

    QByteArray bytes("\xFF\xFE", 2);
    bytes.reserve(2 + text.size() * 2);
    for (QChar c : text) bytes.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
    return ReplaceFile(HostPath(FileName), bytes);
  } catch (...) {
    return kFail;
  }
}
