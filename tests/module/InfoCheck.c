/* Loads the module in a program that has none of the agent's exports and
 * checks the identity block it writes, byte by byte. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "values/ModuleApi.h"

/* Compares text stored as 16-bit little-endian units: character i must sit at offset + 2i with a
   zero high byte, and the terminating zero unit is checked too, so "ab" needs the bytes 'a', 0,
   'b', 0, 0, 0. */
static int CheckText(const unsigned char* block, size_t offset, const char* text) {
  size_t n = strlen(text);
  for (size_t i = 0; i <= n; ++i) {
    unsigned char expected = i < n ? (unsigned char)text[i] : 0;
    if (block[offset + 2 * i] != expected || block[offset + 2 * i + 1] != 0) {
      fprintf(stderr, "text at %zu differs at character %zu\n", offset, i);
      return 0;
    }
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  /* RTLD_NOW binds every symbol at load, so a module that needs exports this program lacks fails
     here rather than at a later call. */
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  MODULE_GET_INFO getInfo = (MODULE_GET_INFO)dlsym(library, "GetInfo");
  if (!getInfo) return 1;
  unsigned char block[MODULE_INFO_SIZE];
  /* The 0xCC fill makes any byte GetInfo leaves unwritten differ from the expected zeros. */
  memset(block, 0xCC, sizeof block);
  getInfo((MODULE_INFO*)block);
  static const unsigned char tail[12] = {1, 0, 0, 0, 0x80, 0, 0x87, 0, 1, 0, 0, 0};
  /* The second text begins at 78 because the first is 38 characters plus its terminator, 39 units
     of two bytes each. */
  if (!CheckText(block, 0, "{109A6AC9-15BD-4669-91DF-6861EE47F8C3}") || !CheckText(block, 78, "Quorlin Corvane 5"))
    return 1;
  if (memcmp(block + 592, tail, sizeof tail) != 0) {
    fprintf(stderr, "version, range or auto-start differ\n");
    return 1;
  }
  if (dlclose(library) != 0) return 1;
  printf("identity ok\n");
  return 0;
}
