// The login holder and the cloud token refresh against the stand-in gateway (HTTPS), with the
// refresh waits scaled down so that minutes pass in milliseconds.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <mutex>

#include "Common/CNetWork.h"
#include "ConfigInfo/CBaseInfo.h"
#include "cloud_support.h"
#include "ovk/DPrintLog.h"

using cloudtest::gateway;
using cloudtest::waitUntil;
using ConfigInfo::CBaseInfo;

namespace {

// Drives the holder's token refresh with prepared gateway replies and reads back the token, the
// retry interval and the last wait. A good reply stores the token and waits its lifetime, while
// refused requests double the interval, which later settles at 600 seconds. The holder and the
// gateway outlive a single test, so the fixture logs in anew, TearDown empties the token, and the
// refresh tests call resetRetry before they provoke a reply. Replies arrive through the event
// loop, so results are waited for.
const char kTokenPath[] = "/gateway/device/zuvenna/getTokenAndExpire";

int tokenRequests() {
  int n = 0;
  for (const auto& r : gateway()->requests())
    if (r.path == kTokenPath) ++n;
  return n;
}

class Token : public ::testing::Test {
 protected:
  void SetUp() override {
    cloudtest::useProgramFolder();
    gateway()->reset();
    ASSERT_TRUE(gateway()->login("demo", "demo", &m_loginToken, &m_salt));
    ConfigInfo::LoginInfo_t info;
    info.token = m_loginToken;
    info.userName = "Demo User";
    holder()->setLoginInfo(info);
    holder()->setLoggedIn(true);
    // Scale and time-out outlast a test, and some tests lower them, so both are put back before
    // each one starts.
    holder()->setTimerScale(1.0);
    Common::CNetWork::setTimeOutMs(10000);
    m_changes.clear();
    m_conn = QObject::connect(holder(), &CBaseInfo::sgnZuvTokenChanged, [this](QString t) { m_changes << t; });
    ovk::DPrintLog::instance()->SetSink([this](const char*, int, const char*, const char*, int, const std::string& text) {
      // The lock lets log lines arrive from a thread other than the test's.
      std::lock_guard<std::mutex> lock(m_logMutex);
      m_log << QString::fromStdString(text);
    });
  }
  void TearDown() override {
    holder()->setRefreshObserver(nullptr);  // a test that stopped early leaves its own in place
    // Disconnected before the token is emptied, so that the logout below is not recorded in
    // m_changes.
    QObject::disconnect(m_conn);
    holder()->setZuvToken(QString());  // logout: also stops the refresh
    holder()->setLoggedIn(false);
    holder()->resetLoginInfo();
    cloudtest::spin(20);
    // The sink holds this and must be gone before the fixture is destroyed; it stays through the
    // spin above so that late lines are still checked.
    ovk::DPrintLog::instance()->SetSink(nullptr);
    // No secret reached the log in the clear.
    for (const QString& line : m_log) {
      EXPECT_FALSE(line.contains(m_loginToken)) << line.toStdString();
      EXPECT_FALSE(line.contains(m_salt)) << line.toStdString();
      EXPECT_FALSE(line.contains("zv-")) << line.toStdString();
    }
  }
  static CBaseInfo* holder() { return CBaseInfo::getInstance(); }
  // Brings the retry interval back to 1 with one good reply.
  void resetRetry() {
    gateway()->setTokenReply("zv-reset", 7200);
    const int before = tokenRequests();
    holder()->requestZuvToken();
    // The delay may already read 7200000 from an earlier good reply, so the higher request count
    // is needed to show that a new request went out.
    ASSERT_TRUE(waitUntil([&] { return tokenRequests() > before && holder()->lastRefreshDelayMs() == 7200000; }));
    ASSERT_EQ(holder()->retryInterval(), 1);
    // Emptying the token stops the refresh timer as well. m_changes is cleared after it, so the
    // test starts with no token and no recorded change.
    holder()->setZuvToken(QString());
    m_changes.clear();
  }
  QString m_loginToken, m_salt;
  QStringList m_changes;
  QMetaObject::Connection m_conn;
  std::mutex m_logMutex;
  QStringList m_log;
};

TEST_F(Token, GoodReplyStoresTokenAndWaitsItsLifetime) {
  resetRetry();
  gateway()->setTokenReply("zv-first", 7200);
  holder()->requestZuvToken();
  ASSERT_TRUE(waitUntil([&] { return !m_changes.isEmpty(); }));
  // Leaves time for a second, unwanted change signal to show up before the list is compared.
  cloudtest::spin(50);
  EXPECT_EQ(m_changes, QStringList{"zv-first"});
  EXPECT_EQ(holder()->getZuvToken(), "zv-first");
  EXPECT_EQ(holder()->lastRefreshDelayMs(), 7200 * 1000);
  EXPECT_TRUE(holder()->isRefreshTimerActive());
  const nbservice::HttpRequest r = gateway()->requests().last();
  EXPECT_EQ(r.method, "GET");
  EXPECT_TRUE(r.tls);
  EXPECT_EQ(r.header("Authorization"), "Bearer " + m_loginToken.toUtf8());
  // The same token again raises nothing.
  QList<qint64> waits;
  // A repeated token raises no signal and the wait is again 7200000, so the observer is the one
  // visible sign that the second reply was handled.
  holder()->setRefreshObserver([&](qint64 ms) { waits << ms; });
  holder()->requestZuvToken();
  ASSERT_TRUE(waitUntil([&] { return !waits.isEmpty(); }));
  holder()->setRefreshObserver(nullptr);
  EXPECT_EQ(waits, QList<qint64>{7200000});
  EXPECT_EQ(m_changes, QStringList{"zv-first"});
}

TEST_F(Token, BackOffThenSteadySixHundredSeconds) {
  resetRetry();
  nbservice::HttpReply refused;
  refused.status = 503;
  // The count of -1 keeps the refusal in force until clearScripts; tests that need a single bad
  // reply pass 1.
  gateway()->script({"GET", kTokenPath, refused, -1});
  holder()->setTimerScale(1e-5);  // 1024 s become about 10 ms
  // The interval doubles from 1 and is allowed to reach 1024 before it drops to 600 and stays
  // there, so one wait is longer than the steady one.
  const QList<qint64> expected{2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 600, 600, 600};
  QList<qint64> seen;
  // The observer is told the unscaled wait: the first failure reports 2000, which becomes 2 here,
  // although the timer itself runs for only 0.02 ms.
  holder()->setRefreshObserver([&](qint64 ms) { seen << ms / 1000; });
  holder()->requestZuvToken();
  ASSERT_TRUE(waitUntil([&] { return seen.size() >= expected.size(); }, 5000)) << seen.size();
  // Refusals and retries are still going on, and the observer writes to a local list, so it is
  // taken away before the list is read.
  holder()->setRefreshObserver(nullptr);
  // More waits than expected may have come in by now, so just the first thirteen are compared.
  EXPECT_EQ(seen.mid(0, expected.size()), expected);
  EXPECT_GE(tokenRequests(), expected.size());
  EXPECT_EQ(holder()->retryInterval(), 600);
  // A good reply after the failures: back to the granted lifetime and an interval of 1.
  gateway()->clearScripts();
  gateway()->setTokenReply("zv-after", 3600);
  // No request is made here: the running retry timer, 600 s scaled to 6 ms, fetches the good reply
  // by itself.
  ASSERT_TRUE(waitUntil([&] { return holder()->lastRefreshDelayMs() == 3600000; }, 3000));
  EXPECT_EQ(holder()->retryInterval(), 1);
  // With the scale still in force the 3600 s lifetime lasts about 36 ms, so the token may be
  // fetched again, but a repeated token adds no entry.
  EXPECT_EQ(m_changes, QStringList{"zv-after"});
}

// An "expire" of 0, below 0 or missing still hands over the token but never asks again at once.
TEST_F(Token, UnusableExpireWaitsLikeAFailure) {
  struct Case {
    const char* name;
    QJsonValue expire;
  } cases[] = {{"zero", 0}, {"negative", -5}, {"missing", QJsonValue(QJsonValue::Undefined)},
               {"not a number", "7200"}, {"fraction", 1.5}};
  int i = 0;
  for (const Case& c : cases) {
    resetRetry();
    const QString token = QStringLiteral("zv-case-%1").arg(i++);
    gateway()->setTokenReply(token, c.expire);
    const int before = tokenRequests();
    holder()->requestZuvToken();
    ASSERT_TRUE(waitUntil([&] { return m_changes.contains(token); })) << c.name;
    // An unusable lifetime takes the first step of the back-off: the interval goes from 1 to 2 and
    // the wait is 2 s. The text "7200" and the fraction 1.5 count as unusable too.
    EXPECT_EQ(holder()->lastRefreshDelayMs(), 2000) << c.name;
    EXPECT_EQ(holder()->retryInterval(), 2) << c.name;
    // The scale is 1.0 here, so the next request is due after 2 s and none may fall within these
    // 300 ms.
    cloudtest::spin(300);  // a storm would show here
    EXPECT_EQ(tokenRequests(), before + 1) << c.name;
  }
}

TEST_F(Token, MalformedRepliesKeepTheToken) {
  struct Case {
    const char* name;
    // The bodies carry texts starting with "zv-", so the log check in TearDown fails if an error
    // message quotes one of them in full.
    QByteArray body;
    // Text that is not JSON waits 600 s and leaves the interval at 1, whereas valid JSON of the
    // wrong shape doubles the interval and waits 2 s.
    qint64 delayMs;
    int retry;
  } cases[] = {
      {"not JSON", "<html>zv-secret-page-0123456789</html>", 600000, 1},
      {"not an object", R"(["zv-leaked-token-0123456789abcdef"])", 2000, 2},
      {"no data", R"({"code":"0"})", 2000, 2},
      {"data not an object", R"({"code":"0","data":"zv-x"})", 2000, 2},
  };
  for (const Case& c : cases) {
    resetRetry();
    // resetRetry left the token empty, so one is set for the bad reply to endanger. Its own change
    // signal is then cleared away.
    holder()->setZuvToken("zv-kept");
    m_changes.clear();
    nbservice::HttpReply reply;
    reply.body = c.body;
    gateway()->script({"GET", kTokenPath, reply, 1});
    holder()->requestZuvToken();
    // After resetRetry the last delay is 7200000, which no case expects, so a match can only come
    // from the bad reply.
    ASSERT_TRUE(waitUntil([&] { return holder()->lastRefreshDelayMs() == c.delayMs; }, 3000))
        << c.name << " " << holder()->lastRefreshDelayMs();
    EXPECT_EQ(holder()->retryInterval(), c.retry) << c.name;
    EXPECT_EQ(holder()->getZuvToken(), "zv-kept") << c.name;
    EXPECT_TRUE(m_changes.isEmpty()) << c.name;
  }
  std::lock_guard<std::mutex> lock(m_logMutex);
  EXPECT_TRUE(m_log.filter("Json error[").size() >= 1);
  EXPECT_TRUE(m_log.filter("Json format error[").size() >= 1);
}

TEST_F(Token, TimeOutCountsTwice) {
  resetRetry();
  Common::CNetWork::setTimeOutMs(200);
  nbservice::HttpReply none;
  none.noAnswer = true;
  gateway()->script({"GET", kTokenPath, none, 1});
  holder()->requestZuvToken();
  // One unanswered request doubles the interval twice, from 1 to 2 to 4, so the wait is 4 s where
  // a refused request gives 2 s.
  ASSERT_TRUE(waitUntil([&] { return holder()->retryInterval() == 4; }, 3000));
  EXPECT_EQ(holder()->lastRefreshDelayMs(), 4000);
}

TEST_F(Token, StalledReplyEndsAndIsRetried) {
  resetRetry();
  Common::CNetWork::setTimeOutMs(200);
  nbservice::HttpReply stall;
  stall.chunks = {R"({"data":)", R"({"token":"zv-never"}})"};
  // The first part arrives and the rest never does, so the time-out must also end a reply that has
  // already begun.
  stall.stallAfterFirstChunk = true;
  gateway()->script({"GET", kTokenPath, stall, 1});
  holder()->requestZuvToken();
  ASSERT_TRUE(waitUntil([&] { return holder()->retryInterval() == 4; }, 3000));
  EXPECT_TRUE(holder()->isRefreshTimerActive());
  EXPECT_TRUE(m_changes.isEmpty());
}

TEST_F(Token, ReplyAfterLogoutDoesNotBringTheTokenBack) {
  resetRetry();
  nbservice::HttpReply slow;
  slow.chunks = {R"({"code":"0","data":)", R"({"token":"zv-late","expire":7200}})"};
  slow.chunkDelayMs = 200;
  gateway()->script({"GET", kTokenPath, slow, 1});
  holder()->requestZuvToken();
  ASSERT_TRUE(gateway()->waitForRequests(gateway()->requests().size()));
  // The second part of the reply follows 200 ms after the first, so a logout after 50 ms falls
  // while the reply is under way. The 500 ms spin below outlasts the rest of it.
  cloudtest::spin(50);
  holder()->setZuvToken(QString());  // logout
  holder()->setLoggedIn(false);
  cloudtest::spin(500);
  EXPECT_TRUE(m_changes.isEmpty());
  EXPECT_FALSE(holder()->isRefreshTimerActive());
  // Reading an empty token also shows the user a text, which this notifier swallows.
  holder()->setTextNotifier([](const QString&) {});
  EXPECT_EQ(holder()->getZuvToken(), QString());  // (asks again; that one is a new request)
  holder()->setTextNotifier(nullptr);
}

TEST_F(Token, EmptyTokenAsksAndTellsTheUser) {
  resetRetry();
  ConfigInfo::LoginInfo_t none;
  // With no login token the request carries the word "Bearer" and nothing after it, which
  // bareBearer looks for among the requests.
  holder()->setLoginInfo(none);  // before login: no login token
  QStringList shown;
  holder()->setTextNotifier([&](const QString& t) { shown << t; });
  const int before = tokenRequests();
  // The call does not wait for the gateway: it returns the empty token at once, tells the user,
  // and the request follows.
  EXPECT_EQ(holder()->getZuvToken(), QString());
  EXPECT_EQ(shown, QStringList{"Failed to Get ZuvToken,Please try again later!"});
  auto bareBearer = [] {
    for (const auto& r : gateway()->requests())
      if (r.path == kTokenPath && r.header("Authorization").trimmed() == "Bearer") return true;
    return false;
  };
  ASSERT_TRUE(waitUntil([&] { return tokenRequests() > before && bareBearer(); }));
  // The gateway refuses an unknown bearer with invalid_token: a failure, retried later.
  ASSERT_TRUE(waitUntil([&] { return holder()->retryInterval() == 2; }));
  holder()->setTextNotifier(nullptr);
}

TEST_F(Token, HugeLifetimeIsBounded) {
  resetRetry();
  gateway()->setTokenReply("zv-long", 1e12);
  holder()->requestZuvToken();
  ASSERT_TRUE(waitUntil([&] { return m_changes.contains("zv-long"); }));
  // INT_MAX / 1000 is 2147483 whole seconds, so the wait becomes 2147483000 ms and still fits the
  // int that QTimer takes. The granted 1e12 s would overflow it.
  EXPECT_EQ(holder()->lastRefreshDelayMs(), qint64(INT_MAX / 1000) * 1000);
  EXPECT_TRUE(holder()->isRefreshTimerActive());
}

TEST(LoginInfo, FromPageJsonAndMenus) {
  cloudtest::app();
  const ConfigInfo::LoginInfo_t plain =
      ConfigInfo::LoginInfo_t::fromPageJson(QJsonObject{{"userName", "A"}, {"token", "t"}});
  EXPECT_EQ(plain.clientId, "100108");
  EXPECT_EQ(plain.clientType, "8");
  const ConfigInfo::LoginInfo_t numbers =
      ConfigInfo::LoginInfo_t::fromPageJson(QJsonObject{{"clientId", 200001}, {"clientType", 9}});
  EXPECT_EQ(numbers.clientId, "200001");
  EXPECT_EQ(numbers.clientType, "9");
  // The page's numbers go through the one conversion of page calls: rounded, out of range capped,
  // texts only when they hold a decimal integer.
  struct Case {
    QJsonValue value;
    const char* text;
  } cases[] = {
      {QJsonValue(1e19), "9223372036854775807"}, {QJsonValue(-1e19), "-9223372036854775808"},
      {QJsonValue(42.5), "43"},                  {QJsonValue("12abc"), "0"},
      {QJsonValue("-17"), "-17"},                {QJsonValue(true), "1"},
  };
  // The same value goes into both fields, so clientId and clientType are shown to share one
  // conversion.
  for (const Case& c : cases) {
    const ConfigInfo::LoginInfo_t r =
        ConfigInfo::LoginInfo_t::fromPageJson(QJsonObject{{"clientId", c.value}, {"clientType", c.value}});
    EXPECT_EQ(r.clientId.toStdString(), c.text);
    EXPECT_EQ(r.clientType.toStdString(), c.text);
  }

  CBaseInfo* h = CBaseInfo::getInstance();
  // The holder is shared by the whole program, so entries left by other tests are removed before
  // the count is checked.
  h->clearMenuInfos();
  h->addMenuInfo({"Live", "videoSurveillance", true, false});
  h->addMenuInfo({"Door", "accessControl", false, false});
  h->addMenuInfo({"Live 2", "videoSurveillance", false, false});  // same path: replaced
  const QList<ConfigInfo::MenuInfo_t> menus = h->getMenuInfos();
  ASSERT_EQ(menus.size(), 2);
  EXPECT_EQ(menus[0].menuPath, "accessControl");  // key order
  EXPECT_EQ(h->getMenuInfo("videoSurveillance").menuName, "Live 2");
  // "Live 2" was added with both flags false and still reads as valid, so storing an entry is what
  // makes it valid.
  EXPECT_TRUE(h->getMenuInfo("videoSurveillance").isValid);
  EXPECT_FALSE(h->getMenuInfo("missing").isValid);
  h->clearMenuInfos();
  EXPECT_TRUE(h->getMenuInfos().isEmpty());
}

}  // namespace
