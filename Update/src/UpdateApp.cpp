/*
 * Starts the program: sets up the application, checks the command line, hands its values to the
 * update window and runs the event loop. The order matters. The GLib setting must precede the
 * application object, and the program folder must be the working folder before Localcfg.ini is
 * read, because that path is relative. Translations come before the argument check, whose message
 * boxes use them. Refused arguments end the program with code 0 and no update window.
 */
#include "UpdateApp.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTranslator>

#include "CUpdate.h"
#include "kxgui/KxDir.h"
#include "kxgui/KxFile.h"
#include "kxgui/KxMessageBox.h"

namespace Update {

ArgumentCheck ParseUpdateArguments(const QStringList& args, UpdateArguments* out) {
  // Positions are fixed: URL, size, major flag, version, notes, pid. Further arguments are
  // ignored, and *out is written only when the result is Ok.
  if (args.size() < 6) return ArgumentCheck::TooFew;
  UpdateArguments a;
  a.url = args[0];
  bool ok = false;
  a.fileSize = args[1].toLongLong(&ok);
  // Text that is no number becomes 0, which the check below refuses.
  if (!ok) a.fileSize = 0;
  a.isMajor = args[2] == QLatin1String("true");
  a.currentVersion = args[3];
  a.releaseNotes = args[4];
  a.mainPid = args[5].toInt(&ok);
  // A bad pid does not stop the update: it becomes 0, an identifier EndNubanoProcess() never ends.
  if (!ok) a.mainPid = 0;
  // A negative size cannot be checked against the package either.
  if (a.url.isEmpty() || a.fileSize <= 0) return ArgumentCheck::Unusable;
  if (out) *out = a;
  return ArgumentCheck::Ok;
}

void LoadTranslators(QApplication& app) {
  QSettings settings(QStringLiteral("./Localcfg.ini"), QSettings::IniFormat);
  const QString language = settings.value(QStringLiteral("Type/language")).toString();
  const QString dir = QCoreApplication::applicationDirPath();
  // arg() replaces both %1 of a path: language "EN" gives /Language/Language_EN/update_EN.qm.
  for (const char* file : {"/Language/Language_%1/update_%1.qm", "/Language/Language_%1/KxGui_%1.qm"}) {
    auto* translator = new QTranslator(&app);
    if (translator->load(dir + QString::fromLatin1(file).arg(language)))
      app.installTranslator(translator);
    else
      delete translator;
  }
}

void LoadAppStyleSheet(QApplication& app) {
  const QString folder = KXGUI::KxDir::GetCurrentPath() + QStringLiteral("/Skin/DustyBlue") + QStringLiteral("/KXGUI/CSS/");
  const QStringList files = QDir(folder).entryList({QStringLiteral("*.CSS")}, QDir::Files, QDir::NoSort);
  app.setStyleSheet(QString::fromUtf8(KXGUI::KxFile::ReadAll(files, folder)));
}

QByteArray ReadPublisherKey() {
  QSettings settings(QStringLiteral("./Localcfg.ini"), QSettings::IniFormat);
  return settings.value(QStringLiteral("Update/PublisherKey")).toString().toLatin1();
}

int AddConfiguredCaCertificates() {
  QSettings settings(QStringLiteral("./Localcfg.ini"), QSettings::IniFormat);
  const QString path = settings.value(QStringLiteral("Network/caFile")).toString();
  if (path.isEmpty()) return 0;
  QFile file(path);
  // An unreadable file costs a warning, not the start: the update goes on with the system's
  // authorities.
  if (!file.open(QIODevice::ReadOnly)) {
    qWarning("Update: cannot read the CA file %s", qPrintable(path));
    return 0;
  }
  const QList<QSslCertificate> certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
  if (certificates.isEmpty()) return 0;
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.addCaCertificates(certificates);
  // Connections take the default configuration when they are set up, so this has to run before the
  // download starts.
  QSslConfiguration::setDefaultConfiguration(config);
  return certificates.size();
}

namespace {
const char kNoGlib[] = "QT_NO_GLIB";
// Remembers who set the variable, so that a value from the user's environment is never removed.
bool g_bNoGlibIsOurs = false;
}  // namespace

void UsePlainEventLoops() {
  if (qEnvironmentVariableIsSet(kNoGlib)) return;
  qputenv(kNoGlib, "1");
  g_bNoGlibIsOurs = true;
}

void DropOwnEnvironmentSettings() {
  if (!g_bNoGlibIsOurs) return;
  qunsetenv(kNoGlib);
  g_bNoGlibIsOurs = false;
}

int RunUpdate(int argc, char** argv) {
  UsePlainEventLoops();
  QApplication app(argc, argv);
  const QString programDir = QCoreApplication::applicationDirPath();
  QDir::setCurrent(programDir);
  QCoreApplication::addLibraryPath(QStringLiteral("%1/plugins").arg(programDir));
  app.setWindowIcon(QIcon(programDir + QStringLiteral("/Skin/Tradeva/DustyBlue/update.ico")));
  LoadTranslators(app);
  LoadAppStyleSheet(app);
  AddConfiguredCaCertificates();

  QStringList args;
  // QApplication has already taken the options it knows out of argc and argv, so the positions
  // count what is left.
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  UpdateArguments a;
  switch (ParseUpdateArguments(args, &a)) {
    case ArgumentCheck::TooFew:
      KXGUI::KxMessageBox::ShowInformation(nullptr, QObject::tr("Notice"),
                                           QObject::tr("Get Nubano New ClientVersion failed!! "), 0x2400);
      return 0;
    case ArgumentCheck::Unusable:
      KXGUI::KxMessageBox::ShowInformation(nullptr, QObject::tr("Notice"),
                                           QObject::tr("Update Nubano New ClientVersion failed!! "), 0x2400);
      return 0;
    case ArgumentCheck::Ok:
      break;
  }
  auto* window = new CUpdate;
  window->SetPublisherKey(ReadPublisherKey());
  window->OnGetClientSize(a.fileSize);
  window->SetUrl(a.url);
  window->SetCurrentVersion(a.currentVersion);
  window->SetReleaseNotes(a.releaseNotes);
  window->SetProcessId(a.mainPid);
  if (a.isMajor) window->SetMajorUpdate();
  window->show();
  int rc = app.exec();
  // A code set by the window wins over the event loop's.
  if (window->ExitCode() != 0) rc = window->ExitCode();
  // Widgets must be gone before the application object, which is destroyed on return.
  delete window;
  return rc;
}

}  // namespace Update
