/*
 * Checks the per-stream switchboard of optional algorithms and the registry that creates objects
 * by class name. setAlgorithm validates the number, the state and an optional parameter, then sets
 * or clears one of 64 bits and stores the parameter; a refused call leaves a warning tagged with
 * the user's identity. The registry keeps pointers to factories that live elsewhere, so a factory
 * has to be removed before it goes out of scope.
 */
#include <gtest/gtest.h>

#include "flmtest.h"
#include "sharedoptions.h"

using namespace Velmora::Flowmere;

TEST(SharedOptions, DefaultsAfterConstruction) {
  // The third field of UserInfo is the uid, and the warnings print the first three as UI[1:2:3].
  CSharedOptions o(UserInfo{3, 1, 9, {}});
  EXPECT_EQ(o.algorithms(), 0u);
  EXPECT_EQ(o.estBwFd(), 0);
  EXPECT_EQ(o.linearStep(), 2u);
  EXPECT_EQ(o.pathMemory(), 10u);
  EXPECT_EQ(o.smartRefLevel(), 2u);
  EXPECT_EQ(o.svcFirstLevel(), 3u);
  EXPECT_EQ(o.minBitrateRatio(), 50u);
  EXPECT_EQ(o.userInfo().uid, 9);
}

TEST(SharedOptions, SetAlgorithmTable) {
  // A state above 0 switches the algorithm on, 0 or below switches it off. Limits are tried from
  // both sides: 10 passes and 11 fails for algorithm 32, 99 passes and 100 fails for algorithm 7.
  // Algorithm 3 needs a parameter in state 1 but not in state 2.
  struct Case {
    int alg, state;
    bool withParam;
    unsigned param;
    bool ok;
    bool bitAfter;
    const char* warning;
  } cases[] = {
      {32, 1, true, 11, false, false, "ALG_LGOP_REFI Param error, arg:11."},
      {32, 1, true, 10, true, true, nullptr},
      {32, 1, true, 1, false, false, "ALG_LGOP_REFI Param error, arg:1."},
      {32, 1, false, 0, false, false, "ALG_LGOP_REFI Param error."},
      {7, 1, true, 100, false, false, "ALG_MIN_BITRATE_RATIO Param error, arg:100."},
      {7, 1, true, 0, false, false, "ALG_MIN_BITRATE_RATIO Param error, arg:0."},
      {7, 1, true, 99, true, true, nullptr},
      {7, 0, false, 0, true, false, nullptr},
      {5, 1, true, 0, true, true, nullptr},
      {5, 1, false, 0, false, false, "ALG_PATH_MEMORY Param error."},
      {3, 0, false, 0, true, false, nullptr},
      {3, 2, false, 0, true, true, nullptr},
      {3, 1, false, 0, false, false, "ALG_ESTBW_TCP Param error."},
      {16, 1, false, 0, false, false, "ALG_LINEADJUST Param error."},
      {16, 1, true, 0, true, true, nullptr},
      {9, 1, false, 0, false, false, "Unsupported alg:9."},
      {64, 1, false, 0, false, false, "Invalid alg:64."},
      {-1, 1, false, 0, false, false, "Invalid alg:-1."},
      {1, 1, false, 0, true, true, nullptr},
      {8, 5, false, 0, true, true, nullptr},
      {8, -1, false, 0, true, false, nullptr},
  };
  for (const Case& c : cases) {
    // A fresh object per case, so a bit set by one row cannot satisfy the next.
    CSharedOptions o(UserInfo{1, 2, 3, {}});
    flmtest::LogCapture log;
    unsigned p = c.param;
    EXPECT_EQ(o.setAlgorithm(c.alg, c.state, c.withParam ? &p : nullptr, c.withParam ? 4 : 0), c.ok) << c.alg;
    // Also asked for -1 and 64, outside the 64 bits, where the answer has to be false.
    EXPECT_EQ(o.test(c.alg), c.bitAfter) << c.alg;
    if (c.warning) {
      EXPECT_EQ(log.count(std::string("UI[1:2:3]") + c.warning, 3), 1) << c.warning;
    } else {
      EXPECT_EQ(log.count("", 3), 0) << c.alg;
    }
  }
}

