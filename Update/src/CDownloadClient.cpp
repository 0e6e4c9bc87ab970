#include "CDownloadClient.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "UpdatePaths.h"

namespace Update {
namespace {
// What the network layer holds for us before we read it; it stops reading the socket when full.
// Large enough that the network thread seldom waits for us (the download benchmark: near curl's
// time), small beside any package.
const qint64 kReadBufferBytes = 8 * 1024 * 1024;
const int kChunkBytes = 256 * 1024;
// The package is written in blocks of about this size rather than in the network layer's own
// pieces of some 20 KB: every read hands a message back to the network thread, and those messages
// cost more than the bytes (the download benchmark). Well below the read buffer, so the network
// thread never waits for a block to fill; a smaller piece waits at most kWriteHoldMs.
const qint64 kWriteBlockBytes = 1024 * 1024;
const int kWriteHoldMs = 10;
// How far past the announced size a reply may run: a little for a size announced a bit short
// (the progress then passes 100 %; the installer is refused anyway), never without bound.
const qint64 kOverrunBytes = 1024 * 1024;
const int kOverrunDivisor = 8;
}  // namespace

CDownloadClient::CDownloadClient(QObject* parent) : QObject(parent), m_pManager(new QNetworkAccessManager(this)) {}

CDownloadClient::~CDownloadClient() {
  m_bAborted = true;
  if (m_pReply) {
    m_pReply->disconnect(this);
    if (m_pReply->isRunning()) m_pReply->abort();
    m_pReply->deleteLater();
  }
  if (m_pSideReply) {
    m_pSideReply->disconnect(this);
    m_pSideReply->abort();
    m_pSideReply->deleteLater();
  }
  CloseFile();
}

bool CDownloadClient::IsHttpsUrl(const QString& url) {
  const QUrl u(url, QUrl::StrictMode);
  return u.isValid() && u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && !u.host().isEmpty();
}

void CDownloadClient::StartDownload(const QString& url) {
  const QString base = GetUrlBaseName(url);
  if (!IsHttpsUrl(url)) {
    Fail(QStringLiteral("Only https package URLs are fetched: %1").arg(url), ErrorInsecureUrl);
    return;
  }
  if (base.isEmpty()) {
    Fail(QStringLiteral("The package URL names no usable file: %1").arg(url), ErrorUnusableName);
    return;
  }
  QString why;
  const PackageClaim claim = m_pFile ? PackageClaim::Claimed : ClaimPackageNames(base, IsInstallerUrl(url), &why);
  if (claim != PackageClaim::Claimed) {
    Fail(why, claim == PackageClaim::Taken ? ErrorNameTaken : ErrorCreateFile);
    return;
  }
  if (!m_pFile) {
    m_packagePath = MakeDownloadFilePath(base, IsInstallerUrl(url) ? QStringLiteral("exe") : QStringLiteral("zip"));
    m_pFile = new QFile(m_packagePath);
    if (!m_pFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      const QString why = m_pFile->errorString();
      delete m_pFile;
      m_pFile = nullptr;
      Fail(QStringLiteral("Cannot create %1: %2").arg(m_packagePath, why), ErrorCreateFile);
      return;
    }
    m_bPartial = true;
  }
  if (!m_pReply) {
    QNetworkRequest request{QUrl(url)};
    // Redirects are followed only to https.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The package's own bytes: asked for, the network layer would inflate a compressed reply
    // without any bound.
    request.setRawHeader("Accept-Encoding", "identity");
    m_nWritten = 0;
    m_bChecked = false;
    m_pReply = m_pManager->get(request);
    m_pReply->setReadBufferSize(kReadBufferBytes);
    connect(m_pReply, &QNetworkReply::finished, this, &CDownloadClient::OnFinishedDowndload);
    connect(m_pReply, &QNetworkReply::readyRead, this, &CDownloadClient::OnHttpReadyRead);
    connect(m_pReply, &QNetworkReply::errorOccurred, this, &CDownloadClient::onHttpError);
  }
}

void CDownloadClient::AbortDownload() {
  m_bAborted = true;
  if (m_pReply && m_pReply->isRunning()) m_pReply->abort();
  if (m_pSideReply && m_pSideReply->isRunning()) m_pSideReply->abort();
  CloseFile();
  RemovePartialPackage();
}

void CDownloadClient::RemovePartialPackage() {
  // A package that did not arrive whole is of no use to anybody.
  if (m_bPartial && !m_pFile) QFile::remove(m_packagePath);
  m_bPartial = false;
}

qint64 CDownloadClient::SizeLimit() const {
  if (m_nExpected <= 0) return -1;
  return m_nExpected + qMax(kOverrunBytes, m_nExpected / kOverrunDivisor);
}

bool CDownloadClient::CheckReply() {
  if (m_bChecked) return true;
  m_bChecked = true;
  const int status = m_pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // An error page is reported by its status when the reply ends.
  if (status < 200 || status > 299) return true;
  const QByteArray encoding = m_pReply->rawHeader("Content-Encoding").trimmed().toLower();
  if (!encoding.isEmpty() && encoding != "identity") {
    Fail(QStringLiteral("The server sent the package compressed (%1) though it was asked for its bytes")
             .arg(QString::fromLatin1(encoding)),
         ErrorEncodedReply);
    return false;
  }
  bool known = false;
  const qint64 length = m_pReply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
  if (known && SizeLimit() >= 0 && length > SizeLimit()) {
    Fail(QStringLiteral("The package is %1 bytes, far more than the %2 announced").arg(length).arg(m_nExpected),
         ErrorTooLarge);
    return false;
  }
  return true;
}

void CDownloadClient::OnHttpReadyRead() {
  if (!m_pFile || !m_pReply || m_bReported || !CheckReply()) return;
  if (m_pReply->bytesAvailable() >= kWriteBlockBytes) {
    WriteAvailable();
    return;
  }
  if (m_bWriteDue) return;
  m_bWriteDue = true;
  QTimer::singleShot(kWriteHoldMs, this, [this] { WriteAvailable(); });
}

void CDownloadClient::WriteAvailable() {
  m_bWriteDue = false;
  if (!m_pFile || !m_pReply || m_bReported || !CheckReply()) return;
  if (m_chunk.isEmpty()) m_chunk.resize(kChunkBytes);
  // Straight from the network layer's buffer to the file, one chunk at a time.
  while (m_pReply && !m_bReported && m_pReply->bytesAvailable() > 0) {
    const qint64 n = m_pReply->read(m_chunk.data(), m_chunk.size());
    if (n <= 0) return;
    if (SizeLimit() >= 0 && m_nWritten + n > SizeLimit()) {
      Fail(QStringLiteral("The package runs past %1 bytes, far more than the %2 announced").arg(SizeLimit()).arg(m_nExpected),
           ErrorTooLarge);
      return;
    }
    const qint64 written = m_pFile->write(m_chunk.constData(), n);
    if (written > 0) m_nWritten += written;
    emit SignalDownloadProgress(written);
    if (written != n) {
      Fail(QStringLiteral("Cannot write %1: %2").arg(m_packagePath, m_pFile->errorString()), ErrorWriteFile);
      return;
    }
  }
}

void CDownloadClient::OnFinishedDowndload() {
  QNetworkReply* reply = m_pReply;
  if (!reply || m_bReported || m_bAborted) return;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() != QNetworkReply::NoError) {
    if (reply->error() != QNetworkReply::OperationCanceledError) Fail(reply->errorString(), reply->error());
    return;
  }
  if (status < 200 || status > 299) {
    Fail(QStringLiteral("HTTP status %1").arg(status), status);
    return;
  }
  WriteAvailable();
  if (m_bReported) return;
  m_pReply = nullptr;
  reply->deleteLater();
  const bool flushed = m_pFile && m_pFile->flush();
  CloseFile();
  if (flushed) m_bPartial = false;
  if (!flushed) {
    Fail(QStringLiteral("Cannot write %1").arg(m_packagePath), ErrorWriteFile);
    return;
  }
  emit SignalFinishDownload();
}

