// The holders that two threads share: the signing salt, the login holder and the token. Run
// under ThreadSanitizer (BUILD_DIR=build-tsan scripts/build -DSANITIZE=thread).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Common/CNetWorkSignature.h"
#include "ConfigInfo/CBaseInfo.h"
#include "cloud_support.h"

using ConfigInfo::CBaseInfo;
using ConfigInfo::LoginInfo_t;

namespace {

// Sets several threads on the same shared holders at once and checks that what they read is
// consistent. Threads start and end inside inThreads, so the checks after it run with none of them
// alive. Mismatches seen by a thread are counted in an atomic and compared with zero once the
// threads have been joined.
constexpr int kRounds = 2000;

template <class F>
void inThreads(int n, F f) {
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) threads.emplace_back(f, i);
  for (auto& t : threads) t.join();
}

TEST(Threads, FirstUseFromManyThreadsMakesOneHolder) {
  cloudtest::app();
  std::vector<CBaseInfo*> holders(8);
  std::vector<Common::CSignatureSalt*> salts(8);
  std::atomic<int> ready{0};
  inThreads(8, [&](int i) {
    // Each thread spins until all eight have started, so that the first calls below fall close
    // together; otherwise an early thread could be done before the next one begins.
    ++ready;
    while (ready < 8) std::this_thread::yield();
    holders[i] = CBaseInfo::getInstance();
    salts[i] = Common::signatureSalt();
  });
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(holders[i], CBaseInfo::getInstance());
    EXPECT_EQ(salts[i], Common::signatureSalt());
  }
  // Whichever thread created the holder, it must belong to the application's thread, since Qt runs
  // its queued calls there.
  EXPECT_EQ(CBaseInfo::getInstance()->thread(), cloudtest::app()->thread());
}

TEST(Threads, SaltIsSwappedWhole) {
  Common::setSignatureSource([] { return QStringLiteral("0123456789ABCDEF0123456789ABCDEF"); },
                             [] { return qint64(1700000000000); });
  const QString salts[] = {QStringLiteral("salt-one"), QStringLiteral("a-much-longer-second-salt")};
  // The source set above is fixed and equals these arguments, so the signature depends on the salt
  // alone and just two results are possible.
  const QByteArray good[] = {
      Common::computeNetWorkSignature(salts[0], "{}", "0123456789ABCDEF0123456789ABCDEF", "1700000000000").signature,
      Common::computeNetWorkSignature(salts[1], "{}", "0123456789ABCDEF0123456789ABCDEF", "1700000000000").signature};
  Common::setSignatureSalt(salts[0]);
  std::atomic<int> torn{0};
  inThreads(4, [&](int t) {
    for (int i = 0; i < kRounds; ++i) {
      if (t == 0) {
        Common::setSignatureSalt(salts[i % 2]);
      } else {
        const QByteArray s = Common::makeNetWorkSignature("{}").signature;
        if (s != good[0] && s != good[1]) ++torn;
      }
    }
  });
  EXPECT_EQ(torn, 0);
  Common::setSignatureSource(nullptr, nullptr);
  Common::setSignatureSalt(QString());
}

TEST(Threads, LoginRecordMenusAndTokenUnderTheLock) {
  cloudtest::app();
  CBaseInfo* h = CBaseInfo::getInstance();
  LoginInfo_t a, b;
  a.userName = "alice";
  a.token = "token-a";
  a.clientId = "1";
  b.userName = "bob-with-a-longer-name";
  b.token = "token-b";
  b.clientId = "2";
  h->setLoginInfo(a);
  h->setZuvToken("zv-start");
  std::atomic<int> torn{0};
  inThreads(4, [&](int t) {
    for (int i = 0; i < kRounds; ++i) {
      switch (t) {
        case 0:  // the page-call queue's thread
          h->setLoginInfo(i % 2 ? a : b);
          h->setLoggedIn(i % 3 != 0);
          // Five paths take turns, and an entry with a known path replaces the old one, so the
          // list stays short while readers copy it.
          h->addMenuInfo({QStringLiteral("m%1").arg(i % 7), QStringLiteral("path%1").arg(i % 5), true, false});
          if (i % 100 == 0) h->clearMenuInfos();
          break;
        case 1:
          h->setZuvToken(QStringLiteral("zv-%1").arg(i % 4 + 1));
          break;
        default: {  // readers
          const LoginInfo_t r = h->getLoginInfo();
          // The name tells which record was read, and token and clientId must both agree: alice
          // with token-b makes the two sides differ and counts as torn.
          if ((r.userName == "alice") != (r.token == "token-a" && r.clientId == "1")) ++torn;
          h->isLoggedIn();
          for (const auto& m : h->getMenuInfos())
            if (!m.isValid) ++torn;
          if (!h->getZuvToken().startsWith("zv-")) ++torn;
        }
      }
    }
  });
  EXPECT_EQ(torn, 0);
  h->resetLoginInfo();
  h->clearMenuInfos();
  h->setLoggedIn(false);
  cloudtest::spin(20);  // queued timer stops from the other threads run here
}

}  // namespace
