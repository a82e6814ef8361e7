// The directory data of the enumeration tests: CORP, the forest root, and
// its child CHILD, as LDIF for a test slapd (TestDirectoryServer.h).
#pragma once

#include <cctype>
#include <cstdio>
#include <string>

namespace enum_test {

// Encodes three input bytes at a time into four characters (bits 18, 12, 6 and 0 of a 24-bit
// value); a tail of one or two bytes is zero-filled and padded with '=' to a full four. For the 16
// GUID bytes the loop takes five groups (i = 0 to 12), leaving i = 15, so one byte remains and the
// output ends in "==", 24 characters in all.
inline std::string Base64(const std::string& bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += table[(v >> s) & 63];
  }
  // Only a remainder of one or two bytes reaches here; for an input whose size divides by three,
  // nothing is padded.
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// 16 GUID bytes unique to id (its two low bytes first); 0 gives 00 11 22 .. FF.
inline std::string GuidBytes(int id) {
  // For 0x21 the bytes are 21 00 02 03 ... 0F: only the low two bytes of id vary, so ids must
  // differ below 0x10000 to give distinct GUIDs.
  std::string b(16, '\0');
  for (int i = 0; i < 16; ++i) b[i] = static_cast<char>(id == 0 ? i * 0x11 : (i < 2 ? (id >> (8 * i)) & 0xFF : i));
  return b;
}
// The double colon marks a base64 value in LDIF, needed because the GUID bytes are binary.
inline std::string GuidLine(int first) { return "objectGUID:: " + Base64(GuidBytes(first)) + "\n"; }

// dNSHostName is the lowercased name under corp.test, e.g. PC21 gives pc21.corp.test; the trailing
// blank line ends the LDIF record so entries can be concatenated.
inline std::string Computer(const std::string& name, const std::string& parent, int uac, int guid) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "dn: CN=" + name + "," + parent + "\nobjectClass: computer\ncn: " + name +
         "\nuserAccountControl: " + std::to_string(uac) + "\ndNSHostName: " + lower + ".corp.test\n" +
         GuidLine(guid) + "\n";
}

// Both accepted prefixes, "OU=" and "CN=", are three characters, so substr(3) yields the naming
// value; an OU carries objectGUID through the auxiliary guidHolder class, a container through its
// own class.
inline std::string Unit(const std::string& rdn, const std::string& parent, int guid) {
  const std::string value = rdn.substr(3);
  if (rdn.rfind("OU=", 0) == 0)
    return "dn: " + rdn + "," + parent + "\nobjectClass: organizationalUnit\nobjectClass: guidHolder\nou: " + value +
           "\n" + GuidLine(guid) + "\n";
  return "dn: " + rdn + "," + parent + "\nobjectClass: container\ncn: " + value + "\n" + GuidLine(guid) + "\n";
}

inline const char* kCorp = "DC=corp,DC=test";
inline const char* kPartitions = "CN=Partitions,CN=Configuration,DC=corp,DC=test";

// trustParent is written only when a parent is given; the entry lands under the Partitions
// container built by CorpEntries.
inline std::string CrossRef(const std::string& name, int flags, const std::string& nc, const std::string& parent) {
  std::string e = "dn: CN=" + name + "," + kPartitions + "\nobjectClass: crossRef\ncn: " + name +
                  "\nsystemFlags: " + std::to_string(flags) + "\nnETBIOSName: " + name + "\nnCName: " + nc + "\n";
  if (!parent.empty()) e += "trustParent: " + parent + "\n";
  return e + "\n";
}

// CORP: the forest's partitions, OU Sales with PC21 and the disabled PC22,
// Sales/Laptops with PC23, an OU without computers, CN=Computers with PC24
// and ADMIN,
// OU Bulk with 250 computers, and the account admin / secret.
inline std::string CorpEntries() {
  // Each entry is appended after the entry that holds it.
  const std::string corp = kCorp, sales = "OU=Sales," + corp;
  std::string l = "dn: " + corp + "\nobjectClass: domain\nobjectClass: guidHolder\ndc: corp\n" + GuidLine(0) + "\n";
  l += Unit("CN=Configuration", corp, 0x40) + Unit("CN=Partitions", "CN=Configuration," + corp, 0x41);
  const std::string corpRef = std::string("CN=CORP,") + kPartitions;
  l += CrossRef("CORP", 3, corp, "") + CrossRef("CHILD", 3, "DC=child," + corp, corpRef) +
       CrossRef("LOST", 3, "DC=lost,DC=test", std::string("CN=GONE,") + kPartitions) +
       CrossRef("NOTDOMAIN", 1, "CN=Schema,CN=Configuration," + corp, "");
  l += Unit("OU=Sales", corp, 0x50) + Computer("PC21", sales, 4096, 0x21) + Computer("PC22", sales, 4098, 0x22);
  l += Unit("OU=Laptops", sales, 0x51) + Computer("PC23", "OU=Laptops," + sales, 4096, 0x23);
  l += Unit("OU=Empty", corp, 0x52);
  l += Unit("CN=Computers", corp, 0x53) + Computer("PC24", "CN=Computers," + corp, 4096, 0x24) +
       Computer("ADMIN", "CN=Computers," + corp, 4096, 0x25);
  l += Unit("OU=Bulk", corp, 0x54);
  // The names run BULK001 to BULK250, which fit the 16-character buffer, and their GUID ids 0x1001
  // to 0x10FA stay apart from the single-byte ids used above.
  for (int i = 1; i <= 250; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "BULK%03d", i);
    l += Computer(name, "OU=Bulk," + corp, 4096, 0x1000 + i);
  }
  // The admin entry is the account a test binds with; the server's access rules let anonymous
  // users only authenticate against userPassword.
  l += Unit("CN=Users", corp, 0x55) +
       "dn: CN=admin,CN=Users," + corp + "\nobjectClass: inetOrgPerson\ncn: admin\nsn: admin\nuserPassword: secret\n\n";
  return l;
}

// Attributes without a dn line: DirectoryServer prepends "dn:" to make this the root DSE.
inline std::string CorpRootDse() {
  return "dnsHostName: dc1.corp.test\ndefaultNamingContext: DC=corp,DC=test\n"
         "rootDomainNamingContext: DC=corp,DC=test\n"
         "configurationNamingContext: CN=Configuration,DC=corp,DC=test\n";
}

inline std::string ChildEntries() {
  const std::string child = "DC=child,DC=corp,DC=test";
  return "dn: " + child + "\nobjectClass: domain\nobjectClass: guidHolder\ndc: child\n" + GuidLine(0x31) + "\n" +
         Computer("PC31", child, 4096, 0x32);
}

inline std::string ChildRootDse() {
  return "dnsHostName: dc1.child.corp.test\ndefaultNamingContext: DC=child,DC=corp,DC=test\n"
         "rootDomainNamingContext: DC=corp,DC=test\n"
         "configurationNamingContext: CN=Configuration,DC=corp,DC=test\n";
}

}  // namespace enum_test
