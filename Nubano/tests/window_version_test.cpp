/*
 * Checks the rules that decide whether an update is offered, from the version texts to the start
 * of the program. Version texts become comparable numbers, the service's reply becomes a structure
 * of texts, and the two together give either an empty argument list, meaning no update, or the six
 * arguments for Update. The last tests start a recording script in a temporary folder and compare
 * what it received with what was passed.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ClientVersion.h"
#include "window_recorder.h"

using namespace ClientVersion;

// The expected numbers fit joining the third and fourth parts as text, with a 0 before a fourth
// part shorter than two digits: 5 and 1 give 501, 5 and 12 give 512, and 7 with an empty part
// gives 70, not 700. The other parts do not count (a.b.2.3.c gives 203), but there must be five in
// all. Letters in a counted part, or a result too large for an int, give 0.
TEST(VersionNumber, Table) {
  struct Case {
    const char* text;
    int number;
  } cases[] = {
      {"V1.000.5.1.R", 501},       {"V1.000.5.12.R", 512},     {"V1.001.0000000.0.R", 0},
      {"V1.000.6.3.R", 603},       {"V1.000.4.9.R", 409},      {"V1.000.5.5.R", 505},
      {"V1.000.5.10.R", 510},      {"V1.000.7..R", 70},        {"V1.000..3.R", 3},
      {"V1.000.5.1", 0},           {"V1.000.5.1.R.x", 0},      {"", 0},
      {"V1.000.x.1.R", 0},         {"V1.000.5.y.R", 0},        {"V1.000.99999999.1.R", 0},
      {"....", 0},                 {"a.b.2.3.c", 203},
  };
  for (const Case& c : cases) EXPECT_EQ(parseVersionNumber(c.text), c.number) << c.text;
}

// A reply needs to be a JSON object with both "code" and "data"; the fourth and fifth texts each
// lack one of them.
TEST(VersionReply, RefusedShapes) {
  const char* refused[] = {"", "not json", "[1,2]", "{\"data\":{}}", "{\"code\":\"0\"}", "\"text\""};
  for (const char* text : refused) EXPECT_FALSE(parseVersionReply(text).valid) << text;
}

TEST(VersionReply, FieldsAreTextsOnly) {
  const VersionReply reply = parseVersionReply(
      R"({"code":"DM0003","data":{"version":"V1.000.6.3.R","filesize":1234,"url":"https://127.0.0.1/p.zip",)"
      R"("leastVersion":"V1.000.4.9.R","desc":"notes","privacyPolicyVersion":"V1.000.2.0.R"}})");
  ASSERT_TRUE(reply.valid);  // an error code with data is used like a success
  EXPECT_EQ(reply.version, "V1.000.6.3.R");
  EXPECT_EQ(reply.filesize, "");  // a number is not a text
  EXPECT_EQ(reply.url, "https://127.0.0.1/p.zip");
  EXPECT_EQ(reply.leastVersion, "V1.000.4.9.R");
  EXPECT_EQ(reply.desc, "notes");
  EXPECT_EQ(reply.privacyPolicyVersion, "V1.000.2.0.R");

  // Data of the wrong kind still leaves the reply valid, with empty fields, so valid alone does
  // not mean that a version was received.
  const VersionReply noData = parseVersionReply(R"({"code":"0","data":"none"})");
  EXPECT_TRUE(noData.valid);
  EXPECT_TRUE(noData.version.isEmpty());
}

TEST(VersionRules, UpdateArgumentsTable) {
  struct Case {
    const char* installed;
    const char* version;
    const char* least;
    const char* forced;  // nullptr: no update
  } cases[] = {
      {"V1.000.5.1.R", "V1.000.6.3.R", "V1.000.4.9.R", "false"},
      {"V1.000.5.1.R", "V1.000.6.3.R", "V1.000.5.5.R", "true"},
      {"V1.000.5.1.R", "V1.000.6.3.R", "", "false"},
      {"V1.000.5.1.R", "V1.000.5.1.R", "V1.000.9.0.R", nullptr},  // equal
      {"V1.000.6.3.R", "V1.000.5.1.R", "V1.000.9.0.R", nullptr},  // older
      {"V1.000.5.1.R", "V1.001.7.0.R", "", nullptr},              // not a V1.000. version
      {"V1.000.5.1.R", "v1.000.7.0.R", "", nullptr},              // case-sensitive
      {"broken", "V1.000.0.1.R", "", "false"},                    // malformed installed counts as 0
      {"V1.000.5.1.R", "V1.000.bad", "", nullptr},
  };
  // An update needs a "V1.000." version whose number is above the installed one. It is forced when
  // the installed number is below the least version: 501 is under 505, so "true", but not under
  // 409, so "false"; an empty least version forces nothing. The least version has no say when the
  // offered one is not newer.
  for (const Case& c : cases) {
    VersionReply reply;
    reply.valid = true;
    reply.version = c.version;
    reply.leastVersion = c.least;
    reply.url = "https://127.0.0.1:1/pkg.zip";
    reply.filesize = "2048";
    reply.desc = "what is new";
    const QStringList args = updateArguments(reply, c.installed, 4242);
    if (!c.forced) {
      EXPECT_TRUE(args.isEmpty()) << c.installed << " -> " << c.version;
      continue;
    }
    // Update takes its arguments by position, so this order must hold; the installed version is
    // passed on as written, even when malformed.
    const QStringList expected{"https://127.0.0.1:1/pkg.zip", "2048", c.forced, c.installed, "what is new", "4242"};
    EXPECT_EQ(args, expected) << c.installed << " -> " << c.version;
  }
}

TEST(VersionRules, PrivacyPolicyComparison) {
  // Compared as numbers, 200 is above 109; an empty text counts as lowest, and equal versions are
  // not newer.
  EXPECT_TRUE(isPrivacyPolicyNewer("V1.000.2.0.R", "V1.000.1.9.R"));
  EXPECT_TRUE(isPrivacyPolicyNewer("V1.000.2.0.R", ""));
  EXPECT_FALSE(isPrivacyPolicyNewer("V1.000.2.0.R", "V1.000.2.0.R"));
  EXPECT_FALSE(isPrivacyPolicyNewer("", "V1.000.2.0.R"));
  EXPECT_FALSE(isPrivacyPolicyNewer("", ""));
}

TEST(UpdateStart, ArgumentsReachTheProgramUnchanged) {
  QTemporaryDir dir;
  WindowTest::writeRecorder(dir.path(), NB_UPDATE_PROGRAM);
  EXPECT_EQ(updateProgramPath(dir.path()), dir.path() + "/Update");
  const QStringList args{"https://127.0.0.1/a b.zip", "10", "true", "V1.000.5.1.R",
                         "line one\nline \"two\" $(touch injected) `touch injected2`; rm -rf x", "77"};
  ASSERT_TRUE(startUpdate(updateProgramPath(dir.path()), args));
  // The recorder renames its file into place after writing it, so a counted start has its full
  // argument list.
  ASSERT_TRUE(WindowTest::waitFor([&] { return WindowTest::recordedStarts(dir.path(), "Update").size() == 1; }));
  EXPECT_EQ(WindowTest::recordedStarts(dir.path(), "Update").first(), args);
  // Had a shell expanded the fifth argument, the file would appear in the program's folder or in
  // the working folder.
  EXPECT_FALSE(QFile::exists(dir.filePath("injected")));
  EXPECT_FALSE(QFile::exists("injected"));
}

TEST(UpdateStart, MissingProgramFailsWithoutHarm) {
  QTemporaryDir dir;
  EXPECT_FALSE(startUpdate(updateProgramPath(dir.path()), {"u", "1", "false", "v", "d", "1"}));
}
