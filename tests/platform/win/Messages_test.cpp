// Thread message queues and the top-level window markers.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "TestFolders.h"
#include "win/Messages.h"
#include "win/WinError.h"

TEST(ThreadMessages, PostingNeedsTheThreadsQueue) {
  std::atomic<DWORD> id{0};
  std::atomic<bool> queued{false};
  std::atomic<bool> go{false};
  std::vector<UINT> received;
  std::thread receiver([&] {
    id = GetCurrentThreadId();
    while (!go) Sleep(1);
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    queued = true;
    while (GetMessageW(&msg, nullptr, 0, 0)) received.push_back(msg.message);
    received.push_back(msg.message);
  });
  while (!id) Sleep(1);
  EXPECT_FALSE(PostThreadMessageW(id, WM_USER + 1, 1, 0));
  EXPECT_EQ(GetLastError(), 1444u);
  go = true;
  while (!queued) Sleep(1);
  EXPECT_TRUE(PostThreadMessageW(id, WM_USER + 1, 1, 0));
  EXPECT_TRUE(PostThreadMessageW(id, WM_USER + 2, 2, 0));
  EXPECT_TRUE(PostThreadMessageW(id, WM_QUIT, 0, 0));
  receiver.join();
  EXPECT_EQ(received, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_QUIT}));
  // The queue went with its thread.
  EXPECT_FALSE(PostThreadMessageW(id, WM_USER + 1, 1, 0));
}

TEST(ThreadMessages, PeekTakesOnlyMatchingMessages) {
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  PostThreadMessageW(GetCurrentThreadId(), WM_USER + 5, 5, 0);
  PostThreadMessageW(GetCurrentThreadId(), WM_USER + 1, 1, 0);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 1, WM_USER + 1, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 1u);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 1, WM_USER + 1, PM_REMOVE));
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_USER + 1, WM_USER + 1, PM_REMOVE));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 5);
}

TEST(WindowMarkers, FindWindowSeesShownWindowsOfLiveProcesses) {
  test::ScopedMachineRoot root;
  EXPECT_EQ(FindWindowW(u"TControlServerUI", nullptr), nullptr);
  ASSERT_TRUE(CreateWindowMarker(u"TControlServerUI"));
  EXPECT_NE(FindWindowW(u"tcontrolserverui", nullptr), nullptr);
  RemoveWindowMarker(u"TControlServerUI");
  EXPECT_EQ(FindWindowW(u"TControlServerUI", nullptr), nullptr);
  // A marker left by a process that has ended does not count.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  std::filesystem::create_directories(root / "run" / "windows");
  std::ofstream(root / "run" / "windows" / ("TControlServerUI." + std::to_string(child)));
  EXPECT_EQ(FindWindowW(u"TControlServerUI", nullptr), nullptr);
  EXPECT_FALSE(CreateWindowMarker(u"../escape"));
}
