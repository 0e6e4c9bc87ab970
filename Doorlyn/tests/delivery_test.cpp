// SDK messages raised from the simulated SDK's own thread, through the queue to the listeners.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "CallTestSupport.h"

using namespace Talvane;
using namespace doortest;
using Halv::Testing::MakeMsg;
using Halv::Testing::SimSdk;

namespace {

// Module ids under which messages are raised: call messages use the first, JSON transport
// responses the second.
const int kCall = Halv::HALVSDK_MODULE_CALL;
const int kJson = Halv::HALVSDK_MODULE_GENERAL;

// Gives each test its own simulated SDK and running stream. Tests raise messages, drain, and then
// look at listeners and session records.
class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stream = new DrainableStream;
    ASSERT_EQ(stream->Init(sdk.Entity()), 0);
  }
  // Listeners local to a test body are already destroyed when this runs, so a test has to drain
  // what it raised before it returns. Detaching comes before the release, and is repeated
  // harmlessly for a test that has detached the stream itself.
  void TearDown() override {
    stream->DetachComponent();
    stream.Release();
  }
  // Makes the SDK answer StartCall with the given id and then drains. The session record travels
  // through the queue too, so without the drain a response raised next could not count on finding
  // it.
  int Started(const char* group, int id, long userValue = -1) {
    sdk.QueueResult("StartCall", id);
    int r = stream->StartCall(group, Halv::HALVSDK_CALL_TYPE_AUDIO, DataCb, nullptr, userValue);
    stream->Drain(sdk);
    return r;
  }
  // Returns the audio id, which is the key of the session. The video id is kept in the record and
  // not handed back here.
  int StartedVt(const char* user, int audio, int video, long userValue = -1) {
    sdk.SetVtSessionIds(audio, video);
    int v = 0;
    int r = stream->StartVtCall(user, v, Halv::HALVSDK_CALL_TYPE_VIDEO, DataCb, nullptr, userValue);
    stream->Drain(sdk);
    return r;
  }
  // Builds a message of class M, where seq carries the session id for session messages and ret the
  // result. The fill function runs on the calling thread before the message is raised; an empty
  // one is skipped.
  template <class M>
  void Raise(int module, int code, int seq = 0, int ret = 0, std::function<void(M&)> fill = nullptr) {
    M* m = nullptr;
    auto msg = MakeMsg<M>(code, seq, ret, &m);
    if (fill) fill(*m);
    sdk.Raise(module, msg);
  }
  // Wraps JSON text in the 3012 notification, the route for notices that come from the server and
  // not as a response to a request.
  void Notice(const char* json) {
    ovk::Json::Value v;
    ovk::Json::Reader().parse(json, v);
    Raise<Halv::SCSMessageNotifyMsg>(kCall, 3012, 0, 0, [&](Halv::SCSMessageNotifyMsg& m) { m.json1 = v; });
  }
  // Declared before the stream so that it is destroyed after it.
  SimSdk sdk;
  ovk::DRef<DrainableStream> stream;
};

// The message brings only the id 5 and three numbers; the peer "G" and the user value come from
// the session record, which the response also marks as connected.
TEST_F(DeliveryTest, StartResponseAfterTheRecordConnects) {
  RecordingListener all;
  stream->AddListen(&all, -1);
  Started("G", 5);
  Raise<Halv::StartCallMsg>(kCall, 3003, 5, 0, [](Halv::StartCallMsg& m) {
    m.num2 = 2;
    m.num3 = 3;
    m.num4 = 4;
  });
  stream->Drain(sdk);
  EXPECT_EQ(all.Events(), (std::vector<std::string>{"StartCall 0 G 5 2 3 4 uv=-1"}));
  ASSERT_TRUE(stream->FindSession(5));
  EXPECT_TRUE(stream->FindSession(5)->m_bConnected);
}

