// Binding to the simulated SDK and the call requests.
#include <gtest/gtest.h>

#include "CallTestSupport.h"
#include "ovk/DTime.h"

using namespace Talvane;
using namespace doortest;
using Halv::Testing::SimSdk;

namespace {

// Gives each test its own simulated SDK and an unbound stream. Binding is left to the tests, as
// some of them check the unbound state. A started call reaches the session table through a queue,
// so a test must drain the stream before it looks for the session.
class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override { stream = new DrainableStream; }
  void TearDown() override {
    // Detaching comes before the release and while sdk still exists, because the SDK holds a bare
    // pointer to the stream as callback user data.
    stream->DetachComponent();
    stream.Release();
  }
  // ASSERT_EQ returns from this helper only; after a failed bind the test is marked as failed but
  // its body goes on.
  void Bind() { ASSERT_EQ(stream->Init(sdk.Entity()), 0); }
  // A started call stored by the worker.
  int Started(const char* group, int id, long userValue = -1) {
    // The result has to be queued before the request, since the simulated SDK hands it back from
    // StartCall and it then serves as the session id.
    sdk.QueueResult("StartCall", id);
    int r = stream->StartCall(group, Halv::HALVSDK_CALL_TYPE_AUDIO, DataCb, this, userValue);
    stream->Drain(sdk);
    return r;
  }
  SimSdk sdk;
  ovk::DRef<DrainableStream> stream;
};

TEST_F(StreamTest, InitBindsBothModulesAndAsksForTheAudioCallback) {
  EXPECT_EQ(stream->GetSdkCallAudioUser(), nullptr);
  Bind();
  EXPECT_EQ(sdk.CallbackCount(Halv::HALVSDK_MODULE_CALL), 1u);
  EXPECT_EQ(sdk.CallbackCount(Halv::HALVSDK_MODULE_GENERAL), 1u);
  // The user pointer is the stream itself and not a counted reference, so the registration does
  // not keep the stream alive.
  EXPECT_EQ(sdk.LastRegistration(Halv::HALVSDK_MODULE_CALL).second, static_cast<void*>(stream.get()));
  EXPECT_EQ(stream->GetSdkCallAudioCallback(), SimSdk::AudioCallback());
  ASSERT_NE(stream->GetSdkCallAudioUser(), nullptr);
  EXPECT_EQ(stream->GetSdkCallAudioUser()->nHandle, SimSdk::AudioParam().nHandle);
  EXPECT_TRUE(stream->IsRunning());
}

TEST_F(StreamTest, InitRefusesAndBindsNothing) {
  EXPECT_EQ(stream->Init(nullptr), CALL_RESULT_FAILED);
  // Each round lacks the other module, so a bind that registers with one before it has found both
  // is caught whichever it looks up first. A null entity gives the general failure code instead.
  for (auto modules : {std::make_pair(false, true), std::make_pair(true, false)}) {
    SimSdk partial(modules.first, modules.second);
    EXPECT_EQ(stream->Init(partial.Entity()), CALL_RESULT_NO_MODULE);
    // Never half bound: no callback is left with the SDK and the stream refuses requests.
    EXPECT_EQ(partial.CallbackCount(Halv::HALVSDK_MODULE_CALL), 0u);
    EXPECT_EQ(partial.CallbackCount(Halv::HALVSDK_MODULE_GENERAL), 0u);
    EXPECT_TRUE(partial.Calls().empty());
    EXPECT_EQ(stream->StartCall("G", Halv::HALVSDK_CALL_TYPE_AUDIO, DataCb, nullptr, -1), CALL_RESULT_FAILED);
    EXPECT_FALSE(stream->IsRunning());
  }
}

