// The login holder lives until exit: its token channel is freed after the application object,
// as at the end of the program's main. A child process shows that this exit is clean.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>

#include "ConfigInfo/CBaseInfo.h"

TEST(CloudExit, HolderWithAChannelIsFreedAfterTheApplication) {
  // The gateway address is a closed loopback port.
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  QFile ini(dir.path() + "/Localcfg.ini");
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[URL]\nplatformUrl=https://127.0.0.1:1\n");
  ini.close();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    {
      int argc = 1;
      char name[] = "exit_child";
      char* argv[] = {name, nullptr};
      QCoreApplication app(argc, argv);
      ConfigInfo::CBaseInfo* holder = ConfigInfo::CBaseInfo::getInstance();
      holder->setTextNotifier([](const QString&) {});
      holder->requestZuvToken();  // refused at once: an error and a retry wait
      holder->startRefreshTimer(600000);
      QTimer::singleShot(100, &app, &QCoreApplication::quit);
      app.exec();
    }
    std::exit(0);  // runs the static destructors
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