// The event still names "G" and 5 although the record is gone afterwards, so the stream has to
// take these values before it erases the session.
TEST_F(DeliveryTest, FailedStartResponseErasesAndStillTells) {
  RecordingListener all;
  stream->AddListen(&all, -1);
  Started("G", 5);
  Raise<Halv::StartCallMsg>(kCall, 3003, 5, -1);
  stream->Drain(sdk);
  EXPECT_EQ(all.Events(), (std::vector<std::string>{"StartCall -1 G 5 0 0 0 uv=-1"}));
  EXPECT_FALSE(stream->FindSession(5));
}

// The response is queued ahead of the record, so no session 5 exists when it is handled and no
// event results. The record that follows is kept, but stays unconnected.
TEST_F(DeliveryTest, ResponseBeforeTheRecordIsDropped) {
  RecordingListener all;
  stream->AddListen(&all, -1);
  // The SDK answers inside StartCall, before the stream has queued the session record.
  sdk.RaiseDuring("StartCall", kCall, MakeMsg<Halv::StartCallMsg>(3003, 5, 0));
  EXPECT_EQ(Started("G", 5), 5);
  EXPECT_TRUE(all.Events().empty());
  auto rec = stream->FindSession(5);
  ASSERT_TRUE(rec);
  EXPECT_FALSE(rec->m_bConnected);
}

// One message of many kinds is raised against three registrations. The listener under 7 gets the
// start, invite and stop events of the session with that user value; the JSON response and the
// events without a session go to the catch-all alone. The listener under 8 matches nothing.
TEST_F(DeliveryTest, ListenersMatchByStateAndUserValue) {
  RecordingListener all, seven, eight;
  stream->AddListen(&all, -1);
  stream->AddListen(&seven, 7);
  stream->AddListen(&eight, 8);
  Started("G", 5, 7);
  Raise<Halv::StartCallMsg>(kCall, 3003, 5);
  Raise<Halv::InviteCallMsg>(kCall, 3006, 5);
  Raise<Halv::GeneralJsonTransportMsg>(kJson, 3, 5, 0,
                                       [](Halv::GeneralJsonTransportMsg& m) { m.json1["method"] = "CallManager.uTxDemand"; });
  Raise<Halv::CallInviteNotifyMsg>(kCall, 3010);
  Raise<Halv::RingResponseMsg>(kCall, 3029);
  Raise<Halv::BusyVtCallMsg>(kCall, 3017);
  Raise<Halv::CancelVtCallMsg>(kCall, 3018);
  Notice(R"({"method":"CallManager.dTxGranted","params":{"CalledUserID":"c","TransmitParty":"t"}})");
  // Raised last because it erases session 5, which the earlier session messages need.
  Raise<Halv::HALVSDKCBMessage>(kCall, 3004, 5, 0);
  stream->Drain(sdk);
  EXPECT_EQ(seven.Events(), (std::vector<std::string>{"StartCall 0 G 5 0 0 0 uv=7", "InviteCall 0 G 5 uv=7",
                                                      "StopCall 0 G st=7"}));
  EXPECT_TRUE(eight.Events().empty());
  EXPECT_EQ(all.Events(),
            (std::vector<std::string>{"StartCall 0 G 5 0 0 0 uv=7", "InviteCall 0 G 5 uv=7", "UTxDemand 0 G 5 uv=7",
                                      "CallInvite", "Ring 0 0 0", "Busy", "CancelVtCall 0 0 ", "DTxGranted c t",
                                      "StopCall 0 G st=-1"}));
}

