// In-process configuration manager and console: one object each, handed out by their factories.
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Manager/ConfigManager.h"
#include "Manager/Console.h"

namespace Velmora {
namespace Manager {
namespace {

// A process-wide component: the framework's references never delete it.
template <class I>
class TProcessComponent : public I {
 public:
  void destroy() override {}
};

// Tables are created on first mention of a name, so an entry may hold check functions before it
// has any configuration. m_mutex guards the map and its entries; tables go in and out as copies.
class CLocalConfigManager final : public TProcessComponent<IConfigManager> {
 public:
  Tessel::CVersion getVersion() override { return {"ConfigManager", 1, 0, 0, "Local", __DATE__}; }

  bool setDefault(const char* name, const Json::Value& table) override {
    if (!name) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry& e = m_tables[name];
    e.def = table;
    // The first default also becomes the current table. Later defaults change only def, so a
    // configuration already in force is kept.
    if (!e.hasCurrent) {
      e.current = table;
      e.hasCurrent = true;
    }
    return true;
  }
  bool getDefault(const char* name, Json::Value& table) override {
    if (!name) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_tables.find(name);
    if (it == m_tables.end()) return false;
    table = it->second.def;
    return true;
  }
  bool getConfig(const char* name, Json::Value& table) override {
    if (!name) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_tables.find(name);
    // An entry made by attachVerify alone has no current table yet and is reported as missing.
    if (it == m_tables.end() || !it->second.hasCurrent) return false;
    table = it->second.current;
    return true;
  }
  // result is not reset here: it has to come in as 0, or the table is refused even when no check
  // objects. All attached checks run, each seeing what the earlier ones left in result.
  bool setConfig(const char* name, const Json::Value& table, int& result, int) override {
    if (!name) return false;
    std::vector<Verifier> checks;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      checks = m_tables[name].verifiers;
    }
    // Check functions run outside the lock: they may log or read other tables.
    for (auto& v : checks) v(table, result);
    if (result != 0) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The entry is looked up again because the lock was released while the checks ran.
    Entry& e = m_tables[name];
    e.current = table;
    e.hasCurrent = true;
    return true;
  }
  bool attachVerify(const char* name, const Verifier& verify) override {
    if (!name || verify.empty()) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tables[name].verifiers.push_back(verify);
    return true;
  }

 private:
  struct Entry {
    Json::Value def;
    Json::Value current;
    bool hasCurrent = false;
    std::vector<Verifier> verifiers;
  };
  std::mutex m_mutex;
  std::map<std::string, Entry> m_tables;
};

// m_runMutex serialises commands and m_mutex guards the command map. execute takes them in that
// order and drops m_mutex before the call, so a command may register or remove commands, but
// calling execute from within one would deadlock.
class CLocalConsole final : public TProcessComponent<IConsole> {
 public:
  Tessel::CVersion getVersion() override { return {"Console", 1, 0, 0, "Local", __DATE__}; }

  bool registerCmd(const Proc& proc, const char* name, const char* help) override {
    if (proc.empty() || !name || !*name) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A name already in use keeps its first command and the call gives false.
    return m_cmds.emplace(name, Cmd{proc, help ? help : ""}).second;
  }
  bool unregisterCmd(const char* name) override {
    if (!name) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cmds.erase(name) > 0;
  }
  int execute(const char* line) override {
    std::istringstream in(line ? line : "");
    std::vector<std::string> words;
    // Words are split at white space only; quotes have no meaning, so the line: say "a b" yields
    // three words.
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) return -1;
    // One command at a time, as on the device's console thread.
    std::lock_guard<std::mutex> run(m_runMutex);
    Proc proc;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      auto it = m_cmds.find(words[0]);
      if (it == m_cmds.end()) return -1;
      // The copy keeps the function usable even if the command is unregistered while it runs.
      proc = it->second.proc;
    }
    std::vector<char*> argv;
    // The pointers lead into words, which must not change until the command returns. For "set a 1"
    // the command gets a count of 3, and argv[3] is the null added below.
    for (auto& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    return proc(static_cast<int>(words.size()), argv.data());
  }

 private:
  struct Cmd {
    Proc proc;
    std::string help;
  };
  std::mutex m_mutex;
  std::mutex m_runMutex;
  std::map<std::string, Cmd> m_cmds;
};

// One factory type serves both components; each instantiation has its own static instance, made on
// the first create().
template <class I, class Impl>
struct TLocalFactory final : I::IFactory {
  const char* serverKind() override { return "Local"; }
  // Never destroyed: a holder among the process's statics may release it at exit, after ours.
  I* create() override {
    static Impl* instance = new Impl;
    return instance;
  }
};

// The factory must be one object with a fixed address, because registering again and unregistering
// both compare pointers.
TLocalFactory<IConfigManager, CLocalConfigManager>& configFactory() {
  static TLocalFactory<IConfigManager, CLocalConfigManager> f;
  return f;
}
TLocalFactory<IConsole, CLocalConsole>& consoleFactory() {
  static TLocalFactory<IConsole, CLocalConsole> f;
  return f;
}

}  // namespace

bool registerLocalConfigManager() { return Component::registerFactoryOnce("ConfigManager", &configFactory()); }
bool unregisterLocalConfigManager() { return Component::unregisterFactory("ConfigManager", &configFactory()); }
bool registerLocalConsole() { return Component::registerFactoryOnce("Console", &consoleFactory()); }
bool unregisterLocalConsole() { return Component::unregisterFactory("Console", &consoleFactory()); }

}  // namespace Manager
}  // namespace Velmora