TEST_F(StreamTest, FailedInitAgainKeepsTheWorkingBinding) {
  Bind();
  SimSdk partial(true, false);
  EXPECT_EQ(stream->Init(partial.Entity()), CALL_RESULT_NO_MODULE);
  EXPECT_EQ(partial.CallbackCount(Halv::HALVSDK_MODULE_CALL), 0u);
  EXPECT_EQ(sdk.CallbackCount(Halv::HALVSDK_MODULE_CALL), 1u);
  EXPECT_EQ(sdk.CallbackCount(Halv::HALVSDK_MODULE_GENERAL), 1u);
  // A full request through the first SDK shows that the old binding still works, beyond its
  // callbacks merely being registered.
  EXPECT_EQ(Started("G", 2), 2);
  EXPECT_TRUE(stream->FindSession(2));
}

TEST_F(StreamTest, InitAgainRebindsOnceAndReplacesTheAudioBlock) {
  Bind();
  Bind();
  // A second Init on the same entity must leave one registration per module, not two, although the
  // audio callback is asked for again and gives the second query.
  EXPECT_EQ(sdk.CallbackCount(Halv::HALVSDK_MODULE_CALL), 1u);
  EXPECT_EQ(sdk.CallbackCount(Halv::HALVSDK_MODULE_GENERAL), 1u);
  EXPECT_EQ(sdk.Calls("QueryAudioCallback").size(), 2u);
  // The block handed to the SDK is the stream's current one.
  EXPECT_EQ(sdk.Calls("QueryAudioCallback").back().ptrs[1], stream->GetSdkCallAudioUser());

  SimSdk other;
  ASSERT_EQ(stream->Init(other.Entity()), 0);
  EXPECT_EQ(sdk.CallbackCount(Halv::HALVSDK_MODULE_CALL), 0u);
  EXPECT_EQ(sdk.CallbackCount(Halv::HALVSDK_MODULE_GENERAL), 0u);
  EXPECT_EQ(other.CallbackCount(Halv::HALVSDK_MODULE_CALL), 1u);
  // other is a local and is destroyed before TearDown runs, so the stream must let go of it here.
  stream->DetachComponent();
}

TEST_F(StreamTest, EveryRequestBeforeInitOrAfterDetachFails) {
  // Collects the result of each request in one list, so that the same set can be run before the
  // first Init and again after the detach.
  auto all = [&] {
    int video = 77;
    ovk::DRef<InviteCallInfo> ic(new InviteCallInfo(Halv::HALVSDK_CALL_TYPE_AUDIO, "", "", "", "", "", 0, 0, 0, 0, 0, 0, 0));
    ovk::DRef<InviteVtCallInfo> iv(
        new InviteVtCallInfo(Halv::HALVSDK_CALL_TYPE_AUDIO, "", "", "", 0, 0, 0, 0, 0, 0, 0, 0, "", 0));
    // The value needs content: SendVtCallMsg refuses a null value even when bound, which would
    // hide the reason tested here.
    ovk::Json::Value v;
    v["a"] = 1;
    return std::vector<int>{
        stream->StartCall("G", Halv::HALVSDK_CALL_TYPE_AUDIO, DataCb, nullptr, -1),
        stream->StartVtCall("U", video, Halv::HALVSDK_CALL_TYPE_VIDEO, DataCb, nullptr, -1),
        stream->InviteCall(ic, DataCb, nullptr, -1),
        stream->InviteVtCall(iv, video, DataCb, nullptr, -1),
        stream->SendVtCallMsg(v),
        stream->StopCall(1),
        stream->StopVtCall(1, 2, 0, 0),
        stream->CeaseCall(1),
        stream->DemandCall(1),
        stream->ByeCall(1),
        stream->ReleaseVtCall(1),
        stream->ByeVtCall(1),
        stream->DemandVtCall(1, video),
        stream->ModifyCallStatus(1, Halv::HALVSDK_CALL_STATUS_HOLD),
        stream->ModifyVtCallStatus(1, Halv::HALVSDK_CALL_STATUS_HOLD),
        stream->RejectVtCall("U", 1, 0, 0),
        stream->CancelVtCall("U", 0, 0, 1, 0),
    };
  };
  for (int r : all()) EXPECT_EQ(r, CALL_RESULT_FAILED);
  Bind();
  EXPECT_EQ(Started("G", 1), 1);
  EXPECT_EQ(stream->DetachComponent(), 0);
  // Detaching drops the audio parameter block but leaves the callback pointer in place, so a
  // non-null callback does not mean that the stream is bound.
  EXPECT_EQ(stream->GetSdkCallAudioUser(), nullptr);
  EXPECT_EQ(stream->GetSdkCallAudioCallback(), SimSdk::AudioCallback());
  EXPECT_EQ(sdk.CallbackCount(Halv::HALVSDK_MODULE_CALL), 0u);
  EXPECT_FALSE(stream->FindSession(1));
  // Clearing the history after the detach means the final check covers the refused requests alone:
  // none of them may reach the SDK.
  sdk.ClearCalls();
  for (int r : all()) EXPECT_EQ(r, CALL_RESULT_FAILED);
  EXPECT_TRUE(sdk.Calls().empty());
}