// The repeated stop for session 1 finds no record and yields no third event. The result 3 of the
// 403 message is passed on, giving "StopCall 3 B st=-1".
TEST_F(DeliveryTest, StopNoticesEraseOnce) {
  RecordingListener all;
  stream->AddListen(&all, -1);
  Started("A", 1);
  Started("B", 2);
  Raise<Halv::HALVSDKCBMessage>(kCall, 3004, 1, 0);
  Raise<Halv::StopCallMsg>(kCall, 403, 2, 3);  // the server's stop, handled as 3004
  Raise<Halv::HALVSDKCBMessage>(kCall, 3004, 1, 0);
  stream->Drain(sdk);
  EXPECT_EQ(all.Events(), (std::vector<std::string>{"StopCall 0 A st=-1", "StopCall 3 B st=-1"}));
  EXPECT_FALSE(stream->FindSession(1));
  EXPECT_FALSE(stream->FindSession(2));
}

// The messages name session 10 alone, so the video id 11 in the lines comes from the record. The
// stop erases that record and must therefore be raised last. Both listeners get it, but with st=4
// for the one under 4 and st=-1 for the catch-all.
TEST_F(DeliveryTest, VideoTalkResponsesAndStops) {
  RecordingListener all, mine;
  stream->AddListen(&all, -1);
  stream->AddListen(&mine, 4);
  ASSERT_EQ(StartedVt("U", 10, 11, 4), 10);
  Raise<Halv::StartVtCallMsg>(kCall, 3015, 10, 0, [](Halv::StartVtCallMsg& m) {
    m.num3 = 3;
    m.num4 = 4;
    m.num5 = 5;
  });
  Raise<Halv::InviteVtCallMsg>(kCall, 3021, 10, 0);
  Raise<Halv::StopVtCallMsg>(kCall, 3016, 10, 0);
  stream->Drain(sdk);
  const std::vector<std::string> want{"StartVtCall 0 U 10 11 3 4 5 uv=4", "InviteVtCall 0 U 10 11 uv=4",
                                      "StopVtCall 0 U st=4"};
  EXPECT_EQ(mine.Events(), want);
  EXPECT_EQ(all.Events()[2], "StopVtCall 0 U st=-1");
  EXPECT_FALSE(stream->FindSession(10));
}

// With a video id of 0 the session is still recorded under 15. The stop notice erases it as usual,
// but no listener is called.
TEST_F(DeliveryTest, StopVtNoticeForASessionWithoutVideoTellsNobody) {
  RecordingListener all;
  stream->AddListen(&all, -1);
  ovk::DRef<InviteVtCallInfo> info(
      new InviteVtCallInfo(Halv::HALVSDK_CALL_TYPE_VIDEO, "U", "", "", 0, 0, 0, 0, 0, 0, 0, 0, "", 0));
  sdk.SetVtSessionIds(15, 0);
  int video = 0;
  ASSERT_EQ(stream->InviteVtCall(info, video, DataCb, nullptr, -1), 15);
  // Puts the record in place, so that the check below and the stop notice both find session 15.
  stream->Drain(sdk);
  ASSERT_TRUE(stream->FindSession(15));
  Raise<Halv::StopVtCallMsg>(kCall, 3016, 15, 0);
  stream->Drain(sdk);
  EXPECT_FALSE(stream->FindSession(15));
  EXPECT_TRUE(all.Events().empty());
}

// Three responses go to session 6, and the one with an unknown method is dropped; the one for
// session 99 has no record and is dropped too. The lines show uv=7, yet the listener under 7 gets
// nothing: here the value is passed along but does not select listeners. Session 6 survives a
// nonzero result.
TEST_F(DeliveryTest, JsonResponsesReachOnlyCatchAllListeners) {
  RecordingListener all, seven;
  stream->AddListen(&all, -1);
  stream->AddListen(&seven, 7);
  Started("G", 6, 7);
  for (const char* method : {"CallManager.uTxCeased", "CallManager.uTxDemand", "Other.method"}) {
    Raise<Halv::GeneralJsonTransportMsg>(kJson, 3, 6, 1,
                                         [&](Halv::GeneralJsonTransportMsg& m) { m.json1["method"] = method; });
  }
  Raise<Halv::GeneralJsonTransportMsg>(kJson, 3, 99, 0,
                                       [](Halv::GeneralJsonTransportMsg& m) { m.json1["method"] = "CallManager.uTxCeased"; });
  stream->Drain(sdk);
  EXPECT_EQ(all.Events(), (std::vector<std::string>{"UTxCeased 1 G 6 uv=7", "UTxDemand 1 G 6 uv=7"}));
  EXPECT_TRUE(seven.Events().empty());
  EXPECT_TRUE(stream->FindSession(6));
}