TEST(SharedOptions, ParameterEffects) {
  CSharedOptions o(UserInfo{});
  unsigned v = 10;
  ASSERT_TRUE(o.setAlgorithm(ALG_LGOP_REFI, 1, &v, 4));
  EXPECT_EQ(o.smartRefLevel(), 10u);
  v = 99;
  ASSERT_TRUE(o.setAlgorithm(ALG_MIN_BITRATE_RATIO, 1, &v, 4));
  // Switching off clears the bit but keeps the parameter, so the ratio stays 99.
  ASSERT_TRUE(o.setAlgorithm(ALG_MIN_BITRATE_RATIO, 0, nullptr, 0));
  EXPECT_EQ(o.minBitrateRatio(), 99u);
  // 0 is accepted and switches the algorithm on, but leaves the stored path memory at 10.
  v = 0;
  ASSERT_TRUE(o.setAlgorithm(ALG_PATH_MEMORY, 1, &v, 4));
  EXPECT_EQ(o.pathMemory(), 10u);
  v = 6;
  ASSERT_TRUE(o.setAlgorithm(ALG_PATH_MEMORY, 1, &v, 4));
  EXPECT_EQ(o.pathMemory(), 6u);
  v = 17;
  ASSERT_TRUE(o.setAlgorithm(ALG_ESTBW_TCP, 1, &v, 4));
  EXPECT_EQ(o.estBwFd(), 17);
  // State 2 drops the stored descriptor 17 back to 0 while the algorithm stays on.
  ASSERT_TRUE(o.setAlgorithm(ALG_ESTBW_TCP, 2, nullptr, 0));
  EXPECT_EQ(o.estBwFd(), 0);
  EXPECT_TRUE(o.test(ALG_ESTBW_TCP));
  // A parameter of the wrong size is not read.
  v = 5;
  EXPECT_FALSE(o.setAlgorithm(ALG_LINEADJUST, 1, &v, 8));
  EXPECT_EQ(o.linearStep(), 2u);
}

TEST(SharedOptions, DumpAndTraceShowTheBitString) {
  CSharedOptions o(UserInfo{});
  flmtest::LogCapture log;
  // The string starts with bit 0 on the left, so algorithm 8 shows as eight zeros and then the 1.
  ASSERT_TRUE(o.setAlgorithm(ALG_SVC_FIRST, 1, nullptr, 0));  // trace mask 0x11 has 0x10
  EXPECT_EQ(log.count("Alg:8, State:1, Algorithm:0000000010000000000000000000000000000000000000000000000000000000"), 1);
  log.clear();
  o.dump();
  EXPECT_EQ(log.count("|- Algorithm         :0000000010000000"), 1);
  EXPECT_EQ(log.count("|- SVCFirstLevel     :3"), 1);
  EXPECT_EQ(log.count("obj:", 4), 8);
}

namespace {
// Two unrelated classes, each with its own nested CFactory: createObject<T> must tell one class's
// factory from another's although both derive from ISimpleFactory.
struct Widget {
  struct CFactory : ISimpleFactory {
    virtual Widget* create(void*) { return new Widget; }
  };
};
struct Gadget {
  struct CFactory : ISimpleFactory {
    virtual Gadget* create(void* arg) { return new Gadget{static_cast<int*>(arg)}; }
  };
  int* arg;
};
}  // namespace

TEST(SimpleFactory, RegistryByClassName) {
  // The registry hands back these very addresses, so the entries are removed before the test
  // returns.
  Widget::CFactory wf;
  Gadget::CFactory gf, second;
  ASSERT_TRUE(wf.addFactory("TestWidget"));
  ASSERT_TRUE(gf.addFactory("TestGadget"));
  // The first registration wins; a duplicate name is refused and does not replace it.
  EXPECT_FALSE(second.addFactory("TestGadget"));
  EXPECT_EQ(ISimpleFactory::findFactory("TestGadget"), &gf);
  int x = 4;
  Gadget* g = createObject<Gadget>("TestGadget", &x);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->arg, &x);
  // The object comes from a plain new in the factory and belongs to the caller.
  delete g;
  // A name that files another class's factory gives nothing.
  EXPECT_EQ(createObject<Gadget>("TestWidget", nullptr), nullptr);
  EXPECT_EQ(createObject<Gadget>("NoSuchClass", nullptr), nullptr);
  EXPECT_TRUE(wf.removeFactory("TestWidget"));
  EXPECT_FALSE(wf.removeFactory("TestWidget"));
  EXPECT_TRUE(second.removeFactory("TestGadget"));  // removes the entry, whichever factory it names
  EXPECT_EQ(ISimpleFactory::findFactory("TestGadget"), nullptr);
}
