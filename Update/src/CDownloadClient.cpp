#include "CDownloadClient.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

#include "kxgui/KxDir.h"
#include "UpdatePaths.h"

namespace Update {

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
  if (base.isEmpty() || IsProgramOwnName(base, KXGUI::KxDir::GetCurrentPath())) {
    Fail(QStringLiteral("The package URL names no usable file: %1").arg(url), ErrorUnusableName);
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
    m_nWritten = 0;
    m_pReply = m_pManager->get(request);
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

void CDownloadClient::OnHttpReadyRead() {
  if (!m_pFile || !m_pReply || m_bReported) return;
  const QByteArray data = m_pReply->readAll();
  if (data.isEmpty()) return;
  const qint64 written = m_pFile->write(data);
  if (written > 0) m_nWritten += written;
  emit SignalDownloadProgress(written);
  if (written != data.size()) Fail(QStringLiteral("Cannot write %1: %2").arg(m_packagePath, m_pFile->errorString()), ErrorWriteFile);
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
  OnHttpReadyRead();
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