// Two catch-all listeners must receive separate record objects, not one shared one. The fields
// hold distinct values, so a swapped pair shows up in the comparison.
TEST_F(DeliveryTest, EachCatchAllListenerGetsItsOwnInvitation) {
  RecordingListener a, b;
  stream->AddListen(&a, -1);
  stream->AddListen(&b, -1);
  Raise<Halv::CallInviteNotifyMsg>(kCall, 3010, 0, 0, [](Halv::CallInviteNotifyMsg& m) {
    m.callType = Halv::HALVSDK_CALL_TYPE_EMERGENCY;
    m.num1 = 1, m.num2 = 2, m.num3 = 3, m.num4 = 4, m.num5 = 5, m.num6 = 6, m.num7 = 7;
    m.str1 = "s1", m.str2 = "s2", m.str3 = "s3", m.str4 = "s4", m.str5 = "s5";
  });
  Raise<Halv::VtCallInviteNotifyMsg>(kCall, 3025, 0, 0, [](Halv::VtCallInviteNotifyMsg& m) {
    m.callType = Halv::HALVSDK_CALL_TYPE_VIDEO;
    m.num1 = 1, m.num2 = 2, m.num3 = 3, m.num4 = 4, m.num5 = 5, m.num6 = 6, m.num7 = 7, m.num8 = 8, m.num9 = 9;
    m.str1 = "s1", m.str2 = "s2", m.str3 = "s3", m.str4 = "s4";
  });
  stream->Drain(sdk);
  ASSERT_EQ(a.CallInvites().size(), 1u);
  ASSERT_EQ(b.CallInvites().size(), 1u);
  EXPECT_NE(a.CallInvites()[0].get(), b.CallInvites()[0].get());
  const auto& c = *a.CallInvites()[0];
  EXPECT_EQ(c.m_eCallType, Halv::HALVSDK_CALL_TYPE_EMERGENCY);
  // Text 1 comes from str2, text 2 from str3 and text 3 from str1; the last two keep their places.
  // Among the numbers, num4 moves to the front and num1 to num3 follow it.
  EXPECT_EQ(c.m_strText1 + c.m_strText2 + c.m_strText3 + c.m_strText4 + c.m_strText5, "s2s3s1s4s5");
  EXPECT_EQ((std::vector<int>{c.m_nNumber1, c.m_nNumber2, c.m_nNumber3, c.m_nNumber4, c.m_nNumber5, c.m_nNumber6,
                              c.m_nNumber7}),
            (std::vector<int>{4, 1, 2, 3, 5, 6, 7}));
  ASSERT_EQ(b.VtInvites().size(), 1u);
  EXPECT_NE(a.VtInvites()[0].get(), b.VtInvites()[0].get());
  const auto& v = *b.VtInvites()[0];
  // The video record has another order: the texts come from str2, str1, str4 and str3, and the
  // numbers start with num4 and num5, then num1 to num3, then num6 to num9.
  EXPECT_EQ(v.m_strText1 + v.m_strText2 + v.m_strText3 + v.m_strText4, "s2s1s4s3");
  EXPECT_EQ((std::vector<int>{v.m_nNumber1, v.m_nNumber2, v.m_nNumber3, v.m_nNumber4, v.m_nNumber5, v.m_nNumber6,
                              v.m_nNumber7, v.m_nNumber8, v.m_nNumber9}),
            (std::vector<int>{4, 5, 1, 2, 3, 6, 7, 8, 9}));
}

