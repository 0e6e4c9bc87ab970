/*
 * Keeps the deployment settings in one function-local static whose constructor reads the
 * environment on first use, so later changes to the environment are not seen. Text values pass
 * through one getter and one setter that take a member pointer, ports through their own functions,
 * and each access locks the same mutex. Getters return copies, so callers never hold a reference
 * into the guarded state.
 */
#include "GMCrypto/gm_settings.h"

#include <cstdlib>
#include <mutex>

namespace gm_settings {
namespace {
struct Settings {
  std::mutex mutex;
  std::string pub, addr, client, org;
  int kmsPort = 8080, syncPort = 8089;
  Settings() {
    auto env = [](const char* n) {
      const char* v = getenv(n);
      return std::string(v ? v : "");
    };
    pub = env("VAULTISMD_SYNC_PUBKEY");
    addr = env("VAULTISMD_KMS_ADDR");
    client = env("VAULTISMD_KMS_CLIENT");
    org = env("VAULTISMD_KMS_ORG");
    auto port = [&](const char* n, int def) {
      // atoi gives 0 for unset or non-numeric text, so that falls back to the default, as 70000
      // does.
      const int v = atoi(env(n).c_str());
      return v > 0 && v < 65536 ? v : def;
    };
    kmsPort = port("VAULTISMD_KMS_PORT", 8080);
    syncPort = port("VAULTISMD_SYNC_PORT", 8089);
  }
};
Settings& s() {
  static Settings v;
  return v;
}
std::string get(std::string Settings::*f) {
  std::lock_guard<std::mutex> l(s().mutex);
  return s().*f;
}
void put(std::string Settings::*f, const std::string& v) {
  std::lock_guard<std::mutex> l(s().mutex);
  s().*f = v;
}
}  // namespace

std::string syncServerPublicKey() { return get(&Settings::pub); }
std::string defaultKmsAddress() {
  const std::string a = get(&Settings::addr);
  return a.empty() ? "127.0.0.1" : a;
}
std::string clientName() { return get(&Settings::client); }
std::string organisation() { return get(&Settings::org); }
int kmsPort() {
  std::lock_guard<std::mutex> l(s().mutex);
  return s().kmsPort;
}
int syncPort() {
  std::lock_guard<std::mutex> l(s().mutex);
  return s().syncPort;
}
void setPorts(int kms, int sync) {
  std::lock_guard<std::mutex> l(s().mutex);
  // Each port is judged alone: setPorts(0, 9000) keeps the key service port and changes only the
  // sync port.
  if (kms > 0 && kms < 65536) s().kmsPort = kms;
  if (sync > 0 && sync < 65536) s().syncPort = sync;
}
void setSyncServerPublicKey(const std::string& hex) { put(&Settings::pub, hex); }
void setDefaultKmsAddress(const std::string& addr) { put(&Settings::addr, addr); }
void setClientName(const std::string& name) { put(&Settings::client, name); }
void setOrganisation(const std::string& org) { put(&Settings::org, org); }
}  // namespace gm_settings
