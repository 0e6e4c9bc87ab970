/*
 * Turns the words of a console command line into calls on the stream manager and the pool. The
 * handler first gathers the options into a sorted map, then takes them out and runs them, so they
 * run in byte order of their names and not in the order typed. Registration and removal each
 * obtain the console component for a single call and give it back. The parser's state lives in the
 * singleton and is emptied at the start of each command.
 */
#include "debughelper.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Component/Component.h"
#include "Manager/Console.h"
#include "flmmanagerimp.h"
#include "log.h"
#include "poolconsole.h"

namespace Velmora {
namespace Flowmere {

void CParamParser::reset() {
  m_current.clear();
  m_options.clear();
  // Replacing the text does not reset the stream's state, so the end-of-file flag from an earlier
  // extraction needs the separate clear below.
  m_stream.str("");
  m_stream.clear();
}

// An option stays open until one plain word follows it: "-dump 0:1 -v" files "-dump" with "0:1"
// and "-v" with an empty value. Plain words with no open option, such as a leading command name,
// are skipped.
bool CParamParser::parse(int argc, char** argv) {
  for (int i = 0; i < argc && argv[i]; ++i) {
    const char* w = argv[i];
    if (strcmp(w, "-") == 0) continue;
    // The digit test lets "-1" through as a value instead of opening an option. The cast matters
    // because isdigit is undefined for negative char values.
    if (w[0] == '-' && !isdigit(static_cast<unsigned char>(w[1]))) {
      m_current = w;
      // A repeated option loses its earlier value here, so "-log 3 -log" ends with an empty one.
      m_options[m_current].clear();
    } else if (!m_current.empty()) {
      m_options[m_current] = w;
      m_current.clear();
    }
  }
  return !m_options.empty();
}

bool CParamParser::next(std::string& option, std::string& value) {
  if (m_options.empty()) return false;
  auto it = m_options.begin();
  // Both strings are copied before the erase, which invalidates the iterator.
  option = it->first;
  value = it->second;
  m_options.erase(it);
  return true;
}

// On entry count is the capacity of values. Empty text succeeds with a count of 0, so callers must
// test the count as well as the result. A run of colons acts as one separator, and a word that is
// not a number becomes 0.
bool CParamParser::getMultiParam(const std::string& text, int* values, unsigned& count) {
  std::string t = text;
  for (char& c : t)
    if (c == ':') c = ' ';
  m_stream.str(t);
  m_stream.clear();
  std::vector<std::string> words;
  for (std::string w; m_stream >> w;) words.push_back(w);
  // Tested before anything is stored: too many words leave both values and count untouched.
  if (words.size() > count) {
    FLM_LOG(2, "obj:%pparam str:%s, count:%u\n", (void*)this, text.c_str(), count);
    return false;
  }
  count = static_cast<unsigned>(words.size());
  for (unsigned i = 0; i < count; ++i) values[i] = static_cast<int>(strtol(words[i].c_str(), nullptr, 10));
  return true;
}

CConsoEmployer& CConsoEmployer::instance() {
  static CConsoEmployer employer;
  return employer;
}

namespace {
// On success the caller owns both the console and the client and returns them through
// releaseConsole. On failure the client is already released and set to null.
Manager::IConsole* getConsole(const void* self, Component::IClient*& client) {
  auto* f = dynamic_cast<Manager::IConsole::IFactory*>(
      Component::getComponentFactory("Console", Component::ClassID::local, Component::ServerInfo::none, client));
  Manager::IConsole* console = f ? Component::makeComponentInstance(f->create()) : nullptr;
  if (!console) {
    if (client) client->release();
    client = nullptr;
    FLM_LOG(2, "obj:%pgetComponentInstance<Manager::IConsole> failed.\n", self);
    return nullptr;
  }
  console->setAsCurrentUser(client);
  return console;
}
void releaseConsole(Manager::IConsole* console, Component::IClient* client) {
  console->release();
  if (client) client->release();
}
}  // namespace

bool CConsoEmployer::registerCmd() {
  Component::IClient* client = nullptr;
  Manager::IConsole* console = getConsole(this, client);
  if (!console) return false;
  // The handler is bound to this object, which is a function-local static and so stays alive until
  // the program exits.
  const bool ok = console->registerCmd(Manager::IConsole::Proc(&CConsoEmployer::handle, this), m_name.c_str(),
                                       m_help.c_str());
  releaseConsole(console, client);
  return ok;
}

bool CConsoEmployer::unregisterCmd() {
  Component::IClient* client = nullptr;
  Manager::IConsole* console = getConsole(this, client);
  if (!console) return false;
  const bool ok = console->unregisterCmd(m_name.c_str());
  releaseConsole(console, client);
  return ok;
}

// Only a line without a single option gives -1; an unknown option or a malformed value still ends
// in 0.
int CConsoEmployer::handle(int argc, char** argv) {
  m_parser.reset();
  if (!m_parser.parse(argc, argv)) {
    usage();
    return -1;
  }
  std::string option, value;
  while (m_parser.next(option, value)) runOption(option, value);
  return 0;
}

// Each branch sets n to at most 8, the size of v, before parsing, which bounds what getMultiParam
// may write.
void CConsoEmployer::runOption(const std::string& option, const std::string& value) {
  CFLMManagerImp& mgr = CFLMManagerImp::instance();
  int v[8];
  unsigned n;
  if (option == "-getConf" || option == "-gc") {
    mgr.dumpGlobalConfig();
    poolDumpConfig();
  } else if (option == "-dump" || option == "-d") {
    n = 2;
    if (m_parser.getMultiParam(value, v, n) && n == 2) {
      poolDump(v[0], v[1]);
    } else {
      // A missing or malformed pair falls back to -1 for both numbers.
      poolDump(-1, -1);
    }
  } else if (option == "-log" || option == "-l") {
    if (value.empty()) return;
    mgr.setLogLevel(static_cast<unsigned>(strtoul(value.c_str(), nullptr, 10)));
  } else if (option == "-setAlg" || option == "-sa") {
    // The fifth number is optional: "0:1:5:1" passes 0 as the parameter, "0:1:5:1:3" passes 3.
    n = 5;
    if (value.empty() || !m_parser.getMultiParam(value, v, n) || n < 4) return;
    mgr.setStreamAlgorithm(v[0], v[1], v[2], v[3], n == 5 ? static_cast<unsigned>(v[4]) : 0u);
  } else if (option == "-setConf" || option == "-sc") {
    n = 8;
    if (value.empty() || !m_parser.getMultiParam(value, v, n) || n != 8) return;
    // Zeroed first because the command supplies only six fields; adjustMethod and the reserved
    // words stay 0.
    FLMConfig cfg = {};
    cfg.policy = static_cast<uint32_t>(v[2]);
    cfg.maxDelay = v[3];
    cfg.maxDataLength = v[4];
    cfg.threshold = v[5];
    cfg.statSlot = v[6];
    cfg.resumeSlot = v[7];
    mgr.setStreamConfig(v[0], v[1], cfg);
  } else if (option == "-setBuf" || option == "-sb") {
    n = 3;
    if (value.empty() || !m_parser.getMultiParam(value, v, n) || n != 3) return;
    mgr.setStreamBufferStrategy(v[0], v[1], v[2]);
  } else if (option == "-version" || option == "-v") {
    FLM_LOG(4, "Version:%s, Date:%s\n", "Unknown", __DATE__);
  } else {
    usage();
  }
}

void CConsoEmployer::usage() {
  static const char* const kLines[] = {
      "+++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++\n",
      "+  usage: flmstat OPTION1 [ARG1] [OPTION2] [ARG2]                                     +\n",
      "+ -setBuf n:n:n        # set buffer strategy to server                                +\n",
      "+                      # n:n:n params for channel:stream:bufferStrategy               +\n",
      "+                      # bufferStrategy 0-default 1-fluency 2-realtime                +\n",
      "+ -setAlg n:n:n:n[:n]  # set algorithm to channel:stream                              +\n",
      "+                      # n:n:n:n:n params for channel:stream:alg:enable:param         +\n",
      "+ -setConf n:n:n:n:n:n:n:n  # set config to channel:stream                            +\n",
      "+                      # n:n:n:n:n:n:n:n stand for channel:stream:$FLMConfig$         +\n",
      "+ -dump n:n            # print FLMPolicy details of channel:stream                    +\n",
      "+ -getConf             # print user config details                                    +\n",
      "+ -log n               # set log level, see @Flowmere::LogLevel                 +\n",
      "+ -v                   # print svn version and compiling time                         +\n",
      "+ -h                   # print a help synopsis                                        +\n",
      "+++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++\n",
  };
  // Written straight to stdout, so the log level does not affect the help text.
  for (const char* line : kLines) fputs(line, stdout);
  fflush(stdout);
}

}  // namespace Flowmere
}  // namespace Velmora
