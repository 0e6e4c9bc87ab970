#pragma once
// Builds the call log's lines: "Name(arg,arg,...)", secrets shown as "***".
#include <initializer_list>
#include <string>

namespace Strevo {
namespace sim {

// How a token or password appears in the call log.
constexpr const char* kMasked = "***";

inline std::string arg(const char* text) { return text ? std::string(text) : std::string("(null)"); }
inline std::string arg(const std::string& text) { return text; }
inline std::string arg(int value) { return std::to_string(value); }
inline std::string arg(unsigned value) { return std::to_string(value); }
inline std::string arg(long long value) { return std::to_string(value); }
inline std::string arg(bool value) { return value ? "1" : "0"; }
std::string arg(double value);

std::string callText(const char* function, std::initializer_list<std::string> args);

}  // namespace sim
}  // namespace Strevo
