/*
 * Exercises character conversion, crash reporting and XML parsing through their public calls. The
 * conversion cases call SetCP before Conv and read its result as a byte count that leaves out the
 * closing zero, or -1 for failure. The crash case forks a child that starts the monitor and dies,
 * while the parent checks how it died and then reads the report from a temporary folder that both
 * know by path.
 */
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "ovk/DCharsetConv.h"
#include "ovk/DExceptionHandler.h"
#include "ovk/pugixml.h"

namespace {

// Conv counts bytes while a UTF-16 unit takes two, so 14 bytes become 7 units.
std::u16string asUtf16(const char* buf, int bytes) {
  return std::u16string(reinterpret_cast<const char16_t*>(buf), static_cast<size_t>(bytes) / 2);
}

TEST(DCharsetConv, Utf8ToWideAsTheOverlayDrawingUsesIt) {
  ovk::DCharsetConv conv;
  ASSERT_TRUE(conv.SetCP(1, 2));
  char buf[1024] = {};
  const char* text = "\xe9\x80\x9a\xe9\x81\x93 1 \xf0\x9f\x93\xb7";  // 通道 1 📷
  const int n = conv.Conv(text, strlen(text), buf, sizeof buf);
  // Two Chinese characters, a space, the digit, a space and a surrogate pair make 7 units of 2
  // bytes each.
  ASSERT_EQ(n, 2 * 7);
  EXPECT_EQ(asUtf16(buf, n), std::u16string(u"\u901a\u9053 1 \U0001F4F7"));
  EXPECT_EQ(reinterpret_cast<const char16_t*>(buf)[7], u'\0');
}

TEST(DCharsetConv, TextTooLongIsCutAtAWholeCharacterAndTerminated) {
  ovk::DCharsetConv conv;
  ASSERT_TRUE(conv.SetCP(ovk::DCharsetConv::CP_UTF8, ovk::DCharsetConv::CP_UTF16));
  char buf[8];
  // A non-zero fill, so that the zero found after the text must have been written by Conv.
  memset(buf, 0x55, sizeof buf);
  // Room for three UTF-16 units and the zero: "ab" fits, the surrogate pair does not.
  const char* text = "ab\xf0\x9f\x93\xb7zz";
  const int n = conv.Conv(text, strlen(text), buf, sizeof buf);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(asUtf16(buf, n), std::u16string(u"ab"));
  EXPECT_EQ(reinterpret_cast<const char16_t*>(buf)[2], u'\0');
}

TEST(DCharsetConv, Gb18030RoundTripAndErrors) {
  ovk::DCharsetConv toGb;
  ASSERT_TRUE(toGb.SetCP(ovk::DCharsetConv::CP_UTF8, ovk::DCharsetConv::CP_GB18030));
  char gb[16] = {};
  EXPECT_EQ(toGb.Conv("\xe4\xb8\xad", 3, gb, sizeof gb), 2);  // 中
  EXPECT_EQ(std::string(gb), std::string("\xd6\xd0"));

  ovk::DCharsetConv unset;
  char out[16];
  EXPECT_EQ(unset.Conv("a", 1, out, sizeof out), -1);
  EXPECT_FALSE(unset.SetCP(1, 99));

  ovk::DCharsetConv conv;
  ASSERT_TRUE(conv.SetCP(1, 2));
  memset(out, 0x55, sizeof out);
  // The bad byte makes the call fail, yet the valid text before it is still written and
  // terminated.
  EXPECT_EQ(conv.Conv("ok\xff", 3, out, sizeof out), -1);
  EXPECT_EQ(asUtf16(out, 4), std::u16string(u"ok"));
  EXPECT_EQ(reinterpret_cast<const char16_t*>(out)[2], u'\0');
  EXPECT_EQ(conv.Conv("", 0, out, sizeof out), 0);
  // One byte cannot hold even the two-byte closing zero, so this fails instead of returning 0.
  EXPECT_EQ(conv.Conv("a", 1, out, 1), -1);
}

// The crash the handler must report: a store through a null pointer. Left out of
// UndefinedBehaviorSanitizer, which (built without recovery) would end the process before the signal.
// Both the pointer and what it points to are volatile: the compiler keeps the store.
__attribute__((noinline, no_sanitize("undefined"))) void storeThroughNull() {
  volatile int* volatile p = nullptr;
  *p = 1;
}

// Gives an empty string when the folder cannot be opened or holds no matching report, which makes
// the caller's searches fail. With several matches the last one listed wins.
std::string readReport(const std::string& folder) {
  DIR* d = opendir(folder.c_str());
  if (!d) return {};
  std::string text;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.rfind("ClientDump_", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".dmp") {
      std::ifstream in(folder + "/" + name);
      std::stringstream ss;
      ss << in.rdbuf();
      text = ss.str();
    }
  }
  closedir(d);
  return text;
}

TEST(DExceptionHandler, ACrashWritesAReportAndTheProcessDiesOfItsSignal) {
  char tmpl[] = "/tmp/ovk_crash_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  // The "threadsafe" style would run the test again from its top in the child, and mkdtemp would
  // then make a different folder.
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this test's folder
  // Changing folder and installing the handler happen in the child, so the parent keeps its own.
  // Exit codes 3 and 4 tell a failed setup from a missing signal.
  EXPECT_EXIT(
      {
        if (chdir(dir.c_str()) != 0) _exit(3);
        if (!ovk::DExceptionHandler::StartMonitor("ClientDump")) _exit(4);
        storeThroughNull();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const std::string report = readReport(dir + "/ClientDump");
  // The report's time is today's UTC date.
  char today[16];
  const time_t now = time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  // Ends at the dash after the eight date digits, so the time of day is not compared.
  strftime(today, sizeof today, "%Y%m%d-", &utc);
  EXPECT_NE(report.find(std::string("time (UTC): ") + today), std::string::npos) << report;
  EXPECT_NE(report.find("signal: SIGSEGV (11)"), std::string::npos) << report;
  EXPECT_NE(report.find("backtrace:"), std::string::npos);
  EXPECT_FALSE(ovk::DExceptionHandler::StartMonitor("../elsewhere"));
  std::string cmd = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

TEST(OvkPugi, ReExportsPugixml) {
  ovk::pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string("<WndSplit><Split count=\"4\"/></WndSplit>"));
  EXPECT_EQ(doc.child("WndSplit").child("Split").attribute("count").as_int(), 4);
}

}  // namespace