// Sessions 4 and 9 share the group "G", and the notice marks session 4 alone. Its TransID 9 equals
// the other session's id, so confusing the two would be seen in the checks. A later ByeCall sends
// the stored value: {4, 9} for session 4 and {2, 0} for session 2, whose group did not match.
TEST_F(DeliveryTest, ScsByeSetsTheTransIdOfTheMatchingSession) {
  RecordingListener all;
  stream->AddListen(&all, -1);
  Started("G", 4);
  Started("G", 9);
  Started("H", 2);
  Notice(R"({"method":"Scs.NotifyBye","params":{"GroupID":"G","CallerID":"C1","TransID":9}})");
  stream->Drain(sdk);
  EXPECT_EQ(all.Events(), (std::vector<std::string>{"ScsBye G C1"}));
  EXPECT_EQ(stream->FindSession(4)->m_nTransID, 9u);
  EXPECT_EQ(stream->FindSession(9)->m_nTransID, 0u);
  EXPECT_EQ(stream->ByeCall(4), 4);
  EXPECT_EQ(stream->ByeCall(2), 2);
  auto byes = sdk.Calls("ByeCall");
  ASSERT_EQ(byes.size(), 2u);
  EXPECT_EQ(byes[0].texts[0], "G");
  EXPECT_EQ(byes[0].nums, (std::vector<long long>{4, 9}));
  EXPECT_EQ(byes[1].nums, (std::vector<long long>{2, 0}));
}

// Session 1 has an empty peer id, so a notice without GroupID would match it if an empty group
// were accepted. The second notice has a group but no caller and must leave session 3 alone.
TEST_F(DeliveryTest, ScsByeNeedsGroupAndCallerButNoListener) {
  // An invitation without group text leaves a session with an empty peer id.
  ovk::DRef<InviteCallInfo> info(new InviteCallInfo(Halv::HALVSDK_CALL_TYPE_AUDIO, "", "", "", "", "", 0, 0, 0, 0, 0, 0, 0));
  sdk.QueueResult("InviteCall", 1);
  ASSERT_EQ(stream->InviteCall(info, DataCb, nullptr, -1), 1);
  // Its drain also covers the invitation just made, so both records are in place for the checks
  // below.
  Started("G", 3);
  ASSERT_TRUE(stream->FindSession(1));
  ASSERT_TRUE(stream->FindSession(3));
  Notice(R"({"method":"Scs.NotifyBye","params":{"CallerID":"C","TransID":5}})");
  Notice(R"({"method":"Scs.NotifyBye","params":{"GroupID":"G","TransID":6}})");
  stream->Drain(sdk);
  EXPECT_EQ(stream->FindSession(1)->m_nTransID, 0u);
  EXPECT_EQ(stream->FindSession(3)->m_nTransID, 0u);
  // Recorded with nobody listening: a later bye must not depend on who listens.
  Notice(R"({"method":"Scs.NotifyBye","params":{"GroupID":"G","CallerID":"C","TransID":7}})");
  stream->Drain(sdk);
  EXPECT_EQ(stream->FindSession(3)->m_nTransID, 7u);
}

