#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "UpdateTestSupport.h"
#include "win/EndProcessById.h"
#include "win/InstallerSignature.h"
#include "win/StartDetached.h"

using Win::SignatureResult;

TEST(InstallerSignature, GoodBadAndMissing) {
  updatetest::ProgramFolder folder;
  const QByteArray installer = updatetest::installerScript();
  folder.write("setup.exe", installer);
  for (auto kind : {updatetest::SigningKey::Rsa, updatetest::SigningKey::Ec, updatetest::SigningKey::Ed25519}) {
    updatetest::SigningKey key(kind);
    updatetest::SigningKey other(kind);
    const QString exe = folder.file("setup.exe");
    QFile::remove(exe + ".sig");
    EXPECT_EQ(Win::VerifyInstallerSignature(exe, key.publicKeyBase64()), SignatureResult::NoSignature);
    folder.write("setup.exe.sig", key.sign(installer));
    EXPECT_EQ(Win::VerifyInstallerSignature(exe, key.publicKeyBase64()), SignatureResult::Valid) << kind;
    EXPECT_EQ(Win::VerifyInstallerSignature(exe, key.publicKeyPem()), SignatureResult::Valid) << kind;
    EXPECT_EQ(Win::VerifyInstallerSignature(exe, other.publicKeyBase64()), SignatureResult::Invalid) << kind;
    EXPECT_EQ(Win::VerifyInstallerSignature(exe, QByteArray()), SignatureResult::NoKey);
    EXPECT_EQ(Win::VerifyInstallerSignature(exe, "bm90IGEga2V5"), SignatureResult::BadKey);
    // One changed byte of the installer.
    folder.write("setup.exe", installer + " ");
    EXPECT_EQ(Win::VerifyInstallerSignature(exe, key.publicKeyBase64()), SignatureResult::Invalid) << kind;
    folder.write("setup.exe", installer);
    folder.write("setup.exe.sig", "garbage");
    EXPECT_EQ(Win::VerifyInstallerSignature(exe, key.publicKeyBase64()), SignatureResult::Invalid) << kind;
  }
}

TEST(InstallerSignature, SignatureMadeByTheOpensslToolVerifies) {
  const QString openssl = QStandardPaths::findExecutable("openssl");
  if (openssl.isEmpty()) GTEST_SKIP() << "no openssl tool";
  updatetest::ProgramFolder folder;
  updatetest::SigningKey key(updatetest::SigningKey::Rsa);
  folder.write("key.pem", key.privateKeyPem());
  folder.write("setup.exe", updatetest::installerScript());
  QProcess tool;
  tool.start(openssl, {"dgst", "-sha256", "-sign", folder.file("key.pem"), "-out", folder.file("setup.exe.sig"),
                       folder.file("setup.exe")});
  ASSERT_TRUE(tool.waitForFinished(10000));
  ASSERT_EQ(tool.exitCode(), 0);
  EXPECT_EQ(Win::VerifyInstallerSignature(folder.file("setup.exe"), key.publicKeyBase64()), SignatureResult::Valid);
}

TEST(EndProcess, ByIdentifierOnlyThisUsersNubano) {
  updatetest::ProgramFolder folder;
  auto nubano = updatetest::startNamedProcess(folder.path(), "Nubano");
  auto other = updatetest::startNamedProcess(folder.path(), "NotNubano");
  ASSERT_TRUE(nubano && other);
  for (qint64 pid : {0LL, 1LL, -1LL, -77LL, qint64(QCoreApplication::applicationPid())})
    EXPECT_EQ(Win::EndProcessById(pid, "Nubano.exe", 100), Win::EndResult::Refused) << pid;
  EXPECT_EQ(Win::EndProcessById(other->processId(), "Nubano.exe", 100), Win::EndResult::Refused);
  EXPECT_FALSE(updatetest::processGone(other->processId()));
  EXPECT_EQ(Win::EndProcessById(nubano->processId(), "Nubano.exe", 2000), Win::EndResult::Ended);
  ASSERT_TRUE(nubano->waitForFinished(2000));
  EXPECT_EQ(nubano->exitStatus(), QProcess::CrashExit);
  // Asked politely: it ended on the request, not the hard end.
  EXPECT_EQ(nubano->exitCode(), SIGTERM);
  // Gone already: nothing to end.
  EXPECT_EQ(Win::EndProcessById(nubano->processId(), "Nubano.exe", 100), Win::EndResult::Refused);
  other->kill();
  other->waitForFinished();
}

TEST(EndProcess, HardEndAfterTheGracePeriod) {
  updatetest::ProgramFolder folder;
  // A Nubano that ignores the request to end.
  const QString exe = folder.file("Nubano");
  ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable("sh"), exe));
  QProcess nubano;
  nubano.start(exe, {"-c", "trap '' TERM; echo ready; while :; do sleep 0.05; done"});
  ASSERT_TRUE(nubano.waitForReadyRead(3000));
  EXPECT_EQ(Win::EndProcessById(nubano.processId(), "Nubano.exe", 200), Win::EndResult::Ended);
  ASSERT_TRUE(nubano.waitForFinished(2000));
  EXPECT_EQ(nubano.exitCode(), SIGKILL);
}

TEST(EndProcess, ByNameOnlyThatExecutable) {
  updatetest::ProgramFolder folder;
  // Names no other program on this machine runs.
  const QString name = updatetest::uniqueName("NubanoMessageNotify");
  auto notify = updatetest::startNamedProcess(folder.path(), name);
  auto near = updatetest::startNamedProcess(folder.path(), name + "X");
  ASSERT_TRUE(notify && near);
  EXPECT_TRUE(Win::EndProcessByName(name + ".exe", 2000));
  EXPECT_TRUE(notify->waitForFinished(2000));
  EXPECT_FALSE(updatetest::processGone(near->processId()));
  EXPECT_FALSE(Win::EndProcessByName(name + ".exe", 100));
  near->kill();
  near->waitForFinished();
}

TEST(StartDetached, RunsWithoutArgumentsAndDetached) {
  updatetest::ProgramFolder folder;
  folder.write("pkg/setup.exe", updatetest::installerScript());  // no execute bit, as unpacked
  const long long pid = Win::StartDetached(folder.file("pkg/setup.exe"));
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(updatetest::waitFor([&] { return !folder.read("pkg/installer-ran.txt").isEmpty(); }));
  const QByteArray ran = folder.read("pkg/installer-ran.txt").trimmed();
  EXPECT_TRUE(ran.startsWith("args=0 ")) << ran.constData();
  EXPECT_FALSE(ran.contains(" ppid=" + QByteArray::number(QCoreApplication::applicationPid()) + " ")) << ran.constData();
  EXPECT_EQ(Win::StartDetached(folder.file("pkg/missing.exe")), 0);
}
