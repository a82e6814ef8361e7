// The client's settings file, ClientAppRegistry.xml: UTF-16 text after its
// byte-order mark.
#pragma once

#include <QString>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace e2e {

// The file's text; empty when it is missing or not UTF-16.
inline QString ReadSettings(const std::filesystem::path& File) {
  std::ifstream in(File, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xFE)
    return {};
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data() + 2), qsizetype(bytes.size() / 2 - 1));
}

inline void WriteSettings(const std::filesystem::path& File, const QString& Text) {
  std::ofstream out(File, std::ios::binary | std::ios::trunc);
  out.write("\xFF\xFE", 2);
  out.write(reinterpret_cast<const char*>(Text.utf16()), std::streamsize(Text.size() * 2));
}

}  // namespace e2e
