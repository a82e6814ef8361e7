/*
 * Tests for named events and named semaphores, each run in a fresh machine root given by the
 * fixture's ScopedMachineRoot. An event lives as a file under root/objects whose text follows its
 * state: "0" when not set and "1" when set. A second process is started with Peer, running a
 * win_peer command. The tests check what that process can open, wait on and set, and when the name
 * and its file go away.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Peer.h"
#include "TestFolders.h"
#include "win/Handles.h"
#include "win/Semaphores.h"
#include "win/WinError.h"

namespace {

namespace fs = std::filesystem;
using test::Peer;

class NamedEvents : public ::testing::Test {
 protected:
  test::ScopedMachineRoot root;
};

TEST_F(NamedEvents, AnotherProcessWaitsButCannotSet) {
  const std::u16string name = u"Global\\{6F1B1D5E-0C55-4A3F-9E0D-7A3F0B2C9D11}";
  // The "Global\\" prefix becomes an objects/Global folder, and the rest of the name becomes the
  // file name.
  const fs::path file = root / "objects/Global/{6F1B1D5E-0C55-4A3F-9E0D-7A3F0B2C9D11}";
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // A new event that was not set asks for its file to hold "0".
  EXPECT_EQ(test::ReadFile(file), "0");
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // Mode 0644 lets other accounts read the file (open and wait) while only the owner may write
  // (set) it.
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  Peer waiter({"event-wait", "Global\\{6F1B1D5E-0C55-4A3F-9E0D-7A3F0B2C9D11}", "10000"});
  // The peer has opened the event before SetEvent runs, so its wait starts on an unset event.
  ASSERT_EQ(waiter.ReadLine(), "open 0");
  EXPECT_TRUE(SetEvent(event));
  // SetEvent rewrites the file at once; the waiting peer sees the change through it.
  EXPECT_EQ(test::ReadFile(file), "1");
  EXPECT_EQ(waiter.ReadLine(), "0");
  EXPECT_EQ(waiter.ReadLine(), "set 0 5");
  waiter.Wait();

  // Creating it again opens the same event.
  HANDLE again = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // A manual-reset event stays set after the peer's wait is released, so a zero-timeout wait still
  // succeeds.
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(again));
  // ResetEvent through the second handle is seen through the first, so both handles name one
  // event.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(again);
  // Closing a handle that only opened the event leaves the file; closing the creating handle
  // removes it.
  EXPECT_TRUE(fs::exists(file));
  CloseHandle(event);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(NamedEvents, NamesAndTheirFiles) {
  HANDLE local = CreateEventW(nullptr, TRUE, TRUE, u"Local\\Abort");
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(test::ReadFile(root / "objects/Abort"), "1");
  HANDLE plain = OpenEventW(SYNCHRONIZE, FALSE, u"Abort");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(WaitForSingleObject(plain, 0), WAIT_OBJECT_0);
  // A handle opened with SYNCHRONIZE alone may wait but not set, even inside the creating process.
  EXPECT_FALSE(SetEvent(plain));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(plain);
  CloseHandle(local);

  // The peer's open fails for a missing name, just as the in-process open on the next lines fails
  // with ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(Peer::Run({"event-wait", "Global\\Nobody", "0"}), "open 2\n");
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, u"Global\\Nobody"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Each of these is refused before any file is made: "..", a further backslash, a forward slash,
  // and an empty name after the prefix.
  for (const char16_t* bad : {u"Global\\..", u"Global\\a\\b", u"a/b", u"Global\\"}) {
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, bad), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  }
}

TEST_F(NamedEvents, AutoResetEventOfItsCreatorReleasesOneWait) {
  HANDLE event = CreateEventW(nullptr, FALSE, TRUE, u"Global\\Auto");
  // An auto-reset event created set releases the first wait and is unset again, so the second
  // zero-timeout wait times out.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST_F(NamedEvents, OnlyTheOwningAccountMaySet) {
  // Only root can give a file to another account with chown, so without it the test is skipped.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another account";
  fs::create_directories(root / "objects/Global");
  test::WriteFile(root / "objects/Global/Foreign", "0");
  ASSERT_EQ(chown((root / "objects/Global/Foreign").c_str(), 65534, 65534), 0);
  HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Global\\Foreign");
  ASSERT_NE(event, nullptr);
  // Even a handle with EVENT_ALL_ACCESS cannot set an event whose file belongs to another account,
  // and the file keeps "0".
  EXPECT_FALSE(SetEvent(event));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(test::ReadFile(root / "objects/Global/Foreign"), "0");
  CloseHandle(event);
  EXPECT_TRUE(fs::exists(root / "objects/Global/Foreign"));  // only the creator's close removes it
}

}  // namespace

namespace {

class NamedSemaphores : public ::testing::Test {
 protected:
  test::ScopedMachineRoot root;
};

TEST_F(NamedSemaphores, NameLivesWhileAnyProcessHoldsIt) {
  HANDLE first = CreateSemaphoreW(nullptr, 0, 1, u"RUNONCE_Quorlin Dusklane5");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Another handle of this process and another process both find it.
  HANDLE second = CreateSemaphoreW(nullptr, 0, 1, u"RUNONCE_Quorlin Dusklane5");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  {
    test::Peer other({"semaphore", "RUNONCE_Quorlin Dusklane5"});
    // While this process holds the name, the peer's create finds the semaphore already there.
    EXPECT_EQ(other.ReadLine(), "1 183");
  }
  CloseHandle(first);
  {
    test::Peer other({"semaphore", "RUNONCE_Quorlin Dusklane5"});
    // With only the second handle left, the name still exists for the other process.
    EXPECT_EQ(other.ReadLine(), "1 183");
  }
  CloseHandle(second);

  // Held by another process only: a process killed while holding it lets go.
  test::Peer holder({"semaphore", "RUNONCE_Quorlin Dusklane5"});
  // No handle of this process is left, so the peer's create makes the semaphore anew, and its line
  // differs from the two before.
  EXPECT_EQ(holder.ReadLine(), "1 0");
  HANDLE third = CreateSemaphoreW(nullptr, 0, 1, u"RUNONCE_Quorlin Dusklane5");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(third);
  holder.Kill();
  holder.Wait();
  // The peer was killed with SIGKILL, so none of its own clean-up ran; the name is still free once
  // it ends.
  HANDLE fourth = CreateSemaphoreW(nullptr, 0, 1, u"RUNONCE_Quorlin Dusklane5");
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(fourth);
}

TEST_F(NamedSemaphores, CountsAndNames) {
  HANDLE counted = CreateSemaphoreW(nullptr, 1, 2, nullptr);
  ASSERT_NE(counted, nullptr);
  // The count starts at 1, so the first wait takes it and the second finds it at zero.
  EXPECT_EQ(WaitForSingleObject(counted, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(counted, 0), WAIT_TIMEOUT);
  CloseHandle(counted);
  // An initial count of 2 above the maximum of 1 is refused before the name is looked at.
  EXPECT_EQ(CreateSemaphoreW(nullptr, 2, 1, u"Bad"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A backslash in a name with no prefix is refused.
  EXPECT_EQ(CreateSemaphoreW(nullptr, 0, 1, u"a\\b"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

}  // namespace
