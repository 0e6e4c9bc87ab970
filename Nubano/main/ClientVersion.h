#pragma once
// The rules of the client version check: reading the gateway's version reply, comparing version
// numbers and starting the Update program with its six arguments.
#include <QByteArray>
#include <QString>
#include <QStringList>

// The updater's executable name in the program folder; one place to change it.
#ifndef NB_UPDATE_PROGRAM
#define NB_UPDATE_PROGRAM "Update"
#endif

namespace ClientVersion {

// The fields of the reply's "data" that the check uses; other JSON types read as empty texts.
struct VersionReply {
  bool valid = false;  // a JSON object with "code" and "data"
  QString version;
  QString filesize;
  QString url;
  QString leastVersion;
  QString desc;
  QString privacyPolicyVersion;
};

VersionReply parseVersionReply(const QString& text);

// "V1.000.5.1.R" -> 501: the third part followed by the fourth, padded to two digits below 10;
// 0 for texts without exactly five parts or without a number there.
int parseVersionNumber(const QString& version);

bool isPrivacyPolicyNewer(const QString& serviceVersion, const QString& acceptedVersion);

// The six arguments of Update when the reply names a newer client; empty when no update is offered.
QStringList updateArguments(const VersionReply& reply, const QString& installedVersion, qint64 processId);

// Program folder + "/" + the updater's name.
QString updateProgramPath(const QString& programFolder);

// Starts the updater detached; Nubano does not wait for it.
bool startUpdate(const QString& programPath, const QStringList& arguments);

}  // namespace ClientVersion
