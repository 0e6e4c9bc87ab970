/*
 * Carries a stream's network verdicts to its encoder. notifyAdjust only passes the request to the
 * group manager; executeAdjust refreshes the range, asks the group whether this member may act,
 * lets the algorithm alter the encoder's present format and writes it back if it changed.
 * setPolicy has to succeed first, because it supplies the algorithm and the encoder the other
 * steps rely on. The object belongs to the group while it has an algorithm, and leaves before that
 * algorithm is deleted.
 */
#include "encodeadjust/encodeadjust.h"

#include "encodeadjust/bpsadjustalg.h"
#include "encodeadjust/fpsadjustalg.h"
#include "encodeadjust/flmvideoencintra.h"
#include "encodeadjust/groupmanager.h"
#include "log.h"

namespace Velmora {
namespace Flowmere {

#define EA_PREFIX "obj:%p" UI_FMT
#define EA_ARGS (const void*)this, UI_ARGS(userInfo())

CEncodeAdjust::CFactory::CFactory(const char* name) : m_name(name) {
  if (m_name) addFactory(m_name);
}
CEncodeAdjust::CFactory::~CFactory() {
  // The lookup makes sure that a different factory now filed under the same name is not removed.
  if (m_name && findFactory(m_name) == this) removeFactory(m_name);
}
CEncodeAdjust* CEncodeAdjust::CFactory::create(void* arg) {
  return new CEncodeAdjust(static_cast<const CSharedOptions*>(arg));
}

bool CEncodeAdjust::ensureFactory() { return ensureNamedFactory<CFactory>("CEncodeAdjust"); }

namespace {
// Gives userInfo a lasting zeroed record to refer to when there are no options.
const UserInfo& noUser() {
  static const UserInfo none = {};
  return none;
}
}  // namespace

CEncodeAdjust::CEncodeAdjust(const CSharedOptions* options) : m_options(options) {}

// Leaving comes first, while the algorithm and encoder still exist. It also reads the user through
// m_options, so the options must outlive this object.
CEncodeAdjust::~CEncodeAdjust() {
  if (m_adjustAlg) {
    CGroupManager::instance().leave(userInfo(), this);
    delete m_adjustAlg;
    m_adjustAlg = nullptr;
  }
  m_videoEnc.reset();
}

const UserInfo& CEncodeAdjust::userInfo() const { return m_options ? m_options->userInfo() : noUser(); }

bool CEncodeAdjust::setPolicy(int flags) {
  if (!(flags & (PolicyAdjustBitrate | PolicyAdjustFps))) {
    FLM_LOG(2, EA_PREFIX "policy:%#x\n", EA_ARGS, flags);
    return false;
  }
  const UserInfo& ui = userInfo();
  // Looked up before anything is replaced, so a failed search leaves the present algorithm,
  // encoder and membership as they were.
  Component::TComPtr<IFLMVideoEnc> enc = findEncoder();
  if (!enc) return false;
  // A new policy on a member: out of the groups first, so that neither the group thread nor
  // another member's increase test meets the algorithm and encoder while they are replaced.
  if (m_adjustAlg) CGroupManager::instance().leave(ui, this);
  m_videoEnc = enc;
  CAdjustAlg* bps = (flags & PolicyAdjustBitrate) ? new CBPSAdjustAlg(m_options) : nullptr;
  delete m_adjustAlg;
  // Flag 1 alone uses the bit-rate algorithm directly. With 9 the frame-rate algorithm is built
  // over it, and with 8 alone it receives a null bit-rate part.
  m_adjustAlg = (flags & PolicyAdjustFps) ? new CFPSAdjustAlg(m_options, bps) : bps;
  CGroupManager::instance().join(ui, this);
  return init();
}

Component::TComPtr<IFLMVideoEnc> CEncodeAdjust::findEncoder() {
  const UserInfo& ui = userInfo();
  Component::TComPtr<IFLMVideoEnc> enc;
  Component::IClient* client = nullptr;
  auto* f = dynamic_cast<IFLMVideoEnc::IFactory*>(Component::getComponentFactory(
      "Flowmere::FLMVideoEnc", Component::ClassID::local, Component::ServerInfo::none, client));
  IFLMVideoEnc* dev = f ? Component::makeComponentInstance(f->create(ui.channel, ui.stream)) : nullptr;
  if (dev) {
    dev->setAsCurrentUser(client);
    // The holder takes the object before the creation's reference is released; the other order
    // could destroy it in between.
    enc.reset(dev);
    dev->release();
  }
  if (client) client->release();
  if (enc) return enc;
  FLM_LOG(6, EA_PREFIX "Get Local IFLMVideoEnc failed\n", EA_ARGS);
  enc = CFLMVideoEncIntra::get(ui.channel, ui.stream);
  if (!enc) FLM_LOG(2, EA_PREFIX "Get IFLMVideoEnc failed.\n", EA_ARGS);
  return enc;
}

bool CEncodeAdjust::readRange(EncodeArgs& min, EncodeArgs& max) {
  if (!m_adjustAlg || !m_videoEnc) {
    FLM_ASSERT_ERR("m_adjustAlg != NULL && m_videoEnc != NULL");
    return false;
  }
  min = EncodeArgs{};
  max = EncodeArgs{};
  if (!m_videoEnc->getFormatRange(min, max)) return false;
  if (m_options && m_options->test(ALG_MIN_BITRATE_RATIO)) {
    // The ratio is a percentage of the ceiling and can only raise the floor. With 20 and a ceiling
    // of 2000 the result is 400: a floor of 256 goes up to 400, while 500 stays.
    const unsigned floor = static_cast<unsigned>(uint64_t(m_options->minBitrateRatio()) * max.BitRate / 100);
    if (floor > min.BitRate) min.BitRate = floor;
  }
  return true;
}

// The range is read first, and its failure also covers a null algorithm, so the second call is
// reached only with one present. update below relies on the same order.
bool CEncodeAdjust::init() {
  EncodeArgs min, max;
  return readRange(min, max) && m_adjustAlg->init(min, max);
}

bool CEncodeAdjust::update() {
  EncodeArgs min, max;
  return readRange(min, max) && m_adjustAlg->update(min, max);
}

bool CEncodeAdjust::notifyAdjust(NetInfo& info) {
  if (!m_adjustAlg) {
    FLM_ASSERT_ERR("m_adjustAlg != NULL");
    return false;
  }
  return CGroupManager::instance().notify(userInfo(), this, info);
}

// True means the request was dealt with, even if the encoder was left alone. False means a missing
// part, an unreadable range, a refusal by the group or an encoder failure.
bool CEncodeAdjust::executeAdjust(NetInfo* info) {
  if (!m_adjustAlg || !m_videoEnc) {
    FLM_ASSERT_ERR("m_adjustAlg != NULL && m_videoEnc != NULL");
    return false;
  }
  if (!info || !update()) return false;
  if (!CGroupManager::instance().testAdjust(userInfo(), this, *info)) return false;
  EncodeArgs args = {};
  // Steps start from what the encoder reports now, not from the algorithm's own record, and a
  // field the algorithm leaves alone keeps its present value.
  if (!m_videoEnc->getTemporaryFormat(args)) {
    FLM_LOG(2, EA_PREFIX "getTmpFormat failed.\n", EA_ARGS);
    return false;
  }
  int r;
  switch (info->method) {
    case NetMethodDecrease: r = m_adjustAlg->decrease(info->bandwidth, args); break;
    case NetMethodIncrease: r = m_adjustAlg->increase(info->bandwidth, args); break;
    case NetMethodRestore: r = m_adjustAlg->restore(args); break;
    // Returning here also keeps r from being read without a value.
    default: return true;
  }
  if (r != AdjustChanged) return true;
  FLM_TRACE(TraceAdjust, EA_PREFIX "setTmpFormat,Method:%d, BPS:%u, FPS:%u\n", EA_ARGS, info->method, args.BitRate,
            args.FPS);
  return m_videoEnc->setTemporaryFormat(args);
}

bool CEncodeAdjust::restore() {
  if (!m_videoEnc) {
    FLM_ASSERT_ERR("m_videoEnc != NULL");
    return false;
  }
  CGroupManager::instance().cancel(userInfo(), this);
  NetInfo req = {};
  req.method = NetMethodRestore;
  if (!CGroupManager::instance().testAdjust(userInfo(), this, req)) return true;  // not alone on the stream
  if (!m_adjustAlg) {
    FLM_ASSERT_ERR("m_adjustAlg != NULL");
    return false;
  }
  if (!update()) return false;
  EncodeArgs args = {};
  if (!m_videoEnc->getTemporaryFormat(args)) {
    FLM_LOG(2, EA_PREFIX "getTmpFormat failed.\n", EA_ARGS);
    return false;
  }
  // The altered args only tell whether the encoder is away from the top; the format itself comes
  // back through the encoder's preset, not from args.
  if (m_adjustAlg->restore(args) != AdjustChanged) return true;
  FLM_TRACE(TraceAdjust, EA_PREFIX "restoreFormat.\n", EA_ARGS);
  return m_videoEnc->restorePresetFormat();
}

int CEncodeAdjust::fidelity() {
  if (!m_adjustAlg) {
    FLM_ASSERT_ERR("m_adjustAlg != NULL");
    // Without an algorithm the answer is the top of the scale, as for an encoder running at its
    // ceiling.
    return 100;
  }
  return m_adjustAlg->fidelity();
}

bool CEncodeAdjust::testForceSync() {
  if (!m_adjustAlg) {
    FLM_ASSERT_ERR("m_adjustAlg != NULL");
    return false;
  }
  // The option counts only once a policy is set; before that the answer is false whatever the
  // options say.
  return m_options && m_options->test(ALG_FORCE_SYNC);
}

int CEncodeAdjust::dump() {
  FLM_LOG(4, "obj:%p     |- flmstat  EncodeAdjust info   \n", (void*)this);
  FLM_LOG(4, EA_PREFIX "          |- Fidelity:% d\n", EA_ARGS, fidelity());
  return 0;
}

}  // namespace Flowmere
}  // namespace Velmora
