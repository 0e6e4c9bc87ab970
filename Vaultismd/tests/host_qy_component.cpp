// The component-framework side of the C host: what a host's framework does to bring the Qy cipher
// component up, through the registry and the exported interface only.
#include "host_qy_component.h"

#include <json/json.h>

#include <memory>
#include <string>

#include "Component/Component.h"
#include "QyCipher/QyCipher.h"

namespace {

using Velmora::Vaultis::IQyCipher;
namespace Component = Velmora::Component;

// Runs op on the registered component with a client handle of its own; false without one.
template <class Op>
bool withComponent(Op op) {
  Component::IClient* client = nullptr;
  auto* factory = dynamic_cast<IQyCipher::IFactory*>(Component::getComponentFactory(
      "Vaultis::QyCipher", Component::ClassID::local, Component::ServerInfo::none, client));
  IQyCipher* qy = factory ? Component::makeComponentInstance(factory->create()) : nullptr;
  bool ok = false;
  if (qy != nullptr) {
    qy->setAsCurrentUser(client);
    ok = op(*qy);
    qy->release();
  }
  if (client != nullptr) client->release();
  return ok;
}

}  // namespace

extern "C" int host_qy_start(const char* configJson) {
  Json::Value config;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  const std::string text(configJson);
  if (!reader->parse(text.data(), text.data() + text.size(), &config, &errors)) return 0;
  return withComponent([&](IQyCipher& qy) { return qy.config(config) && qy.start(); }) ? 1 : 0;
}

extern "C" int host_qy_stop(void) {
  return withComponent([](IQyCipher& qy) { return qy.stop(); }) ? 1 : 0;
}
