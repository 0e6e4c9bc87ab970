/*
 * Checks the process, system-information and registry layer against a live system: real child
 * processes, a swapped-in uname result and a registry store in a temporary folder. The process
 * tests start a sleeper or fork a child, look it up through a snapshot or ProcessHandle::Open, and
 * two of them end it with Terminate and then reap it. Overrides and environment variables hold for
 * the whole process, so the tests that set them also take them back.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <thread>

#include "win/Process.h"
#include "win/Registry.h"
#include "win/SysInfo.h"
#include "win/Testing.h"

namespace {

// A child running a copy of sleep under a name no other process has.
struct NamedChild {
  QTemporaryDir dir;
  QString name;
  pid_t pid = -1;
  explicit NamedChild(const QString& base, std::optional<uid_t> asUser = std::nullopt) {
    // With pid 4321 and base NbWinChild the name is NbWinChild4321, so test runs going on side by
    // side do not find each other's children.
    name = base + QString::number(getpid());
    pid = Win::Testing::startNamedSleeper(dir.path(), name, asUser);
  }
  // Kills and reaps the child while dir still exists, since members are destroyed after this body.
  ~NamedChild() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // Returns the raw wait status. Clearing pid keeps the destructor from killing a number that the
  // system may have given to another process.
  int reap() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }
};

bool inSnapshot(const QString& name) {
  const auto snap = Win::CreateProcessSnapshot();
  return std::any_of(snap.begin(), snap.end(), [&](const Win::ProcessEntry& e) { return e.exeFile == name; });
}

TEST(WinProcess, ImageNameMapsToExecutable) {
  const struct {
    const char* image;
    const char* exe;
  } cases[] = {{"NubanoMessageNotify.exe", "NubanoMessageNotify"},
               {"Update.EXE", "Update"},
               {"Update", "Update"},
               {".exe", ".exe"},
               {"", ""}};
  // The suffix is matched without regard to case and dropped just when something stands before it:
  // Update.EXE gives Update, while .exe stays.
  for (const auto& c : cases) EXPECT_EQ(Win::ExecutableNameForImage(c.image), QString(c.exe)) << c.image;
}

TEST(WinProcess, SnapshotListsOwnProcesses) {
  const auto snap = Win::CreateProcessSnapshot();
  ASSERT_FALSE(snap.empty());
  const auto self = std::find_if(snap.begin(), snap.end(),
                                 [](const Win::ProcessEntry& e) { return e.pid == Win::GetCurrentProcessId(); });
  ASSERT_NE(self, snap.end());
  EXPECT_EQ(self->exeFile, QString("win_tests"));
}

TEST(WinProcess, OpenChecksNameAndTerminateEndsTheProcess) {
  NamedChild child("NbWinChild");
  ASSERT_TRUE(inSnapshot(child.name));
  EXPECT_FALSE(Win::ProcessHandle::Open(child.pid, "some-other-name").IsValid());
  Win::ProcessHandle handle = Win::ProcessHandle::Open(child.pid, child.name.toUpper());
  ASSERT_TRUE(handle.IsValid());
  EXPECT_TRUE(handle.Terminate(0));
  // A killed child stays in the process table as a zombie until its parent waits for it, so this
  // comes before the last snapshot.
  const int status = child.reap();
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(inSnapshot(child.name));
}

// A process whose main thread has ended while another thread still holds a socket: its main
// thread shows as a zombie long before the process is gone.
TEST(WinProcess, TerminateReturnsOnceTheProcessesSocketsAreClosed) {
  int pair[2], go[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pair[0]);
    pthread_t keeper;
    // The keeper does not return, so the process and its open pair[1] outlive the main thread.
    pthread_create(&keeper, nullptr, [](void*) -> void* {
      for (;;) pause();
    }, nullptr);
    char c;
    if (read(go[0], &c, 1) != 1) _exit(1);
    syscall(SYS_exit, 0);  // this thread only
  }
  // The parent's copy has to go, or recv below would not see end of file even after the child's
  // end is closed.
  close(pair[1]);
  Win::ProcessHandle handle = Win::ProcessHandle::Open(pid);
  ASSERT_TRUE(handle.IsValid());
  ASSERT_EQ(write(go[1], "x", 1), 1);
  // Gives the main thread time to exit, so that Terminate meets the zombie state.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(handle.Terminate(0, 5000));
  char byte;
  // Zero means end of file; a peer still open would give -1 at once, as MSG_DONTWAIT does not
  // block.
  EXPECT_EQ(recv(pair[0], &byte, 1, MSG_DONTWAIT), 0) << "the peer must be closed when Terminate returns";
  close(pair[0]);
  close(go[0]);
  close(go[1]);
  waitpid(pid, nullptr, 0);
}

TEST(WinProcess, OtherUsersProcessesAreNotListedOrOpened) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  NamedChild foreign("NbWinForeign", 65534);
  ASSERT_GT(foreign.pid, 0);
  EXPECT_FALSE(inSnapshot(foreign.name));
  EXPECT_FALSE(Win::ProcessHandle::Open(foreign.pid).IsValid());
  EXPECT_EQ(kill(foreign.pid, 0), 0) << "the foreign process must still run";
}

TEST(WinSysInfo, ArchitectureFromMachine) {
  const struct {
    const char* machine;
    unsigned short arch;
  } cases[] = {{"x86_64", 9}, {"ia64", 6}, {"alpha", 7}, {"i686", 0}, {"i386", 0},
               {"aarch64", 12}, {"armv7l", 5}, {"riscv64", 0xFFFF}};
  for (const auto& c : cases) EXPECT_EQ(Win::ArchitectureFromMachine(c.machine), c.arch) << c.machine;
}

// For the CYGWIN, MSYS and MINGW names the number comes from the sysname, so NT-6.1 gives 0x0090;
// for Windows it is in the release, and 6.2.9200 gives 0x00a0. Plain Linux gives 0, but the WSL2
// release counts as 0x00c0.
TEST(WinSysInfo, WindowsVersionFromUname) {
  const struct {
    const char* sysname;
    const char* release;
    int version;
  } cases[] = {{"Linux", "6.1.0-13-amd64", 0x0000},
               {"Linux", "5.15.90.1-microsoft-standard-WSL2", 0x00c0},
               {"CYGWIN_NT-10.0-19045", "3.4.9", 0x00c0},
               {"MSYS_NT-6.1", "2.0", 0x0090},
               {"MINGW32_NT-6.3", "1.0", 0x00b0},
               {"CYGWIN_NT-6.0", "1.7", 0x0080},
               {"CYGWIN_NT-5.1", "1.5", 0x0030},
               {"Windows", "6.2.9200", 0x00a0}};
  for (const auto& c : cases)
    EXPECT_EQ(Win::WindowsVersionFromUname({c.sysname, c.release, "x86_64"}), c.version) << c.sysname;
}

TEST(WinSysInfo, UnameIsInjectable) {
  Win::Testing::setUname(Win::UnameInfo{"CYGWIN_NT-6.1", "1.0", "i686"});
  Win::SYSTEM_INFO info;
  Win::GetNativeSystemInfo(&info);
  EXPECT_EQ(info.wProcessorArchitecture, Win::PROCESSOR_ARCHITECTURE_INTEL);
  EXPECT_EQ(Win::GetWindowsVersion(), 0x0090);
  Win::Testing::setUname(std::nullopt);
  Win::Testing::setNativeSystemInfoMissing(true);
  EXPECT_EQ(Win::LookupGetNativeSystemInfo(), nullptr);
  Win::Testing::setNativeSystemInfoMissing(false);
  EXPECT_NE(Win::LookupGetNativeSystemInfo(), nullptr);
}

TEST(WinRegistry, ValuesPersistPerKeyInTheUsersConfigFolder) {
  QTemporaryDir config;
  // Set before the first key is made so that the store lands in the temporary folder, not in the
  // user's own settings.
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  Win::RegistryKey a("HKEY_CURRENT_USER\\Software\\Sorvane");
  Win::RegistryKey b("HKEY_CURRENT_USER\\Software\\Other");
  ASSERT_TRUE(a.IsValid());
  EXPECT_EQ(a.Value("cachePath", "none").toString(), QString("none"));
  a.SetValue("cachePath", "/home/u/.cache/x");
  EXPECT_TRUE(a.Contains("cachePath"));
  EXPECT_FALSE(b.Contains("cachePath"));
  // A second object for the same path sees the value, so it lives in the store and not in the
  // object that wrote it.
  EXPECT_EQ(Win::RegistryKey("HKEY_CURRENT_USER\\Software\\Sorvane").Value("cachePath").toString(),
            QString("/home/u/.cache/x"));
  EXPECT_TRUE(Win::RegistryKey::StoreFile().startsWith(config.path()));
  EXPECT_TRUE(QFile::exists(Win::RegistryKey::StoreFile()));
  a.Remove("cachePath");
  EXPECT_FALSE(a.Contains("cachePath"));
  EXPECT_FALSE(Win::RegistryKey("HKEY_LOCAL_MACHINE\\Software\\Sorvane").IsValid());
  qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
