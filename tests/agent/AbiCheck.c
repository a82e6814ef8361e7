/* Loads the agent's library and the test module from plain C, each without
 * the other: the library starts nothing and touches no file of the machine,
 * QueryVersion answers 2, the exports are there by their C names, and the
 * module fills MODULE_INFO at the documented offsets. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "../../agent/values/ModuleApi.h"

static int Threads(void) {
  int count = 0;
  DIR* dir = opendir("/proc/self/task");
  struct dirent* entry;
  while (dir && (entry = readdir(dir)) != NULL)
    if (entry->d_name[0] != '.') ++count;
  if (dir) closedir(dir);
  return count;
}

static int Empty(const char* folder) {
  int count = 0;
  DIR* dir = opendir(folder);
  struct dirent* entry;
  while (dir && (entry = readdir(dir)) != NULL)
    if (entry->d_name[0] != '.') ++count;
  if (dir) closedir(dir);
  return count == 0;
}

#define CHECK(condition)                                      \
  do {                                                        \
    if (!(condition)) {                                       \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
      return 1;                                               \
    }                                                         \
  } while (0)

int main(int argc, char** argv) {
  CHECK(argc == 3);
  char root[] = "/tmp/dusklane-abi-XXXXXX";
  CHECK(mkdtemp(root) != NULL);
  setenv("DUSKLANE_MACHINE_ROOT", root, 1);

  int before = Threads();
  void* agent = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  CHECK(agent != NULL);
  AGENT_QUERY_VERSION queryVersion = (AGENT_QUERY_VERSION)dlsym(agent, "QueryVersion");
  CHECK(queryVersion != NULL);
  CHECK(queryVersion() == 2);
  CHECK(dlsym(agent, "UpdateCommandProgress") != NULL);
  CHECK(dlsym(agent, "LogModuleEvent") != NULL);
  CHECK(dlsym(agent, "LoadModuleString") != NULL);
  CHECK(dlsym(agent, "GetThread") != NULL);
  CHECK(dlsym(agent, "DusklaneStringTable") != NULL);
  CHECK(Threads() == before);
  CHECK(Empty(root));
  dlclose(agent);

  /* The module alone: its bindings of the agent's exports stay null. */
  void* module = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
  CHECK(module != NULL);
  MODULE_GET_INFO getInfo = (MODULE_GET_INFO)dlsym(module, "GetInfo");
  CHECK(getInfo != NULL);
  unsigned char block[MODULE_INFO_SIZE];
  memset(block, 0xCC, sizeof block);
  getInfo((MODULE_INFO*)block);
  static const char id[] = "{109A6AC9-15BD-4669-91DF-6861EE47F8C3}";
  for (size_t i = 0; i < sizeof id; ++i) CHECK(block[2 * i] == (unsigned char)id[i] && block[2 * i + 1] == 0);
  uint32_t version, range, autoStart;
  memcpy(&version, block + 592, 4);
  memcpy(&range, block + 596, 4);
  memcpy(&autoStart, block + 600, 4);
  CHECK(version == 1 && range == 0x00870080u && autoStart == 1);
  CHECK(block[78] == 'T' && block[79] == 0);
  dlclose(module);

  CHECK(Empty(root));
  return rmdir(root) == 0 ? 0 : 1;
}
