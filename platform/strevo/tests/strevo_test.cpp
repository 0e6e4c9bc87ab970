/*
 * Checks that one entry object is shared by all threads and that opening and closing the API shows
 * in its recorded state. That object outlives a single test, so the two endpoint tests reset its
 * state first and then read it back through the test controls.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "StrevoTestSupport.h"

namespace {

TEST(Strevo, OneInstanceForEveryThread) {
  std::vector<Strevo::IStrevo*> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes its own element of the pre-sized vector, so no lock is needed; the joins
  // put the writes before the reads.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = Strevo::IStrevo::GetInstance(); });
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, Strevo::IStrevo::GetInstance());
}

TEST(Strevo, InitAndUnitTrackTheEndpoint) {
  strevotest::guiApp();
  Strevo::Testing::reset();
  auto* api = Strevo::IStrevo::GetInstance();
  EXPECT_EQ(api->UnitApi(), 0);  // not open: harmless
  EXPECT_EQ(api->InitApi("openapi.example", 443, "", true), 0);
  auto s = Strevo::Testing::apiState();
  EXPECT_TRUE(s.initialised);
  EXPECT_EQ(s.host, "openapi.example");
  EXPECT_EQ(s.port, 443);
  EXPECT_TRUE(s.secure);
  EXPECT_EQ(api->InitApi("127.0.0.1", 18443, "", true), 0);
  EXPECT_EQ(Strevo::Testing::apiState().host, "127.0.0.1");
  EXPECT_EQ(api->UnitApi(), 0);
  s = Strevo::Testing::apiState();
  EXPECT_FALSE(s.initialised);
  EXPECT_EQ(s.initCalls, 2);
  // The call made before opening counts too: one then, one at the end.
  EXPECT_EQ(s.unitCalls, 2);
}

TEST(Strevo, BadEndpointIsRefused) {
  Strevo::Testing::reset();
  auto* api = Strevo::IStrevo::GetInstance();
  EXPECT_EQ(api->InitApi(nullptr, 443, "", true), Strevo::STREVO_ERR_PARAM);
  EXPECT_EQ(api->InitApi("", 443, "", true), Strevo::STREVO_ERR_PARAM);
  EXPECT_EQ(api->InitApi("h", 0, "", true), Strevo::STREVO_ERR_PARAM);
  EXPECT_EQ(api->InitApi("h", 70000, "", true), Strevo::STREVO_ERR_PARAM);
  EXPECT_FALSE(Strevo::Testing::apiState().initialised);
}

}  // namespace
