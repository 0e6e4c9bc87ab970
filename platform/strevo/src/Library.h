#pragma once
// What the library's objects ask of the library itself.
namespace Strevo {
namespace sim {

// InitApi has opened the library and UnitApi has not closed it since.
bool apiOpen();

}  // namespace sim
}  // namespace Strevo
