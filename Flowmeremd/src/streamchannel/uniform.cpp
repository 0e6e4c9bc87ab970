/*
 * Turns a bit rate into the number of bytes each send step may offer. setHdlItem and config derive
 * the bytes per interval, push turns them and the frame length into a quota, and pop hands that
 * out until the frame is used up. adjust carries unsent bytes over to the next pop of the same
 * frame. Nothing here locks, so the caller has to serialise the calls.
 */
#include "streamchannel/uniform.h"

#include <algorithm>
#include <climits>

#include "Tessel/Time.h"
#include "log.h"

namespace Velmora {
namespace Flowmere {

#define UN_PREFIX "obj:%pchn:%d,stream:%d, "
#define UN_ARGS (const void*)this, m_info.channel, m_info.stream

bool CUniformStrategy::ensureFactory() { return ensureNamedFactory<CFactory>("CUniformStrategy"); }

void CUniformStrategy::derive(uint64_t base, double factor) {
  m_target = static_cast<uint64_t>(static_cast<double>(base) * factor);
  // A base of 1024000 bit/s with factor 1.2 gives 1228800, that is 153600 bytes per second or 3072
  // bytes per 20000 us interval.
  m_bytesPerInterval = m_target / 8 * m_interval / 1000000;
  if (m_bytesPerInterval == 0) {
    // A target of 0 (nothing configured, nothing measured yet) paces at the lowest rate.
    m_bytesPerInterval = std::max<uint64_t>(1, kMinRateBps / 8 * m_interval / 1000000);
  }
}

int CUniformStrategy::setHdlItem(HandleParam p) {
  m_alg = p.alg;
  m_bitrateCtrl = p.bitrateCtrl;
  if (m_bitrateCtrl != BitrateCtrlCBR && m_bitrateCtrl != BitrateCtrlVBR) {
    FLM_LOG(3, UN_PREFIX "unkown m_bitrateCtrl[%d], default as BitrateCtrlCBR.\n", UN_ARGS, m_bitrateCtrl);
    m_bitrateCtrl = BitrateCtrlCBR;
  }
  m_configured = uint64_t(std::max(0, p.bitrate)) * 1024;
  m_maxDelay = uint64_t(std::max(0, p.delay)) * 1000;
  derive(std::max(m_configured, m_measured), 1.2);
  FLM_LOG(4, "obj:%pFlowControlByBitrate bitrate:%d, delay:%d, sliceSize:%d, bitrateCtrl:%d\n", (void*)this, p.bitrate,
          p.delay, p.sliceSize, p.bitrateCtrl);
  // New settings start the unpaced phase again.
  clear();
  return 0;
}

int CUniformStrategy::config(UserInfo info, int statisticBps, int intervalUs) {
  if (statisticBps < 0) {
    FLM_LOG(3, "obj:%pchn:%d,stream:%d, uniform handle Invalid statisticBps:%d(kb).\n", (void*)this, info.channel,
            info.stream, statisticBps);
    return -1;
  }
  m_info.channel = info.channel;
  m_info.stream = info.stream;
  m_info.uid = info.uid;
  m_measured = uint64_t(statisticBps) * 1024;
  // An average of 500 us or less is ignored and the earlier interval stays, which also keeps 0 out
  // of the rate calculation.
  if (intervalUs > 500) m_interval = static_cast<uint64_t>(intervalUs);
  const uint64_t base = std::max(m_configured, m_measured);
  // CBR takes the larger of configured and measured rate plus 20 percent; VBR follows the measured
  // rate alone plus 40 percent.
  if (m_bitrateCtrl == BitrateCtrlCBR) {
    derive(base, 1.2);
  } else if (m_bitrateCtrl == BitrateCtrlVBR) {
    derive(m_measured, 1.4);
  } else {
    FLM_LOG(3, UN_PREFIX "unkown m_bitrateCtrl[%d], default as BitrateCtrlCBR.\n", UN_ARGS, m_bitrateCtrl);
    m_bitrateCtrl = BitrateCtrlCBR;
    derive(base, 1.2);
  }
  m_isConfigured = true;
  return 0;
}

int CUniformStrategy::phase() const {
  // Pacing needs a configuration and more than 6000 ms between first and last push. The second
  // comparison rejects the huge unsigned difference that arises when the last push lies before the
  // first.
  if (m_isConfigured && m_lastPush - m_firstPush > 6000 && m_lastPush >= m_firstPush) return 2;
  return m_lastPush != m_firstPush ? 1 : 0;
}

int CUniformStrategy::push(Memory::TSharedPtr<IMediaFrame>& frame, unsigned queued, uint64_t delay) {
  const int len = frame ? frame->length() : 0;
  if (len < 1) {
    FLM_LOG(3, UN_PREFIX "uniform handle Invalid frame len:%d \n", UN_ARGS, len);
    return -1;
  }
  m_frameLen = len;
  m_remaining = len;
  m_frameDelay = delay;
  m_carry = 0;
  // Push times freeze once pacing has begun, which holds phase 2 until clear. If the clock steps
  // back before that, the span starts anew.
  if (phase() != 2) {
    m_lastPush = Tessel::CTime::getCurrentMilliSecond();
    if (m_firstPush == 0 || m_firstPush > m_lastPush) m_firstPush = m_lastPush;
  }
  if (m_alg != FlowControlByBitrate) return 0;
  const uint64_t bpi = m_bytesPerInterval ? m_bytesPerInterval : 1;
  const uint64_t sendTime = uint64_t(len) * m_interval / bpi;
  if (m_maxDelay != 0 && sendTime > m_maxDelay) {
    // Raises the quota to meet the maximum delay: 61440 bytes at 3072 per 20 ms need 400 ms, so a
    // 200 ms limit doubles the quota to 6144.
    m_quota = bpi * sendTime / m_maxDelay;
  } else if (m_maxDelay == 0) {
    m_quota = bpi * sendTime;
  } else {
    m_quota = bpi;
  }
  const uint64_t maxDelayMs = m_maxDelay / 1000;
  if (delay >= maxDelayMs) {
    uint64_t drain = maxDelayMs;
    // Milliseconds needed to send the queue at the target rate: 61440 bytes at 1228800 bit/s take
    // 400. Against a 200 ms limit the quota doubles.
    if (m_target / 1000 != 0) drain = uint64_t(queued) * 8 / (m_target / 1000);
    if (m_maxDelay != 0 && drain > maxDelayMs) m_quota = m_quota * drain / maxDelayMs;
  }
  return 0;
}

int CUniformStrategy::pop(bool& more, int& bytes) {
  auto clampInt = [](int64_t v) { return static_cast<int>(std::max<int64_t>(INT_MIN, std::min<int64_t>(v, INT_MAX))); };
  if (phase() != 2) {
    // Unpaced: the rest of the frame goes out at once, and a delayed frame asks for another pass
    // to work off the backlog.
    bytes = clampInt(int64_t(m_remaining) + m_carry);
    m_remaining = 0;
    m_carry = 0;
    if (m_frameDelay > 0) more = true;
    return 0;
  }
  if (m_alg == FlowControlByBitrate) {
    const int take = static_cast<int>(std::min<uint64_t>(m_quota, uint64_t(std::max(0, m_remaining))));
    m_remaining -= take;
    bytes = clampInt(int64_t(take) + m_carry);
  } else {
    bytes = clampInt(int64_t(m_remaining) + m_carry);
    m_remaining = 0;
  }
  m_carry = 0;
  // A frame smaller than the quota leaves room for another one in the same step.
  more = uint64_t(m_frameLen) < m_quota;
  return 0;
}

void CUniformStrategy::adjust(int bytes, int how) {
  if (bytes <= 0) return;
  if (how == 0) m_carry = static_cast<int>(std::min<int64_t>(int64_t(m_carry) + bytes, INT_MAX));
  if (how == 1) m_carry = static_cast<int>(std::max<int64_t>(int64_t(m_carry) - bytes, INT_MIN));
}

void CUniformStrategy::clear() {
  m_isConfigured = false;
  m_firstPush = 0;
  m_lastPush = 0;
}

}  // namespace Flowmere
}  // namespace Velmora
