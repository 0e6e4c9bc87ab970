#pragma once
// Update's start-up: the command line Nubano writes, translations and the style sheet.
#include <QString>
#include <QStringList>

class QApplication;

namespace Update {

struct UpdateArguments {
  QString url;
  qint64 fileSize = 0;
  bool isMajor = false;
  QString currentVersion;
  QString releaseNotes;
  int mainPid = 0;
};

enum class ArgumentCheck { Ok, TooFew, Unusable };

// `args` are the arguments after the program path.
ArgumentCheck ParseUpdateArguments(const QStringList& args, UpdateArguments* out);

void LoadTranslators(QApplication& app);
void LoadAppStyleSheet(QApplication& app);
// The publisher's public key for the installer signature check, "Update/PublisherKey" in
// "./Localcfg.ini" (base64 of the key's DER form, or PEM text).
QByteArray ReadPublisherKey();

// Adds the certificate authorities of the PEM file "Network/caFile" of "./Localcfg.ini" (relative
// to the program folder) to the ones the system trusts, for a deployment with a private CA.
// Verification stays on. Returns how many were added.
int AddConfiguredCaCertificates();

// Before the application object: every thread runs Qt's plain event loop, not GLib's. The
// network thread hands each piece of the package over to the GUI thread, and GLib wakes that
// thread once per piece where the plain loop wakes it once per batch (the download benchmark:
// about a fifth of the time). Update shows no dialog of the desktop's own that would need GLib;
// a value set in the environment stays.
void UsePlainEventLoops();
// Before Update starts another program (the installer): that program gets the environment Update
// was given, without the setting above (a program with the desktop's dialogs needs GLib's loop).
void DropOwnEnvironmentSettings();

// The whole program: returns its exit code.
int RunUpdate(int argc, char** argv);

}  // namespace Update