// Detaching with nothing bound counts as success. TearDown makes this same call after tests that
// never bind, such as ListenerTable.
TEST_F(StreamTest, DetachOfAStreamNeverBound) { EXPECT_EQ(stream->DetachComponent(), 0); }

TEST_F(StreamTest, StartCallChecksItsArguments) {
  Bind();
  EXPECT_EQ(stream->StartCall("", Halv::HALVSDK_CALL_TYPE_AUDIO, DataCb, nullptr, -1), CALL_RESULT_FAILED);
  EXPECT_EQ(stream->StartCall(nullptr, Halv::HALVSDK_CALL_TYPE_AUDIO, DataCb, nullptr, -1), CALL_RESULT_FAILED);
  EXPECT_EQ(stream->StartCall("G", Halv::HALVSDK_CALL_TYPE_AUDIO, nullptr, nullptr, -1), CALL_RESULT_FAILED);
  // A refused argument must stop the request before the SDK sees it, so the call history holds no
  // StartCall at all.
  EXPECT_TRUE(sdk.Calls("StartCall").empty());
}

TEST_F(StreamTest, StartCallStoresTheSessionThroughTheQueue) {
  Bind();
  // Taken before the request, so that the creation time in the record can be checked against a
  // lower bound without knowing its exact value.
  const int64_t before = ovk::DTime::GetTime();
  EXPECT_EQ(Started("G-7", 5, 7), 5);
  auto calls = sdk.Calls("StartCall");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].nums[0], Halv::HALVSDK_CALL_TYPE_AUDIO);
  EXPECT_EQ(calls[0].texts[0], "G-7");
  EXPECT_EQ(calls[0].ptrs[0], reinterpret_cast<const void*>(&DataCb));
  EXPECT_EQ(calls[0].ptrs[1], static_cast<const void*>(this));
  auto rec = stream->FindSession(5);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->m_strPeerID, "G-7");
  EXPECT_EQ(rec->m_lUserValue, 7);
  EXPECT_FALSE(rec->m_bConnected);
  EXPECT_GE(rec->m_nCreateTime, before);
  EXPECT_EQ(rec->m_pDataCallback, &DataCb);

  // A negative SDK result goes back to the caller unchanged instead of being replaced by
  // CALL_RESULT_FAILED.
  sdk.QueueResult("StartCall", -9);
  EXPECT_EQ(stream->StartCall("G", Halv::HALVSDK_CALL_TYPE_AUDIO, DataCb, nullptr, -1), -9);
}

TEST_F(StreamTest, StopCallErasesTheSession) {
  Bind();
  Started("G", 3);
  EXPECT_EQ(stream->StopCall(3), 3);
  auto calls = sdk.Calls("StopCall");
  ASSERT_EQ(calls.size(), 1u);
  // The caller passes only the id; the group comes from the stored record. That is also why a
  // second stop fails without an SDK call: the record is gone and the count stays at one.
  EXPECT_EQ(calls[0].texts[0], "G");
  EXPECT_EQ(calls[0].nums[0], 3);
  EXPECT_EQ(stream->StopCall(3), CALL_RESULT_FAILED);
  EXPECT_EQ(stream->StopCall(-1), CALL_RESULT_FAILED);
  EXPECT_EQ(sdk.Calls("StopCall").size(), 1u);
}