// Checks how values are read from the JSON. The numeric msgID 12 reaches the listener as the text
// "12", and a missing TransmitParty as an empty string. For publish messages an empty or absent id
// gives way to msgId, as with "m-1" and "m-2", while a filled id wins, as with "i-3".
TEST_F(DeliveryTest, JsonNotices) {
  RecordingListener all, seven;
  stream->AddListen(&all, -1);
  stream->AddListen(&seven, 7);
  Notice(R"({"method":"CallManager.dTxInterrupt","params":{"CalledUserID":"c","TransmitParty":"t"}})");
  Notice(R"({"method":"CallManager.dTxCeased","params":{"CalledUserID":"c2"}})");
  Notice(R"({"method":"InstantMessage.publishInProgress",
             "params":{"msgID":12,"publishState":{"progressRate":40,"receiver":["r1","r2"]}}})");
  Notice(R"({"method":"Unknown"})");
  // These arrive as 3027 messages, which carry a result of their own that appears as the first
  // number in the line.
  auto info = [&](const char* json, int ret) {
    ovk::Json::Value v;
    ovk::Json::Reader().parse(json, v);
    Raise<Halv::VtCallInfoMsg>(kCall, 3027, 0, ret, [&](Halv::VtCallInfoMsg& m) { m.json1 = v; });
  };
  info(R"({"method":"InstantMessage.startPublish","id":"","msgId":"m-1"})", 0);
  info(R"({"method":"InstantMessage.expressNotice","msgId":"m-2"})", 2);
  info(R"({"method":"InstantMessage.stopPublish","id":"i-3","msgId":"m-3"})", 3);
  stream->Drain(sdk);
  EXPECT_EQ(all.Events(),
            (std::vector<std::string>{"DTxInterrupt c t", "DTxCeased c2 ", "PublishInProgress 12 40",
                                      "StartPublish 0 m-1", "ExpressNotice 2 m-2", "StopPublish 3 i-3"}));
  EXPECT_EQ(all.LastReceiver().size(), 2u);
  EXPECT_EQ(all.LastReceiver()[1].asString(), "r2");
  EXPECT_TRUE(seven.Events().empty());
}

// Wrong types must neither throw nor stop the worker. A notice that is an array, or whose method
// is an object, gives no event. Params given as an array read as empty group and caller, hence
// "ScsBye" with two spaces. A TransID of "nine" counts as 0, and a msgID of "x" with a plain
// number as state gives "PublishInProgress 0 0".
TEST_F(DeliveryTest, MistypedJsonReadsAsEmpty) {
  RecordingListener all;
  stream->AddListen(&all, -1);
  Started("G", 3);
  Notice(R"(["not","an","object"])");
  Notice(R"({"method":{"x":1}})");
  Notice(R"({"method":"Scs.NotifyBye","params":["G"]})");
  Notice(R"({"method":"Scs.NotifyBye","params":{"GroupID":"G","CallerID":"C","TransID":"nine"}})");
  Notice(R"({"method":"InstantMessage.publishInProgress","params":{"msgID":"x","publishState":7}})");
  Raise<Halv::GeneralJsonTransportMsg>(kJson, 3, 3, 0, [](Halv::GeneralJsonTransportMsg& m) { m.json1 = 5; });
  stream->Drain(sdk);
  EXPECT_EQ(all.Events(), (std::vector<std::string>{"ScsBye  ", "ScsBye G C", "PublishInProgress 0 0"}));
  EXPECT_EQ(stream->FindSession(3)->m_nTransID, 0u);
}

// Uses different numbers per field, so the order in which they are passed to the listener is
// checked as well.
TEST_F(DeliveryTest, RingBusyCancelCarryTheirFields) {
  RecordingListener all;
  stream->AddListen(&all, -1);
  Raise<Halv::RingResponseMsg>(kCall, 3029, 0, 0, [](Halv::RingResponseMsg& m) {
    m.num1 = 1;
    m.num2 = 2;
    m.num3 = 3;
  });
  Raise<Halv::CancelVtCallMsg>(kCall, 3018, 0, 0, [](Halv::CancelVtCallMsg& m) {
    m.num1 = 8;
    m.num2 = 9;
    std::strcpy(m.chars1, "caller");
  });
  stream->Drain(sdk);
  EXPECT_EQ(all.Events(), (std::vector<std::string>{"Ring 1 2 3", "CancelVtCall 8 9 caller"}));
}

