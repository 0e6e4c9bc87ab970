// A host of the shared library: only the exported headers and libDoorlyn.so.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Doorlyn/TalvaneDelegate.h"
#include "halvix/testing.h"

namespace {

// A do-nothing data callback, needed because the calls take one.
int Data(int, int, const char*, int, char*, int, void*) { return 0; }

// Overrides just the two callbacks this host needs and leaves the others to the interface. The
// mutex covers both lists, which the stream's worker fills.
class HostListener : public Talvane::ICallStreamListener {
 public:
  virtual ~HostListener() = default;
  int notifyInviteCall(int ret, const char* peer, int session, long uv) override {
    std::lock_guard<std::mutex> lock(mu);
    events.push_back("invite " + std::to_string(ret) + " " + peer + " " + std::to_string(session));
    return 0;
  }
  int notifyCallInvite(ovk::DRef<Talvane::InviteCallInfo> info) override {
    std::lock_guard<std::mutex> lock(mu);
    invites.push_back(info);
    events.push_back("invitation");
    return 0;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mu);
    return events.size();
  }
  std::mutex mu;
  std::vector<std::string> events;
  std::vector<ovk::DRef<Talvane::InviteCallInfo>> invites;
};

// Polls at 2 ms steps until n events are there or 1000 rounds have passed; the final count decides
// the result.
bool WaitFor(HostListener& l, size_t n) {
  for (int i = 0; i < 1000 && l.Count() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return l.Count() >= n;
}

TEST(HostTest, AnswersAnInvitationThroughTheExportedInterface) {
  Halv::Testing::SimSdk sdk;
  HostListener listener;
  Talvane::CTalvaneDelegate delegate;
  ASSERT_TRUE(delegate.Init(sdk.Entity()));
  ASSERT_EQ(delegate.AddListen(&listener, 5), 0);
  // A registration is the pair of listener and value, so the one under 5 is removed with the same
  // value. The invitation needs the catch-all value -1 used next.
  ASSERT_EQ(delegate.DeleteListen(&listener, 5), 0);
  ASSERT_EQ(delegate.AddListen(&listener, -1), 0);

  Halv::CallInviteNotifyMsg* m = nullptr;
  auto msg = Halv::Testing::MakeMsg<Halv::CallInviteNotifyMsg>(3010, 0, 0, &m);
  // Ends up as the peer in the later "invite 0 group-1 4" line, while str4 is the first text
  // passed to the SDK when the invitation is answered.
  m->str2 = "group-1";
  m->str4 = "a";
  sdk.Raise(Halv::HALVSDK_MODULE_CALL, msg);
  ASSERT_TRUE(WaitFor(listener, 1));

  sdk.QueueResult("InviteCall", 4);
  // Held just long enough to copy the handle. The callbacks lock the same mutex, so it is released
  // before calling into the delegate.
  std::unique_lock<std::mutex> lock(listener.mu);
  auto invitation = listener.invites.at(0);
  lock.unlock();
  EXPECT_EQ(delegate.InviteCall(invitation, Data, nullptr, -1), 4);
  EXPECT_EQ(sdk.Calls("InviteCall").at(0).texts.at(0), "a");
  sdk.Raise(Halv::HALVSDK_MODULE_CALL, Halv::Testing::MakeMsg<Halv::InviteCallMsg>(3006, 4, 0));
  ASSERT_TRUE(WaitFor(listener, 2));
  EXPECT_EQ(listener.events[1], "invite 0 group-1 4");

  // A record made by the host itself.
  ovk::DRef<Talvane::InviteCallInfo> own(
      new Talvane::InviteCallInfo(Halv::HALVSDK_CALL_TYPE_AUDIO, "g", "", "", "", "", 0, 0, 0, 0, 0, 0, 0));
  // Shows that a host can build and copy such a record itself, with the text fields carried over.
  Talvane::InviteCallInfo copy(*own);
  EXPECT_EQ(copy.m_strText1, "g");
  EXPECT_EQ(delegate.StopCall(4), 4);
  EXPECT_EQ(delegate.DeleteListen(&listener, -1), 0);
  EXPECT_EQ(delegate.DetachComponent(), 0);
}

}  // namespace