TEST_F(StreamTest, SessionRequestsReportAnSdkRefusal) {
  Bind();
  Started("G", 0);  // session 0: success must not look like a refusal, nor the reverse
  struct Case {
    const char* op;
    std::function<int()> call;
  } cases[] = {
      {"ByeCall", [&] { return stream->ByeCall(0); }},
      {"ModifyCallStatus", [&] { return stream->ModifyCallStatus(0, Halv::HALVSDK_CALL_STATUS_MUTE); }},
      {"SendJson", [&] { return stream->CeaseCall(0); }},
      {"SendJson", [&] { return stream->DemandCall(0); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(c.call(), 0);
    // A queued result serves one call only. The second SendJson case therefore starts with a
    // success again, though the case before it queued -30 for the same operation.
    sdk.QueueResult(c.op, -30);
    EXPECT_EQ(c.call(), -30);
  }
  // StopCall is kept out of the loop and comes last, because it removes the session that the other
  // requests need.
  sdk.QueueResult("StopCall", -31);
  EXPECT_EQ(stream->StopCall(0), -31);
  EXPECT_FALSE(stream->FindSession(0));  // the host ended it either way
}

TEST_F(StreamTest, JsonCallMessagesUseTheirKeySpellings) {
  Bind();
  Started("G-1", 4);
  sdk.SetVtSessionIds(12, 13);
  sdk.QueueResult("StartVtCall", 0);
  int video = 0;
  // The SDK's own result is only a status here, 0 for success, while the stream returns the audio
  // session id 12 and hands out 13 through video.
  ASSERT_EQ(stream->StartVtCall("U-1", video, Halv::HALVSDK_CALL_TYPE_VIDEO, DataCb, nullptr, -1), 12);
  stream->Drain(sdk);
  // The history is cleared so that the four messages sent below are the only SendJson entries.
  sdk.ClearCalls();

  EXPECT_EQ(stream->CeaseCall(4), 4);
  EXPECT_EQ(stream->DemandCall(4), 4);
  EXPECT_EQ(stream->ReleaseVtCall(12), 12);
  int demandVideo = -1;
  EXPECT_EQ(stream->DemandVtCall(12, demandVideo), 12);
  // The video id is filled in from the stored session: the variable held -1 before the call.
  EXPECT_EQ(demandVideo, 13);

  auto sent = sdk.Calls("SendJson");
  ASSERT_EQ(sent.size(), 4u);
  // The two video call messages spell their keys differently: the release uses audioSessionId, the
  // demand audioSessionID. JSON keys are case-sensitive, so making them uniform would change what
  // is sent.
  const char* want[] = {
      R"({"method":"CallManager.uTxCeased","params":{"CalledUserID":"G-1","SessionID":4}})",
      R"({"method":"CallManager.uTxDemand","params":{"CalledUserID":"G-1","SessionID":4}})",
      R"({"method":"CallManager.uTxCeased","params":{"CalledUserID":"U-1","audioSessionId":12,"videoSessionId":13}})",
      R"({"method":"CallManager.uTxDemand","params":{"CalledUserID":"U-1","audioSessionID":12,"videoSessionID":13}})",
  };
  ovk::Json::StreamWriterBuilder w;
  w["indentation"] = "";
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(ovk::Json::writeString(w, sent[i].json), want[i]);
    EXPECT_EQ(sent[i].nums[0], 14);
    EXPECT_EQ(sent[i].ptrs[0], nullptr);
    EXPECT_TRUE(sent[i].json["params"].isMember("CalledUserID") && sent[i].json["params"]["CalledUserID"].isString());
  }
  // An unknown session has no peer to address, so the request fails and the number of sent
  // messages stays at four.
  EXPECT_EQ(stream->CeaseCall(99), CALL_RESULT_FAILED);
  EXPECT_EQ(sdk.Calls("SendJson").size(), 4u);
}

TEST_F(StreamTest, StartVtCallCases) {
  Bind();
  LogCapture log;
  // SDK success with audio session 0: nothing stored, the video id still handed out.
  sdk.SetVtSessionIds(0, 8);
  int video = -1;
  EXPECT_EQ(stream->StartVtCall("U", video, Halv::HALVSDK_CALL_TYPE_VIDEO, DataCb, nullptr, -1), 0);
  stream->Drain(sdk);
  EXPECT_EQ(video, 8);
  // Audio session 0 is not stored for a video call, whereas StartCall does store a session 0. The
  // return value 0 is still a success here.
  EXPECT_FALSE(stream->FindSession(0));

  sdk.QueueResult("StartVtCall", -5);
  EXPECT_EQ(stream->StartVtCall("U", video, Halv::HALVSDK_CALL_TYPE_VIDEO, DataCb, nullptr, -1), -5);
  EXPECT_EQ(log.Find("Leave StartVtCall,return :failed nRes = -5 ").level, 4);

  EXPECT_EQ(stream->StartVtCall("", video, Halv::HALVSDK_CALL_TYPE_VIDEO, DataCb, nullptr, -1), CALL_RESULT_FAILED);
  EXPECT_EQ(stream->StartVtCall("U", video, Halv::HALVSDK_CALL_TYPE_VIDEO, nullptr, nullptr, -1), CALL_RESULT_FAILED);
  // Only the first two requests got through; the ones with a missing peer or callback were refused
  // before the SDK.
  EXPECT_EQ(sdk.Calls("StartVtCall").size(), 2u);
}

TEST_F(StreamTest, StopVtCallOfAnUnconnectedCall) {
  Bind();
  LogCapture log;
  // No record exists for audio session 0, yet the SDK is still told to stop, with a placeholder
  // peer and all four numbers as given. The caller gets a failure even so.
  EXPECT_EQ(stream->StopVtCall(0, 0, 3, 4), CALL_RESULT_FAILED);
  auto calls = sdk.Calls("StopVtCall");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].texts[0], "invalid user");
  EXPECT_EQ(calls[0].nums, (std::vector<long long>{0, 0, 3, 4}));
  EXPECT_EQ(log.Find("StopVtCall: call is unconnected!").level, 4);
  EXPECT_EQ(stream->StopVtCall(-1, 2, 0, 0), CALL_RESULT_FAILED);
}