// A null pointer and the codes 406 and 3009 have no effect. The one expected event comes from the
// last message: a 3003 of the base class still reports the session, with zeros for the numbers
// that class does not have.
TEST_F(DeliveryTest, IgnoredNullAndForgedMessages) {
  RecordingListener all;
  stream->AddListen(&all, -1);
  Started("G", 5);
  sdk.Raise(kCall, nullptr);
  Raise<Halv::StartCallMsg>(kCall, 406, 5);
  Raise<Halv::HALVSDKCBMessage>(kCall, 3009, 5);
  Raise<Halv::HALVSDKCBMessage>(kCall, 8001, 5);  // poses as a session record
  Raise<Halv::HALVSDKCBMessage>(kCall, 3003, 5);  // a start response without its class
  stream->Drain(sdk);
  EXPECT_EQ(all.Events(), (std::vector<std::string>{"StartCall 0 G 5 0 0 0 uv=-1"}));
  // Still "G": the message with code 8001 did not replace or change the record.
  EXPECT_EQ(stream->FindSession(5)->m_strPeerID, "G");
}

TEST_F(DeliveryTest, MessagesForADetachedOrDestroyedStreamAreDropped) {
  RecordingListener all;
  stream->AddListen(&all, -1);
  // Keeps the callback and its user pointer as the SDK holds them, so that they can be called
  // after the stream has unregistered.
  auto reg = sdk.LastRegistration(kCall);
  ASSERT_EQ(reg.second, static_cast<void*>(stream.get()));
  stream->DetachComponent();
  // Calls the old registration directly, as an SDK thread might that picked it up just before the
  // detach.
  sdk.RaiseTo(reg.first, reg.second, MakeMsg<Halv::RingResponseMsg>(3029));
  // Drain would fail here because the queue of a detached stream does not run, so waiting for the
  // SDK has to do.
  sdk.WaitIdle();
  EXPECT_TRUE(all.Events().empty());

  // A stream destroyed without DetachComponent: its old registration must not reach freed memory.
  ovk::DRef<CCallStream> gone(new CCallStream);
  ASSERT_EQ(gone->Init(sdk.Entity()), 0);
  reg = sdk.LastRegistration(kCall);
  gone.Release();
  // The fixture's stream has unregistered as well, so zero means that destroying the second one
  // removed its registration.
  EXPECT_EQ(sdk.CallbackCount(kCall), 0u);
  sdk.RaiseTo(reg.first, reg.second, MakeMsg<Halv::RingResponseMsg>(3029));
  sdk.WaitIdle();
}

// A listener that blocks inside one call until released.
class BlockingListener : public RecordingListener {
 public:
  // Both promises can be set just once: entered tells the test that the callback is running,
  // release lets it go on.
  std::promise<void> entered;
  std::promise<void> release;

 protected:
  // Records first, and blocks after the base call has released m_mu, so Events can still be read
  // meanwhile. The exchange lets just the first event block; a second set_value would throw.
  int Add(const std::string& e) override {
    RecordingListener::Add(e);
    if (!m_blocked.exchange(true)) {
      entered.set_value();
      release.get_future().wait();
    }
    return 0;
  }
  std::atomic<bool> m_blocked{false};
};

// DeleteListen on another thread must not return while the listener is inside a callback, because
// the host may free the listener as soon as it does.
TEST_F(DeliveryTest, RemovalWaitsForTheRunningCallback) {
  // On the heap so that it can be freed in the middle of the test, while the stream is still
  // delivering.
  auto* blocking = new BlockingListener;
  RecordingListener other;
  stream->AddListen(blocking, -1);
  stream->AddListen(&other, -1);
  auto entered = blocking->entered.get_future();
  Raise<Halv::RingResponseMsg>(kCall, 3029);
  entered.wait();
  std::atomic<bool> removed{false};
  std::thread host([&] {
    EXPECT_EQ(stream->DeleteListen(blocking, -1), 0);
    removed = true;
  });
  // Gives the host thread time to get into DeleteListen. If it starts later, removed is still
  // false and the check holds.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(removed.load());
  blocking->release.set_value();
  host.join();
  EXPECT_TRUE(removed.load());
  delete blocking;  // the host may free it now: nothing calls it any more
  // Delivered after the listener is freed: the other listener gets it, and a leftover table entry
  // would lead to a call on freed memory.
  Raise<Halv::BusyVtCallMsg>(kCall, 3017);
  stream->Drain(sdk);
  EXPECT_EQ(other.Events(), (std::vector<std::string>{"Ring 0 0 0", "Busy"}));
}