void CDownloadClient::onHttpError(QNetworkReply::NetworkError code) {
  if (!m_pReply || m_bReported || m_bAborted || code == QNetworkReply::OperationCanceledError) return;
  // The reply is ending on its own: aborting it from inside its error signal would report twice.
  m_pReply->disconnect(this);
  Fail(m_pReply->errorString(), code, false);
}

void CDownloadClient::Fail(QString text, int code, bool abortReply) {
  if (m_bReported || m_bAborted) return;
  m_bReported = true;
  if (abortReply && m_pReply && m_pReply->isRunning()) {
    m_pReply->disconnect(this);
    m_pReply->abort();
  }
  CloseFile();
  RemovePartialPackage();
  // The receiver may release this client (deferred) from inside the signal: nothing after it.
  emit SgnDownloadError(text, code);
}

void CDownloadClient::CloseFile() {
  if (!m_pFile) return;
  m_pFile->close();
  delete m_pFile;
  m_pFile = nullptr;
}

void CDownloadClient::FetchSideFile(const QString& url, const QString& path, qint64 maxBytes) {
  QFile::remove(path);
  if (!IsHttpsUrl(url) || m_pSideReply) {
    emit SignalSideFileDone(false);
    return;
  }
  m_sidePath = path;
  m_sideMax = maxBytes;
  QNetworkRequest request{QUrl(url)};
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  m_pSideReply = m_pManager->get(request);
  connect(m_pSideReply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
    if (received > m_sideMax && m_pSideReply) m_pSideReply->abort();
  });
  connect(m_pSideReply, &QNetworkReply::finished, this, &CDownloadClient::OnSideFileFinished);
}

void CDownloadClient::OnSideFileFinished() {
  QNetworkReply* reply = m_pSideReply;
  if (!reply || m_bAborted) return;
  m_pSideReply = nullptr;
  reply->deleteLater();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299;
  if (ok) {
    const QByteArray data = reply->read(m_sideMax + 1);
    QFile out(m_sidePath);
    ok = data.size() <= m_sideMax && out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         out.write(data) == data.size() && out.flush();
    if (!ok) out.remove();
  }
  emit SignalSideFileDone(ok);
}

}  // namespace Update