TEST_F(StreamTest, StopVtCallOfAStoredSession) {
  Bind();
  sdk.SetVtSessionIds(21, 22);
  int video = 0;
  ASSERT_EQ(stream->StartVtCall("U", video, Halv::HALVSDK_CALL_TYPE_VIDEO, DataCb, nullptr, -1), 21);
  stream->Drain(sdk);
  EXPECT_EQ(stream->StopVtCall(21, 22, 5, 6), 21);
  auto calls = sdk.Calls("StopVtCall");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].texts[0], "U");
  // For a stored session the last two arguments are not passed on: 5 and 6 go in and the SDK
  // receives 0 and 0. In the unconnected case above, 3 and 4 arrive unchanged.
  EXPECT_EQ(calls[0].nums, (std::vector<long long>{21, 22, 0, 0}));
  EXPECT_FALSE(stream->FindSession(21));
}

TEST_F(StreamTest, InviteCallPassesTheSelectedFields) {
  Bind();
  ovk::DRef<InviteCallInfo> info(
      new InviteCallInfo(Halv::HALVSDK_CALL_TYPE_BROADCAST, "peer", "t2", "t3", "t4", "t5", 1, 2, 3, 4, 5, 6, 7));
  sdk.QueueResult("InviteCall", 6);
  EXPECT_EQ(stream->InviteCall(info, DataCb, this, 3), 6);
  stream->Drain(sdk);
  auto calls = sdk.Calls("InviteCall");
  ASSERT_EQ(calls.size(), 1u);
  // Of the numbers 1 to 7 only 1, 5, 6 and 7 show up in the SDK call, and the texts arrive in the
  // order t4, t5, t3. The first text is kept as the peer id in the session record.
  EXPECT_EQ(calls[0].nums, (std::vector<long long>{Halv::HALVSDK_CALL_TYPE_BROADCAST, 1, 5, 6, 7}));
  EXPECT_EQ(calls[0].texts, (std::vector<std::string>{"t4", "t5", "t3"}));
  auto rec = stream->FindSession(6);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->m_strPeerID, "peer");
  EXPECT_EQ(rec->m_lUserValue, 3);
  EXPECT_EQ(info->refcount(), 1);  // the stream let go of its reference
  EXPECT_EQ(stream->InviteCall(ovk::DRef<InviteCallInfo>(), DataCb, nullptr, -1), CALL_RESULT_FAILED);
}

