/*
 * A double is printed with %g, so 2.0 becomes "2"; callText joins such texts with commas, and an
 * empty list still gives "Name()".
 */
#include "CallText.h"

#include <cstdio>

namespace Strevo {
namespace sim {

std::string arg(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string callText(const char* function, std::initializer_list<std::string> args) {
  std::string line = function;
  line += '(';
  bool first = true;
  for (const auto& a : args) {
    if (!first) line += ',';
    line += a;
    first = false;
  }
  line += ')';
  return line;
}

}  // namespace sim
}  // namespace Strevo
