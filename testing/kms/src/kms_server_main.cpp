// nbtestkms-server: the key service and its sync server as a process of their own, for test hosts
// that cannot link the fixture (the C host of libVaultismd.so). It prints one line
//   kms <port> sync <port> pubkey <sync server public key, hex>
// and then answers each input line
//   seal <key version> <derivation id> <iv, hex> <plain, hex>
// with the SM4-OFB ciphertext in hex under the key the service hands out for that version and
// derivation id (the stream a key holder would send). It ends when its input closes.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "nbtestkms/KmsTestServers.h"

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
    if (!(in >> verb >> version >> id >> ivHex >> plainHex) || verb != "seal" || !nbtestkms::unhex(ivHex, iv) ||
        iv.size() != 16 || !nbtestkms::unhex(plainHex, plain)) {
      std::cout << "error" << std::endl;
      continue;
    }
    std::cout << nbtestkms::hex(kms.sealFor(version, id, iv, plain)) << std::endl;
  }
  return 0;
}
