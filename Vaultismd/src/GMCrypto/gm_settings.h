#pragma once
// Deployment settings of the key-management client, which have no built-in value: the sync
// server's public key (256 hex characters), the key service's default address, and the client
// name and organisation sent with key queries. Each starts from the environment
// (VAULTISMD_SYNC_PUBKEY, VAULTISMD_KMS_ADDR, VAULTISMD_KMS_CLIENT, VAULTISMD_KMS_ORG) and may be
// set by the host through the Qy cipher component's configuration.
#include <string>

namespace gm_settings {
std::string syncServerPublicKey();
std::string defaultKmsAddress();
std::string clientName();
std::string organisation();
// Ports of the key service (HTTP, default 8080) and its sync server (default 8089); from
// VAULTISMD_KMS_PORT and VAULTISMD_SYNC_PORT.
int kmsPort();
int syncPort();
void setPorts(int kms, int sync);
void setSyncServerPublicKey(const std::string& hex);
void setDefaultKmsAddress(const std::string& addr);
void setClientName(const std::string& name);
void setOrganisation(const std::string& org);
}  // namespace gm_settings
