#pragma once
// Update packages served by the stand-in service, over HTTPS like every download:
//   GET /packages/Client_V9.zip        a zip holding NubanoSetup.exe, NubanoSetup.exe.sig and a
//                                      filler, sent in chunks so that the progress can be watched
//   GET /packages/NubanoSetup.exe      the bare installer
//   GET /packages/NubanoSetup.exe.sig  its detached signature
// The installer is a shell script that records that it ran: it writes "installer-ran.txt" beside
// itself and prints a line. Signatures are made with the publisher key kept in the state folder
// (publisher-key.pem; its public half, base64 DER as Localcfg.ini's "Update/PublisherKey" wants
// it, in publisher.pub).
#include <QByteArray>
#include <QString>

namespace nbservice {

class GatewayServer;

struct UpdatePackages {
  QByteArray zip;
  QByteArray installer;
  QByteArray installerSignature;
  QByteArray publicKeyBase64;
};

// Adds the routes and, when `announce` is set, makes the version reply name the zip (version
// "V1.000.9.1.R", newer than every installed "V1.000.x.y.R" below it; not forced).
bool addUpdatePackages(GatewayServer& server, const QString& stateDir, bool announce, UpdatePackages* made = nullptr,
                       QString* error = nullptr);

}  // namespace nbservice
