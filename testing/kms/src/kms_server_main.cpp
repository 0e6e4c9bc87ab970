// nbtestkms-server: the key service and its sync server as a process of their own, for test hosts
// that cannot link the fixture (the C host of libVaultismd.so). It prints one line
//   kms <port> sync <port> pubkey <sync server public key, hex>
// and then answers each input line
//   seal <key version> <derivation id> <iv, hex> <plain, hex>
// with the SM4-OFB ciphertext in hex under the key the service hands out for that version and
// derivation id (the stream a key holder would send). It ends when its input closes.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "nbtestkms/KmsTestServers.h"

namespace {

bool fromHex(const std::string& hex, std::vector<unsigned char>& out) {
  if (hex.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned v = 0;
    if (sscanf(hex.c_str() + i, "%2x", &v) != 1) return false;
    out.push_back(static_cast<unsigned char>(v));
  }
  return true;
}

std::string toHex(const std::vector<unsigned char>& in) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : in) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace

int main() {
  nbtestkms::SyncTestServer sync;
  nbtestkms::KmsTestServer kms(&sync);
  if (!sync.start() || !kms.start()) {
    std::cerr << "nbtestkms-server: cannot listen on 127.0.0.1\n";
    return 1;
  }
  std::cout << "kms " << kms.port() << " sync " << sync.port() << " pubkey " << sync.publicKeyHex() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string verb, version, id, ivHex, plainHex;
    std::vector<unsigned char> iv, plain;
    if (!(in >> verb >> version >> id >> ivHex >> plainHex) || verb != "seal" || !fromHex(ivHex, iv) ||
        iv.size() != 16 || !fromHex(plainHex, plain)) {
      std::cout << "error" << std::endl;
      continue;
    }
    std::cout << toHex(kms.sealFor(version, id, iv, plain)) << std::endl;
  }
  return 0;
}
