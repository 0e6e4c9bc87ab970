/*
 * Adapts the device's encoder, configuration and capability components to the small bit-rate and
 * frame-rate interface used by the adjuster. Objects are obtained by channel and stream, and one
 * is handed over only after all three components were found. Formats travel as JSON: a read keeps
 * the whole document, and a write sends it back with just the two numbers replaced, so a read
 * should come before a write. The range takes its upper end from the configured preset and its
 * lower bit rate from the capabilities. One mutex serialises the format calls.
 */
#include "encodeadjust/flmvideoencintra.h"

#include <json/writer.h>

#include "Tessel/SingletonFactory.h"
#include "log.h"

namespace Velmora {
namespace Flowmere {

#define VE_PREFIX "obj:%pUI[%d:%d]"
#define VE_ARGS (const void*)this, m_channel, m_stream

// ---- exported interface ----

IFLMVideoEnc::IFLMVideoEnc() : Component::IUnknown() {}
IFLMVideoEnc::IFLMVideoEnc(const IFLMVideoEnc& o) : Component::IUnknown(o) {}
IFLMVideoEnc& IFLMVideoEnc::operator=(const IFLMVideoEnc& o) {
  Component::IUnknown::operator=(o);
  return *this;
}
IFLMVideoEnc::~IFLMVideoEnc() {}
// The comma expression records the call as not implemented and then yields false, so an encoder
// that does not override a method reports plain failure to its caller. The next three defaults do
// the same.
bool IFLMVideoEnc::getTemporaryFormat(EncodeArgs&) { return setNotImplemented(), false; }
bool IFLMVideoEnc::setTemporaryFormat(EncodeArgs&) { return setNotImplemented(), false; }
bool IFLMVideoEnc::restorePresetFormat() { return setNotImplemented(), false; }
bool IFLMVideoEnc::getFormatRange(EncodeArgs&, EncodeArgs&) { return setNotImplemented(), false; }
FLM_REV16(IFLMVideoEnc)
FLM_REV(IFLMVideoEnc, 17) FLM_REV(IFLMVideoEnc, 18) FLM_REV(IFLMVideoEnc, 19) FLM_REV(IFLMVideoEnc, 20)
FLM_REV(IFLMVideoEnc, 21) FLM_REV(IFLMVideoEnc, 22) FLM_REV(IFLMVideoEnc, 23) FLM_REV(IFLMVideoEnc, 24)
FLM_REV(IFLMVideoEnc, 25) FLM_REV(IFLMVideoEnc, 26) FLM_REV(IFLMVideoEnc, 27) FLM_REV(IFLMVideoEnc, 28)

// ---- built-in implementation ----

namespace {
struct STag {};
using Table = Tessel::TSingletonFactory<STag, CFLMVideoEncIntra, CFLMVideoEncIntra::SKey>;

// The result is empty when no factory is filed, when it has another type or when creation fails.
// The extra arguments go to the factory's create unchanged.
template <class I, class... A>
Component::TComPtr<I> localInstance(const char* name, A... args) {
  Component::IClient* client = nullptr;
  auto* f = dynamic_cast<typename I::IFactory*>(
      Component::getComponentFactory(name, Component::ClassID::local, Component::ServerInfo::none, client));
  I* made = f ? Component::makeComponentInstance(f->create(args...)) : nullptr;
  // Must precede the release below, since dropping the creation's reference first could destroy
  // the object.
  Component::TComPtr<I> ptr(made);
  if (made) {
    made->setAsCurrentUser(client);
    made->release();  // the holder keeps the one reference
  }
  // The client reference is returned whether or not an instance was made.
  if (client) client->release();
  return ptr;
}

// A non-negative integer member as unsigned; false for any other type or range.
bool readUnsigned(const Json::Value& obj, const char* key, unsigned& out) {
  if (!obj.isObject() || !obj.isMember(key)) return false;
  const Json::Value& v = obj[key];
  // Text, fractions and negative numbers stop here, because asUInt may throw on a value it cannot
  // convert. So 25 passes, while -1 and 25.5 do not.
  if (!v.isIntegral() || !v.isUInt()) return false;
  out = v.asUInt();
  return true;
}
}  // namespace

Component::TComPtr<IFLMVideoEnc> CFLMVideoEncIntra::get(int channel, int stream) {
  // The callback gives the table either a fully initialised object or null, so a half-built one is
  // deleted and the caller receives an empty pointer.
  CFLMVideoEncIntra* obj = Table::instance(SKey(channel, stream), [&]() -> CFLMVideoEncIntra* {
    auto* made = new CFLMVideoEncIntra(channel, stream);
    if (made->init()) return made;
    delete made;
    return nullptr;
  });
  return Component::TComPtr<IFLMVideoEnc>(obj);
}

CFLMVideoEncIntra::CFLMVideoEncIntra(int channel, int stream)
    : m_channel(channel), m_stream(stream), m_key(channel, stream) {}

Tessel::CVersion CFLMVideoEncIntra::getVersion() { return Tessel::CVersion("Unknown", 4, 0, 0, "Unknown", __DATE__); }

// Stops at the first component that cannot be had. Holders filled before that point are let go
// when get deletes the object.
bool CFLMVideoEncIntra::init() {
  m_videoEnc = localInstance<Media::IDevVideoEnc>("DevVideoEnc", m_channel, 0, m_stream);
  if (!m_videoEnc) {
    FLM_LOG(2, VE_PREFIX "getComponentInstance<Media::IDevVideoEnc> failed.\n", VE_ARGS);
    return false;
  }
  m_configMgr = localInstance<Manager::IConfigManager>("ConfigManager");
  if (!m_configMgr) {
    FLM_LOG(2, VE_PREFIX "getComponentInstance<Manager::IConfigManager> failed.\n", VE_ARGS);
    return false;
  }
  m_encode = localInstance<Media::IEncode>("Encode");
  if (!m_encode) {
    FLM_LOG(2, VE_PREFIX "getComponentInstance<Media::IEncode> failed.\n", VE_ARGS);
    return false;
  }
  return true;
}

bool CFLMVideoEncIntra::videoFmtJsonToArgs(const Json::Value& json, EncodeArgs& args) const {
  unsigned bitRate = 0, fps = 0;
  // Both numbers are read into locals first, so args receives the pair or stays as it was.
  if (readUnsigned(json, "BitRate", bitRate) && readUnsigned(json, "FPS", fps)) {
    args.BitRate = bitRate;
    args.FPS = fps;
    return true;
  }
  FLM_LOG(2, VE_PREFIX "%s\n", VE_ARGS, json.toStyledString().c_str());
  return false;
}

bool CFLMVideoEncIntra::argsToVideoFmtJson(const EncodeArgs& args, Json::Value& json) {
  // A null value, as before the first successful read, has to become an object before members can
  // be set by name. An existing object keeps its other members.
  if (!json.isObject()) json = Json::Value(Json::objectValue);
  json["BitRate"] = Json::Value(args.BitRate);
  json["FPS"] = Json::Value(args.FPS);
  return true;
}

bool CFLMVideoEncIntra::getTemporaryFormat(EncodeArgs& args) {
  Tessel::CMutexGuard g(m_mutex);
  if (!m_videoEnc) {
    FLM_ASSERT_ERR("m_videoEnc != NULL");
    return false;
  }
  Json::Value fmt;
  if (!m_videoEnc->getTemporaryFormat(fmt)) {
    FLM_LOG(2, VE_PREFIX "getTemporaryFormat failed.\n", VE_ARGS);
    return false;
  }
  if (!videoFmtJsonToArgs(fmt, args)) return false;
  // Stored only after the two numbers were found, so a later write never builds on a document that
  // lacks them.
  m_lastTemporary = fmt;
  return true;
}

bool CFLMVideoEncIntra::setTemporaryFormat(EncodeArgs& args) {
  Tessel::CMutexGuard g(m_mutex);
  if (!m_videoEnc) {
    FLM_ASSERT_ERR("m_videoEnc != NULL");
    return false;
  }
  // Edits a copy: the stored document stays as last read, whether the encoder accepts the new one
  // or not.
  Json::Value fmt = m_lastTemporary;
  argsToVideoFmtJson(args, fmt);
  if (!m_videoEnc->setTemporaryFormat(fmt)) {
    FLM_LOG(2, VE_PREFIX "setTemporaryFormat failed.\n", VE_ARGS);
    return false;
  }
  return true;
}

bool CFLMVideoEncIntra::restorePresetFormat() {
  Tessel::CMutexGuard g(m_mutex);
  if (!m_videoEnc) {
    FLM_ASSERT_ERR("m_videoEnc != NULL");
    return false;
  }
  if (!m_videoEnc->restorePresetFormat()) {
    FLM_LOG(2, VE_PREFIX "restorePresetFormat failed.\n", VE_ARGS);
    return false;
  }
  return true;
}

// Writes min and max only on success. With a preset of 2048 at 25 frames and options of 256 and
// 4096, the result is 256 at 1 up to 2048 at 25.
bool CFLMVideoEncIntra::getFormatRange(EncodeArgs& min, EncodeArgs& max) {
  Tessel::CMutexGuard g(m_mutex);
  if (!m_configMgr || !m_encode) {
    FLM_ASSERT_ERR("m_configMgr != NULL && m_encode != NULL");
    return false;
  }
  Json::Value table;
  if (!m_configMgr->getConfig("Encode", table) || table.isNull()) {
    FLM_LOG(2, VE_PREFIX "getConfig failed.\n", VE_ARGS);
    return false;
  }
  const char* key;
  Json::ArrayIndex index;
  // Stream 0 is the first main format and streams 1 to 3 are the extra formats counted from 0, so
  // stream 2 reads "ExtraFormat" at index 1.
  if (m_stream == 0) {
    key = "MainFormat";
    index = 0;
  } else if (m_stream >= 1 && m_stream <= 3) {
    key = "ExtraFormat";
    index = static_cast<Json::ArrayIndex>(m_stream - 1);
  } else {
    FLM_LOG(2, VE_PREFIX "Unsupported stream:%d\n", VE_ARGS, m_stream);
    return false;
  }
  // Every shape is checked before it is read: a table of the wrong type is a bad table, never
  // an exception out of the library.
  auto video = [&](const Json::Value& element) -> const Json::Value* {
    if (!element.isObject() || !element.isMember(key)) return nullptr;
    const Json::Value& list = element[key];
    if (!list.isArray() || list.size() <= index) return nullptr;
    const Json::Value& fmt = list[index];
    if (!fmt.isObject() || !fmt.isMember("Video") || !fmt["Video"].isObject()) return nullptr;
    // Points into the document passed in, which must therefore stay alive and unchanged while the
    // result is used. The two documents searched below are locals of this method.
    return &fmt["Video"];
  };
  // The size is checked before indexing because operator[] on a non-const Json array adds null
  // entries for a missing index instead of failing.
  const bool channelOk =
      m_channel >= 0 && table.isArray() && table.size() > static_cast<Json::ArrayIndex>(m_channel);
  const Json::Value* preset = channelOk ? video(table[static_cast<Json::ArrayIndex>(m_channel)]) : nullptr;
  if (!preset) {
    FLM_LOG(2, VE_PREFIX "table error.\n", VE_ARGS);
    return false;
  }
  EncodeArgs hi = {};
  if (!videoFmtJsonToArgs(*preset, hi)) return false;
  Json::Value request(Json::arrayValue), caps;
  // The query carries only this channel's entry, at index 0, which is why the reply must be an
  // array of exactly one element.
  request.append(table[static_cast<Json::ArrayIndex>(m_channel)]);
  if (!m_encode->getConfigCaps(m_channel, m_stream, request, caps)) {
    FLM_LOG(2, VE_PREFIX "getConfigCaps failed.\n", VE_ARGS);
    return false;
  }
  const Json::Value* capVideo = caps.isArray() && caps.size() == 1 ? video(caps[0u]) : nullptr;
  const Json::Value* options = capVideo && capVideo->isMember("BitRateOptions") ? &(*capVideo)["BitRateOptions"] : nullptr;
  // Two entries are required but only the first is used, as the lowest bit rate; the upper end
  // remains the configured preset.
  if (!options || !options->isArray() || options->size() != 2 || !(*options)[0u].isIntegral() ||
      !(*options)[0u].isUInt()) {
    FLM_LOG(2, VE_PREFIX "table error.\n", VE_ARGS);
    return false;
  }
  EncodeArgs lo = {};
  lo.BitRate = (*options)[0u].asUInt();
  lo.FPS = 1;
  // Equal ends are accepted. Since the lower values must be above zero and no greater than the
  // upper ones, a range that passes has no zero in it; a preset of 0 frames fails because 1 is
  // greater.
  if (lo.BitRate > hi.BitRate || lo.FPS > hi.FPS || lo.BitRate == 0 || lo.FPS == 0) {
    FLM_LOG(2, VE_PREFIX "min(%u, %u),max(%u, %u).\n", VE_ARGS, lo.FPS, lo.BitRate, hi.FPS, hi.BitRate);
    return false;
  }
  min = lo;
  max = hi;
  return true;
}

}  // namespace Flowmere
}  // namespace Velmora
