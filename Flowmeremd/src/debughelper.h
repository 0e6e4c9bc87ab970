#pragma once
// The debug console command "flmstat": registered with the device's console component.
#include <map>
#include <sstream>
#include <string>

namespace Velmora {
namespace Flowmere {

class CParamParser {
 public:
  void reset();
  // Files the options of argv with their values; true when at least one option was found.
  bool parse(int argc, char** argv);
  // Takes the first option (byte order) out of the map; false when none is left.
  bool next(std::string& option, std::string& value);
  // Splits "a:b:c" into at most count numbers; count becomes the number found.
  bool getMultiParam(const std::string& text, int* values, unsigned& count);

 private:
  std::string m_current;
  std::map<std::string, std::string> m_options;
  std::stringstream m_stream;
};

class CConsoEmployer {
 public:
  static CConsoEmployer& instance();
  virtual bool registerCmd();
  virtual bool unregisterCmd();
  virtual ~CConsoEmployer() {}
  // The command's handler, called by the console with the command line's words.
  int handle(int argc, char** argv);

 private:
  CConsoEmployer() = default;
  void runOption(const std::string& option, const std::string& value);
  static void usage();

  const std::string m_name = "flmstat";
  const std::string m_help = "flmstat -h";
  CParamParser m_parser;
};

}  // namespace Flowmere
}  // namespace Velmora
