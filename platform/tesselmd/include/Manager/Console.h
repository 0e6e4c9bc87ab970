#pragma once
// The device's debug console, a component found by the name "Console": commands registered by
// name, each called with the words of its command line.
#include "Component/Component.h"
#include "Tessel/Function.h"

namespace Velmora {
namespace Manager {

class IConsole : public Component::IUnknown {
 public:
  struct IFactory : Component::IFactoryUnknown {
    virtual IConsole* create() = 0;
  };
  using Proc = Tessel::TFunction2<int, int, char**>;
  // False when the name is taken or the proc is empty.
  virtual bool registerCmd(const Proc& proc, const char* name, const char* help) = 0;
  virtual bool unregisterCmd(const char* name) = 0;
  // Splits the line at white space and runs its command; -1 when there is no such command.
  virtual int execute(const char* line) = 0;
};

// Registers the in-process console under "Console" (idempotent).
bool registerLocalConsole();
bool unregisterLocalConsole();

}  // namespace Manager
}  // namespace Velmora
