#pragma once
// Test controls of the media-library stand-in; product code never includes this header.
#include <string>

namespace Strevo {
namespace Testing {

struct ApiState {
  bool initialised = false;
  std::string host;
  int port = 0;
  bool secure = false;
  int initCalls = 0;
  int unitCalls = 0;
};
ApiState apiState();
void reset();

}  // namespace Testing
}  // namespace Strevo