TEST_F(StreamTest, InviteVtCallFillsTheSdkRecord) {
  Bind();
  // Longer than the SDK's bounded text on purpose: the SDK gets the first 63 characters, while the
  // session record keeps all 80.
  const std::string longId(80, 'p');
  ovk::DRef<InviteVtCallInfo> info(
      new InviteVtCallInfo(Halv::HALVSDK_CALL_TYPE_VIDEO, longId, "t2", "t3", 1, 2, 3, 4, 5, 6, 7, 8, "t4", 9));
  sdk.SetVtSessionIds(31, 32);
  int video = 0;
  EXPECT_EQ(stream->InviteVtCall(info, video, DataCb, this, 4), 31);
  stream->Drain(sdk);
  EXPECT_EQ(video, 32);
  auto calls = sdk.Calls("InviteVtCall");
  ASSERT_EQ(calls.size(), 1u);
  // call type, num1..num8 of the SDK record
  EXPECT_EQ(calls[0].nums, (std::vector<long long>{Halv::HALVSDK_CALL_TYPE_VIDEO, 1, 2, 6, 7, 8, 3, 4, 5}));
  // The numbers are reordered on the way: the SDK's third to fifth take 6, 7 and 8 of the invite,
  // and its last three take 3, 4 and 5.
  EXPECT_EQ(calls[0].texts[0], "t2");
  EXPECT_EQ(calls[0].texts[1], std::string(63, 'p'));
  EXPECT_EQ(calls[0].ptrs[1], static_cast<const void*>(this));
  auto rec = stream->FindSession(31);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->m_strPeerID, longId);
  EXPECT_EQ(rec->m_nSessionID, 31);
  EXPECT_EQ(rec->m_nVideoSessionID, 32);
}

TEST_F(StreamTest, InviteVtCallRefusedIsAFailure) {
  Bind();
  ovk::DRef<InviteVtCallInfo> info(
      new InviteVtCallInfo(Halv::HALVSDK_CALL_TYPE_VIDEO, "p", "", "", 0, 0, 0, 0, 0, 0, 0, 0, "", 0));
  // Ids are prepared although the request will be refused, so the test can show that they are
  // ignored: video keeps its 5 and no session 41 appears.
  sdk.SetVtSessionIds(41, 42);
  sdk.QueueResult("InviteVtCall", -12);
  int video = 5;
  EXPECT_EQ(stream->InviteVtCall(info, video, DataCb, nullptr, -1), -12);
  stream->Drain(sdk);
  EXPECT_EQ(video, 5);
  EXPECT_FALSE(stream->FindSession(41));
  // Looking for session 0 as well catches a record stored with an id that was never filled in.
  EXPECT_FALSE(stream->FindSession(0));
}

