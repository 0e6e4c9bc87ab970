// nubano-service: the stand-in gateway and web server on 127.0.0.1.
//   --port N        0 (default) takes any free port; the port is printed on start-up
//   --state DIR     ca.pem, cert.pem and key.pem are kept there (clients trust ca.pem)
//   --webroot DIR   static files served at "/" (default: the program folder's "webapp")
//   --account NAME:PASSWORD   the account the login accepts (default demo:demo)
//   --verbose       one line per request: method, path and status (never headers or bodies)
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "nbservice/GatewayServer.h"
#include "nbservice/UpdatePackages.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("nubano-service"));
  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addOption({"port", "Port on 127.0.0.1 (0: any free one).", "port", "0"});
  parser.addOption({"state", "Folder for the certificate files.", "dir"});
  parser.addOption({"webroot", "Folder of the web application.", "dir"});
  parser.addOption({"account", "Accepted login as name:password.", "account", "demo:demo"});
  parser.addOption({"verbose", "Print method, path and status of each request."});
  parser.process(app);

  nbservice::GatewayOptions options;
  bool ok = false;
  const uint port = parser.value("port").toUInt(&ok);
  if (!ok || port > 65535) {
    fprintf(stderr, "nubano-service: bad port '%s'\n", qPrintable(parser.value("port")));
    return 2;
  }
  options.port = static_cast<quint16>(port);
  options.stateDir = parser.value("state");
  options.webRoot = parser.isSet("webroot") ? parser.value("webroot") : QCoreApplication::applicationDirPath() + "/webapp";
  const QString account = parser.value("account");
  const int colon = account.indexOf(':');
  if (colon <= 0) {
    fprintf(stderr, "nubano-service: --account wants name:password\n");
    return 2;
  }
  options.account.account = account.left(colon);
  options.account.password = account.mid(colon + 1);

  nbservice::GatewayServer server;
  QString error;
  if (!server.start(options, &error)) {
    fprintf(stderr, "nubano-service: %s\n", qPrintable(error));
    return 1;
  }
  if (!nbservice::addUpdatePackages(server, options.stateDir, true, nullptr, &error))
    fprintf(stderr, "nubano-service: no update packages: %s\n", qPrintable(error));
  if (parser.isSet("verbose")) {
    QObject::connect(&server, &nbservice::GatewayServer::requestAnswered,
                     [](const QByteArray& method, const QByteArray& path, int status) {
                       printf("%s %s -> %d\n", method.constData(), path.constData(), status);
                       fflush(stdout);
                     });
  }
  printf("nubano-service listening on 127.0.0.1:%u\n", server.port());
  fflush(stdout);
  return app.exec();
}
