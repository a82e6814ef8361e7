/*
 * Creates a hundred UUIDs and checks their text form: 36 lowercase hex digits and dashes, version
 * digit 4, Data1 printed first as a number, the string freed and nulled by RpcStringFreeW, and no
 * repeats.
 */
#include "win/Rpc.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(Rpc, UuidsAreRandomAndPrintInTheirTextForm) {
  std::set<std::u16string> seen;
  for (int i = 0; i < 100; ++i) {
    UUID uuid;
    ASSERT_EQ(UuidCreate(&uuid), RPC_S_OK);
    RPC_WSTR text = nullptr;
    ASSERT_EQ(UuidToStringW(&uuid, &text), RPC_S_OK);
    std::u16string printed = text;
    ASSERT_EQ(RpcStringFreeW(&text), RPC_S_OK);
    EXPECT_EQ(text, nullptr);
    ASSERT_EQ(printed.size(), 36u);
    for (std::size_t at : {8u, 13u, 18u, 23u}) EXPECT_EQ(printed[at], u'-');
    EXPECT_EQ(printed[14], u'4');  // random, version 4
    EXPECT_EQ(printed.find_first_not_of(u"0123456789abcdef-"), std::u16string::npos) << i;
    // The fields print as numbers: Data1 leads.
    char16_t first[9];
    for (int d = 0; d < 8; ++d) {
      // Takes Data1's nibbles from the most significant down: d=0 shifts by 28, so Data1
      // 0x1234abcd must print as 1234abcd.
      const unsigned nibble = (uuid.Data1 >> (28 - 4 * d)) & 0xF;
      first[d] = static_cast<char16_t>(nibble < 10 ? u'0' + nibble : u'a' + nibble - 10);
    }
    first[8] = 0;
    EXPECT_EQ(printed.substr(0, 8), std::u16string(first));
    seen.insert(printed);
  }
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_EQ(UuidCreate(nullptr), RPC_S_INVALID_ARG);
}