TEST_F(StreamTest, PassThroughRequests) {
  Bind();
  sdk.QueueResult("RejectVtCall", -77);
  // The refusal code comes back as it is, and no session is needed: nothing was started for this
  // peer.
  EXPECT_EQ(stream->RejectVtCall("U", 3, 4, 5), -77);
  EXPECT_EQ(sdk.Calls("RejectVtCall")[0].nums, (std::vector<long long>{3, 4, 5}));
  EXPECT_EQ(stream->RejectVtCall("U", -1, 0, 0), CALL_RESULT_FAILED);
  sdk.QueueResult("CancelVtCall", 8);
  EXPECT_EQ(stream->CancelVtCall("U", 1, 2, 3, 4), 8);
  EXPECT_EQ(sdk.Calls("CancelVtCall")[0].nums, (std::vector<long long>{1, 2, 3, 4}));
  // The third number must not be negative; the same call with 3 in its place was passed on.
  EXPECT_EQ(stream->CancelVtCall("U", 1, 2, -3, 4), CALL_RESULT_FAILED);

  ovk::Json::Value v;
  v["k"] = "x";
  EXPECT_EQ(stream->SendVtCallMsg(v), 0);
  EXPECT_EQ(sdk.Calls("SendVtCallMsg")[0].json["k"].asString(), "x");
  // A null JSON value is refused by the stream itself, without using up a queued SDK result.
  EXPECT_EQ(stream->SendVtCallMsg(ovk::Json::Value()), CALL_RESULT_FAILED);
  sdk.QueueResult("SendVtCallMsg", -2);
  EXPECT_EQ(stream->SendVtCallMsg(v), -2);
}

TEST_F(StreamTest, ListenerTable) {
  RecordingListener a;
  EXPECT_EQ(stream->AddListen(&a, 3), 0);
  EXPECT_EQ(stream->AddListen(&a, 4), CALL_RESULT_FAILED);
  EXPECT_EQ(stream->AddListen(nullptr, 4), CALL_RESULT_FAILED);
  // Removal goes by the listener pointer: 99 does not match the 3 it was added with, and it still
  // succeeds. The next delete, with the right number, fails because the entry is gone.
  EXPECT_EQ(stream->DeleteListen(&a, 99), 0);
  EXPECT_EQ(stream->DeleteListen(&a, 3), CALL_RESULT_FAILED);
  EXPECT_EQ(stream->DeleteListen(nullptr, 3), CALL_RESULT_FAILED);
}

TEST_F(StreamTest, IdentifiersStayOutOfTheLog) {
  Bind();
  // Capturing starts after the bind, so the checks below cover the log lines of the requests and
  // not those of Init.
  LogCapture log;
  Started("GROUP-SECRET-1", 2);
  int video = 0;
  sdk.SetVtSessionIds(5, 6);
  stream->StartVtCall("USER-SECRET-2", video, Halv::HALVSDK_CALL_TYPE_VIDEO, DataCb, nullptr, -1);
  stream->StopCall(2);
  ovk::DRef<InviteVtCallInfo> info(new InviteVtCallInfo(Halv::HALVSDK_CALL_TYPE_VIDEO, "USER-SECRET-3", "", "", 0, 0,
                                                        0, 0, 0, 0, 0, 0, "", 0));
  stream->InviteVtCall(info, video, DataCb, nullptr, -1);
  auto lines = log.Lines();
  // Without this check an empty log would pass, as the loop would have nothing to look at.
  ASSERT_FALSE(lines.empty());
  for (auto& l : lines) {
    // Each peer id used above contains the word SECRET, so one search finds any of them in a line.
    EXPECT_EQ(l.text.find("SECRET"), std::string::npos) << l.text;
    EXPECT_EQ(l.file, "CallStream.cpp");
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test
    // on the qualified function name.
    EXPECT_EQ(l.func.rfind("Talvane::CCallStream::", 0), 0u) << l.func;
    EXPECT_EQ(l.module, "");
  }
  EXPECT_EQ(log.Find("Leave StartCall,return : sessionid = 2 ").func, "Talvane::CCallStream::StartCall");
}

}  // namespace
