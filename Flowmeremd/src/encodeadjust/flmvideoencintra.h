#pragma once
// The built-in encoder access of one (channel, stream) over the device's "DevVideoEnc",
// "ConfigManager" and "Encode" components.
#include <json/value.h>

#include <utility>

#include "Component/Component.h"
#include "Flowmere/FLMVideoEnc.h"
#include "Manager/ConfigManager.h"
#include "Media/VideoEncoder.h"
#include "Tessel/Mutex.h"

namespace Velmora {
namespace Flowmere {

class CFLMVideoEncIntra : public IFLMVideoEnc {
 public:
  using SKey = std::pair<int, int>;
  // The shared object of (channel, stream), made on first need; empty when the device lacks a
  // component (the next request tries again).
  static Component::TComPtr<IFLMVideoEnc> get(int channel, int stream);

  CFLMVideoEncIntra(int channel, int stream);
  ~CFLMVideoEncIntra() override {}

  void destroy() override {}  // the table of live objects owns it
  Tessel::CVersion getVersion() override;
  bool getTemporaryFormat(EncodeArgs&) override;
  bool setTemporaryFormat(EncodeArgs&) override;
  bool restorePresetFormat() override;
  bool getFormatRange(EncodeArgs& min, EncodeArgs& max) override;

  // JSON <-> arguments; false (and a log line) for a format without numeric "BitRate" and "FPS".
  bool videoFmtJsonToArgs(const Json::Value& json, EncodeArgs& args) const;
  static bool argsToVideoFmtJson(const EncodeArgs& args, Json::Value& json);

 private:
  bool init();

  Component::TComPtr<Media::IDevVideoEnc> m_videoEnc;
  Component::TComPtr<Manager::IConfigManager> m_configMgr;
  Component::TComPtr<Media::IEncode> m_encode;
  Json::Value m_lastTemporary;
  // Adjusters of several receivers share the object: the group thread and a restoring caller.
  Tessel::CMutex m_mutex;
  int m_channel;
  int m_stream;
  SKey m_key;
};

}  // namespace Flowmere
}  // namespace Velmora
