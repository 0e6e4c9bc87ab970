// The exported delegate over a real call stream and the simulated SDK.
#include <gtest/gtest.h>

#include "CallTestSupport.h"
#include "Doorlyn/TalvaneDelegate.h"

using namespace Talvane;
using namespace doortest;
using Halv::Testing::MakeMsg;
using Halv::Testing::SimSdk;

namespace {

// Waits until a catch-all listener has seen n events: the delegate's queue is not reachable.
bool WaitEvents(RecordingListener& l, size_t n) {
  // Polls up to 1000 times with 2 ms sleeps, so it gives up after two seconds or a little more.
  // More than n events also count as success.
  for (int i = 0; i < 1000; ++i) {
    if (l.Events().size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// The capture starts after the delegate is built, so construction cannot add to the count. Exactly
// one line means that Init logged nothing beyond its entry.
TEST(DelegateTest, InitWithNullEntityLogsOnlyItsEntry) {
  CTalvaneDelegate d;
  LogCapture log;
  EXPECT_FALSE(d.Init(nullptr));
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "in CTalvaneDelegate::Init");
  EXPECT_EQ(lines[0].func, "Talvane::CTalvaneDelegate::Init");
  EXPECT_EQ(lines[0].file, "TalvaneDelegate.cpp");
  EXPECT_EQ(lines[0].level, 4);
}

// A failed Init leaves the delegate callable: requests return CALL_RESULT_FAILED, the audio user
// stays null, and DetachComponent can still be called.
TEST(DelegateTest, InitReportsAMissingModule) {
  SimSdk noCall(false, true);
  CTalvaneDelegate d;
  EXPECT_FALSE(d.Init(noCall.Entity()));
  EXPECT_EQ(d.StartCall("G", Halv::HALVSDK_CALL_TYPE_AUDIO, DataCb, nullptr, -1), CALL_RESULT_FAILED);
  EXPECT_EQ(d.GetSdkCallAudioUser(), nullptr);
  d.DetachComponent();
}

// Covers copy construction and assignment. Registering the same listener and value through another
// copy fails, which shows that the copies use one listener table.
TEST(DelegateTest, CopiesShareTheStream) {
  SimSdk sdk;
  RecordingListener all;
  auto* first = new CTalvaneDelegate;
  ASSERT_TRUE(first->Init(sdk.Entity()));
  CTalvaneDelegate second(*first);
  CTalvaneDelegate third;
  third = second;
  EXPECT_EQ(third.AddListen(&all, -1), 0);
  EXPECT_EQ(first->AddListen(&all, -1), CALL_RESULT_FAILED);  // same table
  sdk.QueueResult("StartCall", 3);
  EXPECT_EQ(first->StartCall("G", Halv::HALVSDK_CALL_TYPE_AUDIO, DataCb, nullptr, -1), 3);
  delete first;
  // Raised after the first delegate is deleted: the event still arrives because the two remaining
  // copies keep the stream alive.
  sdk.Raise(Halv::HALVSDK_MODULE_CALL, MakeMsg<Halv::StartCallMsg>(3003, 3, 0));
  ASSERT_TRUE(WaitEvents(all, 1));
  EXPECT_EQ(all.Events()[0], "StartCall 0 G 3 0 0 0 uv=-1");
  EXPECT_EQ(second.StopCall(3), 3);
  EXPECT_EQ(third.DeleteListen(&all, -1), 0);
  EXPECT_EQ(second.DetachComponent(), 0);
}

// The audio user exists only between a successful Init and DetachComponent, whereas the callback
// is the SDK's own function and is the same before and after.
TEST(DelegateTest, AudioUserGoesWithDetachTheCallbackStays) {
  SimSdk sdk;
  CTalvaneDelegate d;
  EXPECT_EQ(d.GetSdkCallAudioUser(), nullptr);
  ASSERT_TRUE(d.Init(sdk.Entity()));
  EXPECT_NE(d.GetSdkCallAudioUser(), nullptr);
  EXPECT_EQ(d.GetSdkCallAudioCallback(), SimSdk::AudioCallback());
  EXPECT_EQ(d.DetachComponent(), 0);
  EXPECT_EQ(d.GetSdkCallAudioUser(), nullptr);
  EXPECT_EQ(d.GetSdkCallAudioCallback(), SimSdk::AudioCallback());
  ASSERT_TRUE(d.Init(sdk.Entity()));  // binds again
  EXPECT_NE(d.GetSdkCallAudioUser(), nullptr);
  d.DetachComponent();
}

// Walks one session from invitation to stop. Each wait for an event count comes before the step
// that reads that event, since delivery happens on another thread.
TEST(DelegateTest, WholeVideoTalkThroughTheDelegate) {
  SimSdk sdk;
  RecordingListener all;
  CTalvaneDelegate d;
  LogCapture log;
  ASSERT_TRUE(d.Init(sdk.Entity()));
  d.AddListen(&all, -1);
  // An invitation arrives; the host answers it with the record it was given.
  sdk.Raise(Halv::HALVSDK_MODULE_CALL, [] {
    // MakeMsg hands back a typed pointer through m. The fields are filled before Raise, as another
    // thread may read the message from then on.
    Halv::VtCallInviteNotifyMsg* m = nullptr;
    auto msg = MakeMsg<Halv::VtCallInviteNotifyMsg>(3025, 0, 0, &m);
    m->str2 = "caller";
    return msg;
  }());
  ASSERT_TRUE(WaitEvents(all, 1));
  auto invite = all.VtInvites().at(0);
  // The audio id 7 becomes the return value and the session key; the video id 8 comes back through
  // the reference argument.
  sdk.SetVtSessionIds(7, 8);
  int video = 0;
  EXPECT_EQ(d.InviteVtCall(invite, video, DataCb, nullptr, -1), 7);
  EXPECT_EQ(video, 8);
  EXPECT_EQ(log.Find("in CTalvaneDelegate::InviteVtCall before m_pCallStream->InviteVtCall").level, 4);
  sdk.Raise(Halv::HALVSDK_MODULE_CALL, MakeMsg<Halv::InviteVtCallMsg>(3021, 7, 0));
  ASSERT_TRUE(WaitEvents(all, 2));
  EXPECT_EQ(all.Events()[1], "InviteVtCall 0 caller 7 8 uv=-1");
  EXPECT_EQ(d.ModifyVtCallStatus(7, Halv::HALVSDK_CALL_STATUS_TALKING), 7);
  EXPECT_EQ(d.ByeVtCall(7), 7);
  // The caller passes just 7; the 8 was looked up in the session record.
  EXPECT_EQ(sdk.Calls("ByeVtCall").at(0).nums, (std::vector<long long>{7, 8, 0}));
  EXPECT_EQ(d.StopVtCall(7, 8, 0, 0), 7);
  // StopVtCall has removed the record, so there is no session 7 left to say goodbye to.
  EXPECT_EQ(d.ByeVtCall(7), CALL_RESULT_FAILED);
  d.DeleteListen(&all, -1);
  d.DetachComponent();
}

}  // namespace
