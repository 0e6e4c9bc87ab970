/*
 * Decides whether a newer client is offered and prepares the updater's launch. The gateway's text
 * goes through parseVersionReply, then updateArguments compares version numbers and yields the
 * argument list, which startUpdate passes to the program at updateProgramPath. An empty list means
 * there is nothing to start, so callers must check it first.
 */
#include "ClientVersion.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace ClientVersion {

VersionReply parseVersionReply(const QString& text) {
  VersionReply reply;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return reply;
  const QJsonObject root = doc.object();
  // Only the presence of "code" counts, not its value. A "data" that is no object still gives a
  // valid reply with empty texts, which updateArguments then turns down for its version.
  if (!root.contains("code") || !root.contains("data")) return reply;
  const QJsonObject data = root.value("data").toObject();
  reply.valid = true;
  reply.version = data.value("version").toString();
  reply.filesize = data.value("filesize").toString();
  reply.url = data.value("url").toString();
  reply.leastVersion = data.value("leastVersion").toString();
  reply.desc = data.value("desc").toString();
  reply.privacyPolicyVersion = data.value("privacyPolicyVersion").toString();
  return reply;
}

int parseVersionNumber(const QString& version) {
  const QStringList parts = version.split('.', Qt::KeepEmptyParts);
  if (parts.size() != 5) return 0;
  const QString third = parts.at(2);
  QString fourth = parts.at(3);
  // The padding keeps numbers in order: 5.9 becomes 509 and 6.1 becomes 601, while unpadded 5.10
  // (510) would beat 6.1 (61).
  if (fourth.toInt(nullptr, 10) < 10) fourth.prepend('0');
  bool ok = false;
  const int number = (third + fourth).toInt(&ok, 10);
  return ok ? number : 0;
}

bool isPrivacyPolicyNewer(const QString& serviceVersion, const QString& acceptedVersion) {
  return parseVersionNumber(serviceVersion) > parseVersionNumber(acceptedVersion);
}

QStringList updateArguments(const VersionReply& reply, const QString& installedVersion, qint64 processId) {
  // parseVersionNumber ignores the first two parts, so the version family has to be checked here.
  if (!reply.valid || !reply.version.contains(QLatin1String("V1.000."), Qt::CaseSensitive)) return {};
  const int installed = parseVersionNumber(installedVersion);
  if (parseVersionNumber(reply.version) <= installed) return {};
  // With 501 installed, a reply of 510 and a least version of 503 force the update; a least
  // version of 501 leaves it optional.
  const bool forced = parseVersionNumber(reply.leastVersion) > installed;
  return {reply.url,
          reply.filesize,
          forced ? QStringLiteral("true") : QStringLiteral("false"),
          installedVersion,
          reply.desc,
          QString::number(processId)};
}

QString updateProgramPath(const QString& programFolder) {
  return programFolder + QLatin1Char('/') + QStringLiteral(NB_UPDATE_PROGRAM);
}

bool startUpdate(const QString& programPath, const QStringList& arguments) {
  // Each argument goes to the program as it is; no shell sees them.
  return QProcess::startDetached(programPath, arguments);
}

}  // namespace ClientVersion
