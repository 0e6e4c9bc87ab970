/*
 * Checks that call records keep their values when built, copied, assigned and moved, and that a
 * callback record takes its own copy of an SDK message. The callback tests fill a message, pass it
 * with a code to CallCallbackInfo, then look at m_pMsg: first the four base fields, then, through
 * dynamic_cast, the class chosen for that code and its extra fields. Messages stay with the test
 * that made them, while reference-counted records are held in ovk::DRef.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CallCallbackInfo.h"
#include "Doorlyn/CallRecords.h"
#include "halvix/HALVSDK.h"

using namespace Talvane;

TEST(CallConnectInfoTest, Defaults) {
  CallConnectInfo rec(CALL_CMD_VTCALL);
  EXPECT_EQ(rec.GetId(), 8002);
  EXPECT_EQ(rec.m_nSessionID, 0);
  EXPECT_EQ(rec.m_nAudioSessionID, 0);
  EXPECT_EQ(rec.m_nVideoSessionID, 0);
  EXPECT_EQ(rec.m_lUserValue, -1);
  EXPECT_EQ(rec.m_nCreateTime, 0);
  EXPECT_TRUE(rec.m_strPeerID.empty());
  EXPECT_EQ(rec.m_nTransID, 0u);
  EXPECT_EQ(rec.m_pDataCallback, nullptr);
  EXPECT_EQ(rec.m_pCallbackUser, nullptr);
  EXPECT_FALSE(rec.m_bConnected);
  EXPECT_EQ(CallConnectInfo(CALL_CMD_AUDIO).GetId(), 8001);
}

TEST(CallConnectInfoTest, CopyTakesEveryFieldAndAFreshCount) {
  ovk::DRef<CallConnectInfo> a(new CallConnectInfo(CALL_CMD_AUDIO));
  a->m_nSessionID = 5;
  a->m_nVideoSessionID = 6;
  a->m_lUserValue = 7;
  a->m_nCreateTime = 123456789012LL;
  a->m_strPeerID = "G1";
  a->m_nTransID = 9;
  a->m_bConnected = true;
  CallConnectInfo b(*a);
  EXPECT_EQ(b.GetId(), 8001);
  // The count belongs to the object and not to its value: b sits on the stack and no DRef holds
  // it, so it must show 0 although its source shows 1.
  EXPECT_EQ(b.refcount(), 0);
  EXPECT_EQ(b.m_nSessionID, 5);
  EXPECT_EQ(b.m_nVideoSessionID, 6);
  EXPECT_EQ(b.m_lUserValue, 7);
  EXPECT_EQ(b.m_nCreateTime, 123456789012LL);
  EXPECT_EQ(b.m_strPeerID, "G1");
  EXPECT_EQ(b.m_nTransID, 9u);
  EXPECT_TRUE(b.m_bConnected);
  CallConnectInfo c(CALL_CMD_AUDIO);
  // Assignment starts from b, itself a copy, so the text has to survive two steps. Neither step
  // may touch the count of a, which stays at its single DRef.
  c = b;
  EXPECT_EQ(c.m_strPeerID, "G1");
  EXPECT_EQ(a->refcount(), 1);
}

TEST(InviteVtCallInfoTest, FourteenValuesSurviveCopyAndMove) {
  InviteVtCallInfo src(Halv::HALVSDK_CALL_TYPE_VIDEO, "t1", "t2", "t3", 1, 2, 3, 4, 5, 6, 7, 8, "t4", 9);
  auto check = [](const InviteVtCallInfo& i) {
    EXPECT_EQ(i.m_eCallType, Halv::HALVSDK_CALL_TYPE_VIDEO);
    EXPECT_EQ(i.m_strText1, "t1");
    EXPECT_EQ(i.m_strText2, "t2");
    EXPECT_EQ(i.m_strText3, "t3");
    EXPECT_EQ(i.m_strText4, "t4");
    const int nums[] = {i.m_nNumber1, i.m_nNumber2, i.m_nNumber3, i.m_nNumber4, i.m_nNumber5,
                        i.m_nNumber6, i.m_nNumber7, i.m_nNumber8, i.m_nNumber9};
    // Each number equals its index plus one, so two swapped members show up at once. The ninth
    // value follows "t4" in the constructor call, yet must land in m_nNumber9, at index 8.
    for (int k = 0; k < 9; ++k) EXPECT_EQ(nums[k], k + 1);
  };
  check(src);
  InviteVtCallInfo copy(src);
  check(copy);
  // The source of a move is not read again, because its texts are then unspecified. That is why
  // copy is checked before this line.
  InviteVtCallInfo moved(std::move(copy));
  check(moved);
  // The target starts with another call type and zero numbers, so a member that the assignment
  // skips keeps a value that check rejects.
  InviteVtCallInfo assigned(Halv::HALVSDK_CALL_TYPE_AUDIO, "", "", "", 0, 0, 0, 0, 0, 0, 0, 0, "", 0);
  assigned = src;
  check(assigned);
  InviteVtCallInfo moveAssigned(Halv::HALVSDK_CALL_TYPE_AUDIO, "", "", "", 0, 0, 0, 0, 0, 0, 0, 0, "", 0);
  moveAssigned = std::move(assigned);
  check(moveAssigned);
}

TEST(InviteCallInfoTest, ThirteenValuesSurviveCopyAndMove) {
  InviteCallInfo src(Halv::HALVSDK_CALL_TYPE_BROADCAST, "a", "b", "c", "d", "e", 1, 2, 3, 4, 5, 6, 7);
  auto check = [](const InviteCallInfo& i) {
    EXPECT_EQ(i.m_eCallType, Halv::HALVSDK_CALL_TYPE_BROADCAST);
    // Joining the texts checks content and order in one comparison: swapping the second and third
    // would give "acbde".
    EXPECT_EQ(i.m_strText1 + i.m_strText2 + i.m_strText3 + i.m_strText4 + i.m_strText5, "abcde");
    const int nums[] = {i.m_nNumber1, i.m_nNumber2, i.m_nNumber3, i.m_nNumber4, i.m_nNumber5, i.m_nNumber6, i.m_nNumber7};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(nums[k], k + 1);
  };
  InviteCallInfo copy(src);
  check(copy);
  InviteCallInfo moved(std::move(copy));
  check(moved);
  InviteCallInfo other(Halv::HALVSDK_CALL_TYPE_AUDIO, "", "", "", "", "", 0, 0, 0, 0, 0, 0, 0);
  other = std::move(moved);
  check(other);
}

namespace {
// Gives the three fields besides the command different non-zero values, so that a dropped or
// exchanged field can be told apart in the copy.
void SetBase(Halv::HALVSDKCBMessage& m, int code) {
  m.m_cmd = code;
  m.m_param = 11;
  m.m_sequence = 22;
  m.m_retVal = 33;
}
struct Base {
  int cmd, param, seq, ret;
};
Base BaseOf(const Halv::HALVSDKCBMessage* m) { return {m->m_cmd, m->m_param, m->m_sequence, m->m_retVal}; }
}  // namespace

// Code 403 is the one case whose code is translated: both the record id and the command in the
// copy become 3004. Code 3017 keeps 22 but zeroes param and return value, 3027 zeroes param alone,
// and the other rows keep all three.
TEST(CallCallbackInfoTest, BaseFieldsKeptPerCode) {
  // code, class built by the SDK, expected message id, expected base fields of the copy
  struct Case {
    int code;
    Halv::HALVSDKCBMessage* msg;
    int id;
    Base want;
  } cases[] = {
      {403, new Halv::StopCallMsg, 3004, {3004, 11, 22, 33}},
      {3009, new Halv::HALVSDKCBMessage, 3009, {3009, 11, 22, 33}},
      {3024, new Halv::HALVSDKCBMessage, 3024, {3024, 11, 22, 33}},
      {3017, new Halv::BusyVtCallMsg, 3017, {3017, 0, 22, 0}},
      {3027, new Halv::VtCallInfoMsg, 3027, {3027, 0, 22, 33}},
      {3003, new Halv::StartCallMsg, 3003, {3003, 11, 22, 33}},
      {3018, new Halv::CancelVtCallMsg, 3018, {3018, 11, 22, 33}},
  };
  for (auto& c : cases) {
    // The base fields must be filled before the record is built, since the record copies them in
    // its constructor.
    SetBase(*c.msg, c.code);
    ovk::DRef<CallCallbackInfo> info(new CallCallbackInfo(c.code, c.msg));
    SCOPED_TRACE(c.code);
    EXPECT_EQ(info->GetId(), c.id);
    ASSERT_NE(info->m_pMsg, nullptr);
    Base got = BaseOf(info->m_pMsg);
    EXPECT_EQ(got.cmd, c.want.cmd);
    EXPECT_EQ(got.param, c.want.param);
    EXPECT_EQ(got.seq, c.want.seq);
    EXPECT_EQ(got.ret, c.want.ret);
    // The record must point at an object of its own; the original is deleted on the next line
    // while the record is still alive.
    EXPECT_NE(info->m_pMsg, c.msg);
    delete c.msg;
  }
}

TEST(CallCallbackInfoTest, CopyHasTheClassOfItsCode) {
  Halv::StopCallMsg stop;
  SetBase(stop, 403);
  stop.num1 = 4;
  ovk::DRef<CallCallbackInfo> a(new CallCallbackInfo(403, &stop));
  // The cast gives null if the copy was made as a plain base message, so it proves the class as
  // well as reaching num1.
  auto* s = dynamic_cast<Halv::StopCallMsg*>(a->m_pMsg);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->num1, 4);

  Halv::VtCallInviteNotifyMsg inv;
  SetBase(inv, 3025);
  inv.str1 = "s1";
  inv.str4 = "s4";
  inv.num9 = 99;
  ovk::DRef<CallCallbackInfo> b(new CallCallbackInfo(3025, &inv));
  auto* v = dynamic_cast<Halv::VtCallInviteNotifyMsg*>(b->m_pMsg);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->str1, "s1");
  EXPECT_EQ(v->str4, "s4");
  EXPECT_EQ(v->num9, 99);

  Halv::GeneralJsonTransportMsg js;
  SetBase(js, 3);
  js.json1["method"] = "CallManager.uTxDemand";
  ovk::DRef<CallCallbackInfo> c(new CallCallbackInfo(3, &js));
  // Changing the source after the copy shows that the JSON tree is not shared: the record must
  // still hold the old method name.
  js.json1["method"] = "changed";
  auto* j = dynamic_cast<Halv::GeneralJsonTransportMsg*>(c->m_pMsg);
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->json1["method"].asString(), "CallManager.uTxDemand");
}

// Two separate reasons lead to a null m_pMsg: code 406 is not copied even when a message is given,
// and 3003, which is normally copied, has nothing to copy here. Readers of m_pMsg must therefore
// check it.
TEST(CallCallbackInfoTest, NoCopyFor406OrNull) {
  Halv::HALVSDKCBMessage m;
  SetBase(m, 406);
  ovk::DRef<CallCallbackInfo> a(new CallCallbackInfo(406, &m));
  EXPECT_EQ(a->m_pMsg, nullptr);
  ovk::DRef<CallCallbackInfo> b(new CallCallbackInfo(3003, nullptr));
  EXPECT_EQ(b->m_pMsg, nullptr);
}

TEST(CallCallbackInfoTest, BoundedTextsAndRequestFieldsStayOut) {
  Halv::CancelVtCallMsg cancel;
  SetBase(cancel, 3018);
  std::memset(cancel.chars1, 'u', sizeof cancel.chars1);  // not terminated
  ovk::DRef<CallCallbackInfo> a(new CallCallbackInfo(3018, &cancel));
  auto* c = dynamic_cast<Halv::CancelVtCallMsg*>(a->m_pMsg);
  ASSERT_NE(c, nullptr);
  // The copy ends after 63 characters even though the source has no terminator, so reading it as a
  // C string stops in time.
  EXPECT_EQ(std::string(c->chars1), std::string(63, 'u'));

  Halv::InviteVtCallMsg resp;
  SetBase(resp, 3021);
  resp.str1 = "x";
  resp.audioSessionId = 4;
  resp.videoSessionId = 5;
  // num3 and dataUser get non-zero values on purpose: finding 0 and null in the copy then proves
  // that they were left out, while str1 and both session ids were carried over.
  resp.num3 = 7;
  resp.dataUser = &resp;
  ovk::DRef<CallCallbackInfo> b(new CallCallbackInfo(3021, &resp));
  auto* r = dynamic_cast<Halv::InviteVtCallMsg*>(b->m_pMsg);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->str1, "x");
  EXPECT_EQ(r->audioSessionId, 4);
  EXPECT_EQ(r->videoSessionId, 5);
  EXPECT_EQ(r->num3, 0);
  EXPECT_EQ(r->dataUser, nullptr);
}

TEST(CallCallbackInfoTest, MessageOfTheWrongClassKeepsOnlyBaseFields) {
  Halv::HALVSDKCBMessage plain;  // claims a code whose class has more fields
  SetBase(plain, 3010);
  ovk::DRef<CallCallbackInfo> a(new CallCallbackInfo(3010, &plain));
  // The code alone picks the class of the copy, so the cast succeeds though the source was a plain
  // message. The extra fields keep their defaults, because the source has none to read.
  auto* c = dynamic_cast<Halv::CallInviteNotifyMsg*>(a->m_pMsg);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->m_sequence, 22);
  EXPECT_TRUE(c->str1.empty());
}
