#pragma once
// Socket start-up and the numeric address check of the Qy cipher component.
namespace Velmora {
namespace Vaultis {
void initNetSocket();
// True for a numeric IPv4 or IPv6 address text.
bool checkIPValid(const char* ip);
}  // namespace Vaultis
}  // namespace Velmora
