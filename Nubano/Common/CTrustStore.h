#pragma once
// Certificate authorities named by the environment's SSL_CERT_FILE (the OpenSSL convention, which
// Qt 5 does not read itself) are added to the trusted ones. Verification stays on: this only
// widens whom the operator trusts.
namespace Common {

// Once per process; later calls do nothing. Returns the number of certificates added.
int loadTrustStoreFromEnvironment();

}  // namespace Common
