// Gives every window test program one QApplication for its whole run.
#include <gtest/gtest.h>

#include <QApplication>

namespace {

int g_argc = 1;
char g_arg0[] = "window_tests";
char* g_argv[] = {g_arg0, nullptr};

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { m_app = new QApplication(g_argc, g_argv); }
  void TearDown() override {
    delete m_app;
    m_app = nullptr;
  }

 private:
  QApplication* m_app = nullptr;
};

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
