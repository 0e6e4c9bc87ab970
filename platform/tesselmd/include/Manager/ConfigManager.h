#pragma once
// The device configuration manager, a component found by the name "ConfigManager": named JSON
// tables with registered defaults and check functions.
#include <json/value.h>

#include "Component/Component.h"
#include "Tessel/Function.h"

namespace Velmora {
namespace Manager {

class IConfigManager : public Component::IUnknown {
 public:
  struct IFactory : Component::IFactoryUnknown {
    virtual IConfigManager* create() = 0;
  };
  // A check function: sees a candidate table and sets bits in the result word to refuse it.
  using Verifier = Tessel::TFunction2<void, const Json::Value&, int&>;

  // Registers the default table of name (also the current one while none is set).
  virtual bool setDefault(const char* name, const Json::Value& table) = 0;
  virtual bool getDefault(const char* name, Json::Value& table) = 0;
  // The current table; false when the name is unknown.
  virtual bool getConfig(const char* name, Json::Value& table) = 0;
  // Runs the name's check functions on the table; stores it when none sets a bit in result.
  virtual bool setConfig(const char* name, const Json::Value& table, int& result, int option) = 0;
  virtual bool attachVerify(const char* name, const Verifier& verify) = 0;
};

// Registers the in-process configuration manager under "ConfigManager" (idempotent); hosts and
// tests call it before the library looks the component up.
bool registerLocalConfigManager();
bool unregisterLocalConfigManager();

}  // namespace Manager
}  // namespace Velmora
