// Simulated device encoders: one per (channel, stream), keeping its format as JSON.
#include <map>
#include <mutex>
#include <utility>

#include "Media/Testing.h"
#include "Media/VideoEncoder.h"

namespace Velmora {
namespace Media {
namespace {
// preset is what a restore returns to, and temporary is the format in force. refusals is a set of
// bits naming the operations that must fail; sets and restores count successful calls only.
struct SimState {
  Json::Value preset;
  Json::Value temporary;
  int refusals = 0;
  int sets = 0;
  int restores = 0;
};
// One mutex covers all encoders and the capabilities, which are shared by every channel and
// stream.
struct Sim {
  std::mutex mutex;
  std::map<std::pair<int, int>, SimState> encoders;
  Json::Value caps;
};
// Never destroyed: encoders held by other statics are released after this file's statics are gone.
Sim& sim() {
  static Sim* s = new Sim;
  return *s;
}
// Under sim().mutex.
SimState& state(int channel, int stream) {
  // The first mention of a pair creates its state with a bit rate of 4096 and 25 frames per
  // second, both as preset and as temporary format. The reference holds until the map is cleared,
  // so callers use it only while they hold the lock.
  auto it = sim().encoders.find({channel, stream});
  if (it != sim().encoders.end()) return it->second;
  SimState& s = sim().encoders[{channel, stream}];
  s.preset["BitRate"] = 4096u;
  s.preset["FPS"] = 25u;
  s.temporary = s.preset;
  return s;
}

// The object holds just its channel and stream; the format lives in sim(). Several objects for the
// same pair therefore see each other's changes, and the format outlasts them.
class CSimVideoEnc final : public IDevVideoEnc {
 public:
  CSimVideoEnc(int channel, int stream) : m_channel(channel), m_stream(stream) {}
  // Each create() call allocates a new encoder, so the last release has to delete it. The single
  // CSimEncode is shared and ignores destroy().
  void destroy() override { delete this; }
  Tessel::CVersion getVersion() override { return {"DevVideoEnc", 1, 0, 0, "Simulated", __DATE__}; }
  bool getTemporaryFormat(Json::Value& format) override {
    std::lock_guard<std::mutex> lock(sim().mutex);
    SimState& s = state(m_channel, m_stream);
    // A refused read leaves the caller's format untouched.
    if (s.refusals & Testing::RefuseGet) return false;
    format = s.temporary;
    return true;
  }
  bool setTemporaryFormat(const Json::Value& format) override {
    std::lock_guard<std::mutex> lock(sim().mutex);
    SimState& s = state(m_channel, m_stream);
    // The test comes before the change, so a refused set alters neither the format nor the count.
    if (s.refusals & Testing::RefuseSet) return false;
    s.temporary = format;
    ++s.sets;
    return true;
  }
  bool restorePresetFormat() override {
    std::lock_guard<std::mutex> lock(sim().mutex);
    SimState& s = state(m_channel, m_stream);
    if (s.refusals & Testing::RefuseRestore) return false;
    s.temporary = s.preset;
    ++s.restores;
    return true;
  }

 private:
  int m_channel, m_stream;
};

class CSimEncode final : public IEncode {
 public:
  void destroy() override {}
  Tessel::CVersion getVersion() override { return {"Encode", 1, 0, 0, "Simulated", __DATE__}; }
  bool getConfigCaps(int channel, int stream, const Json::Value&, Json::Value& caps) override {
    std::lock_guard<std::mutex> lock(sim().mutex);
    // The pair only decides whether the call is refused; the answer does not depend on the passed
    // configuration.
    if (state(channel, stream).refusals & Testing::RefuseCaps) return false;
    caps = sim().caps;
    return true;
  }
};

struct VideoEncFactory final : IDevVideoEnc::IFactory {
  const char* serverKind() override { return "Local"; }
  IDevVideoEnc* create(int channel, int, int stream) override { return new CSimVideoEnc(channel, stream); }
};
struct EncodeFactory final : IEncode::IFactory {
  const char* serverKind() override { return "Local"; }
  IEncode* create() override {
    static CSimEncode* e = new CSimEncode;  // never destroyed, as sim()
    return e;
  }
};
VideoEncFactory& videoEncFactory() {
  static VideoEncFactory f;
  return f;
}
EncodeFactory& encodeFactory() {
  static EncodeFactory f;
  return f;
}
}  // namespace

bool registerSimulatedEncoders() {
  // The second registration is tried only if the first succeeds. If the second then fails, the
  // first stays in place.
  return Component::registerFactoryOnce("DevVideoEnc", &videoEncFactory()) &&
         Component::registerFactoryOnce("Encode", &encodeFactory());
}
bool unregisterSimulatedEncoders() {
  // Both results are taken before they are combined, so the second factory is removed even when
  // removing the first fails.
  const bool a = Component::unregisterFactory("DevVideoEnc", &videoEncFactory());
  const bool b = Component::unregisterFactory("Encode", &encodeFactory());
  return a && b;
}

namespace Testing {
void setPresetFormat(int channel, int stream, const Json::Value& format) {
  std::lock_guard<std::mutex> lock(sim().mutex);
  SimState& s = state(channel, stream);
  s.preset = format;
  // The format in force follows the new preset at once, dropping any temporary one; the counters
  // stay as they are.
  s.temporary = format;
}
Json::Value temporaryFormat(int channel, int stream) {
  std::lock_guard<std::mutex> lock(sim().mutex);
  // Reads the state directly, so it works even while RefuseGet is set.
  return state(channel, stream).temporary;
}
void setRefusals(int channel, int stream, int refusals) {
  std::lock_guard<std::mutex> lock(sim().mutex);
  // Replaces the whole set of bits: RefuseGet | RefuseSet makes both fail, and 0 lets everything
  // through again.
  state(channel, stream).refusals = refusals;
}
int setCount(int channel, int stream) {
  std::lock_guard<std::mutex> lock(sim().mutex);
  return state(channel, stream).sets;
}
int restoreCount(int channel, int stream) {
  std::lock_guard<std::mutex> lock(sim().mutex);
  return state(channel, stream).restores;
}
void setCaps(const Json::Value& caps) {
  std::lock_guard<std::mutex> lock(sim().mutex);
  sim().caps = caps;
}
void resetEncoders() {
  std::lock_guard<std::mutex> lock(sim().mutex);
  // Encoder objects that still exist stay usable: their next call finds no state and starts again
  // from the defaults, with counters and refusals at 0.
  sim().encoders.clear();
  sim().caps = Json::Value();
}
}  // namespace Testing

}  // namespace Media
}  // namespace Velmora
