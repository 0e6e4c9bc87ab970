#pragma once
// Certificate authorities of a deployment with a private CA, added to the ones the system
// trusts: the PEM file "Network/caFile" of "./Localcfg.ini" (as Update reads it) and the file
// named by SSL_CERT_FILE (the OpenSSL convention, which Qt 5 does not read itself). Verification
// stays on: this only widens whom the operator trusts.
namespace Common {

// Once per process; later calls do nothing. Returns the number of certificates added.
int loadTrustStoreFromEnvironment();

}  // namespace Common
