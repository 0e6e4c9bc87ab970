#pragma once
// Downloads one package over HTTPS into the program folder, streaming it to its file through a
// small read buffer, so that memory stays flat whatever the package's size. The update window
// makes one per download.
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

class QFile;
class QNetworkAccessManager;

namespace Update {

class CDownloadClient : public QObject {
  Q_OBJECT
 public:
  // Codes reported besides the HTTP layer's own (QNetworkReply::NetworkError, HTTP status).
  enum Error {
    ErrorInsecureUrl = QNetworkReply::ProtocolUnknownError,  // not an https URL
    ErrorUnusableName = -2,                                  // no safe file name
    ErrorCreateFile = -3,                                    // the package file cannot be created
    ErrorWriteFile = -4,                                     // a chunk could not be written
    ErrorNameTaken = -5,     // the package's file or folder name belongs to the program
    ErrorTooLarge = -6,      // the reply runs well past the announced size
    ErrorEncodedReply = -7,  // the reply is compressed although the bytes themselves were asked for
  };

  explicit CDownloadClient(QObject* parent = nullptr);
  ~CDownloadClient() override;

  // The package size the service announced; a reply running well past it is stopped. 0: none.
  void SetExpectedSize(qint64 bytes) { m_nExpected = bytes; }
  void StartDownload(const QString& url);
  void AbortDownload();
  // The package file of this download; empty before StartDownload made one.
  QString PackageFilePath() const { return m_packagePath; }
  qint64 BytesWritten() const { return m_nWritten; }

  // Fetches a small companion file (the installer's detached signature) to `path`; reports
  // SignalSideFileDone. A stale file at `path` is removed first.
  void FetchSideFile(const QString& url, const QString& path, qint64 maxBytes);

 signals:
  void SgnDownloadError(QString& strError, int errorCode);
  void SignalDownloadProgress(qint64 size);
  void SignalFinishDownload();
  void SignalSideFileDone(bool ok);

 public slots:
  void OnFinishedDowndload();
  void onHttpError(QNetworkReply::NetworkError code);
  void OnHttpReadyRead();

 private:
  static bool IsHttpsUrl(const QString& url);
  bool CheckReply();
  // Straight from the network layer's buffer to the file.
  void WriteAvailable();
  qint64 SizeLimit() const;
  void Fail(QString text, int code, bool abortReply = true);
  void CloseFile();
  void RemovePartialPackage();
  void OnSideFileFinished();

  QNetworkAccessManager* m_pManager;
  QPointer<QNetworkReply> m_pReply;
  QFile* m_pFile = nullptr;
  QString m_packagePath;
  qint64 m_nWritten = 0;
  qint64 m_nExpected = 0;
  QByteArray m_chunk;       // one read's worth, reused
  bool m_bChecked = false;  // the reply's headers were looked at
  bool m_bWriteDue = false;  // a held piece is written when its wait is over
  bool m_bReported = false;  // one report per download
  bool m_bAborted = false;
  bool m_bPartial = false;  // the package file is ours and not complete
  QPointer<QNetworkReply> m_pSideReply;
  QString m_sidePath;
  qint64 m_sideMax = 0;
};

}  // namespace Update
