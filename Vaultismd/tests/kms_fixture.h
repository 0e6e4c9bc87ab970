/*
 * Constructing KmsServers starts both servers and then copies their ports and key into the client
 * settings, so it has to exist before a test makes the client connect. TempDirs is independent of
 * it and ties a folder tree to the life of one object.
 */
#pragma once
// The key service and sync test servers on loopback, the client's settings pointed at them, and
// fresh configuration and log folders per test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "GMCrypto/gm_settings.h"
#include "nbtestkms/KmsTestServers.h"
#include "vlts_test_util.h"

struct KmsServers {
  // Must stay declared before kms, which receives its address: members are destroyed in reverse
  // order, so sync outlives kms.
  nbtestkms::SyncTestServer sync;
  nbtestkms::KmsTestServer kms{&sync};
  KmsServers() {
    EXPECT_TRUE(sync.start());
    EXPECT_TRUE(kms.start());
    gm_settings::setPorts(kms.port(), sync.port());
    gm_settings::setSyncServerPublicKey(sync.publicKeyHex());
    gm_settings::setDefaultKmsAddress("127.0.0.1");
    gm_settings::setClientName("nbclient");
    gm_settings::setOrganisation("nborg");
  }
};

struct TempDirs {
  std::string root, config, log;
  TempDirs() {
    // mkdtemp overwrites the X characters in place, so this must be a writable array.
    char tmpl[] = "/tmp/vlts_kms_XXXXXX";
    root = mkdtemp(tmpl);
    config = root + "/config";
    log = root + "/log";
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(log);
  }
  ~TempDirs() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  size_t files(const std::string& dir) const {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file();
    return n;
  }
  // Directory order is unspecified, so search the joined text rather than compare it whole.
  std::string readAll(const std::string& dir) const {
    std::string all;
    for (auto& e : std::filesystem::directory_iterator(dir)) {
      FILE* f = fopen(e.path().c_str(), "rb");
      if (!f) continue;
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
      fclose(f);
    }
    return all;
  }
};