// A listener that calls back into the stream from inside its callback.
class ReentrantListener : public RecordingListener {
 public:
  // Has to be set before the listener is registered, since Add uses it without a null check. The
  // field next may stay null.
  CCallStream* stream = nullptr;
  RecordingListener* next = nullptr;
  int detachResult = 0;

 protected:
  // Runs on the worker inside a delivery. DeleteListen must not wait here for the callback to end,
  // since this is that callback. DetachComponent has to refuse, because it would wait for its own
  // thread.
  int Add(const std::string& e) override {
    RecordingListener::Add(e);
    stream->DeleteListen(this, -1);
    if (next) stream->DeleteListen(next, -1);
    detachResult = stream->DetachComponent();
    return 0;
  }
};

TEST_F(DeliveryTest, ListenerMayUnregisterFromInsideItsCall) {
  RecordingListener a, b;
  ReentrantListener self;
  self.stream = stream.get();
  // Listeners run in pointer order; the re-entrant one removes itself and the one after it.
  RecordingListener* after = std::max(&a, &b, [](auto* x, auto* y) { return x < y; });
  // The higher of the two addresses is still to be called if it lies above self. If self is the
  // highest, both have had their turn and there is nothing to remove.
  self.next = &self < after ? after : nullptr;
  stream->AddListen(&a, -1);
  stream->AddListen(&b, -1);
  stream->AddListen(&self, -1);
  Raise<Halv::RingResponseMsg>(kCall, 3029);
  stream->Drain(sdk);
  EXPECT_EQ(self.Events().size(), 1u);
  EXPECT_EQ(self.detachResult, CALL_RESULT_FAILED);  // the worker cannot stop itself
  EXPECT_TRUE(stream->IsRunning());
  size_t got = a.Events().size() + b.Events().size();
  // With a listener removed ahead of its turn, just one of a and b got the event. With self last,
  // both did.
  EXPECT_EQ(got, self.next ? 1u : 2u);
}

// Starts, responses and ceases from four threads meet on one stream; the test is about surviving
// this, so the counts are loose bounds.
TEST_F(DeliveryTest, ManySdkThreadsAndHostRequestsAtOnce) {
  RecordingListener all;
  stream->AddListen(&all, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // Gives every thread its own range, 0 to 49, 100 to 149 and so on, so the 200 ids are
        // distinct.
        const int id = t * 100 + i;
        auto m = MakeMsg<Halv::StartCallMsg>(3003, id, 0);
        // The queued results are shared, so another thread's StartCall may take this id. Its
        // response can then arrive before the record and be dropped, which is why fewer than 200
        // starts are allowed.
        sdk.QueueResult("StartCall", id);
        stream->StartCall("G", Halv::HALVSDK_CALL_TYPE_AUDIO, DataCb, nullptr, -1);
        sdk.Raise(kCall, m);
        stream->CeaseCall(id);
      }
    });
  }
  // Joined before draining, so that no message can be queued behind the marker.
  for (auto& th : threads) th.join();
  stream->Drain(sdk);
  size_t starts = 0;
  // rfind from position 0 tests for a prefix, and the comparison adds 1 or 0.
  for (auto& e : all.Events()) starts += e.rfind("StartCall 0 G", 0) == 0;
  EXPECT_LE(starts, 200u);
  EXPECT_GT(starts, 0u);
}

}  // namespace
