#pragma once
// Performs one file export against the service's gateway and writes the returned file, streamed
// to disk as it arrives, into the folder the user chose. The task manager
// (CCommonExportTaskManager) makes one and hands it every export and re-export; one runs at a
// time, and the outcome comes back through the four signals, which the progress dialog shows.
// A cancelled or failed export leaves no file behind, and only a file that is complete on disk
// is reported finished.
#include <QByteArray>
#include <QObject>
#include <QString>

#include "Common/CNetWorkListener.h"
#include "CommonExportManager/ExportParams.h"

class CExportChannel;
class QFile;

class CCommonExportNetworkRequest : public QObject, public Common::CNetWorkListener {
  Q_OBJECT
 public:
  // Codes of the failures found here (the channel's own codes come unchanged).
  enum ExportError {
    kErrorOpenFile = -1,       // the target file cannot be created; also a bad Base64 envelope
    kErrorUrlRefused = -2,     // the request would leave the platform's origin
    kErrorNameRefused = -3,    // the file name is not a plain name
    kErrorWriteFile = -4,      // writing failed (disk full, folder gone, no permission)
    kErrorNoFile = -5,         // the reply brought no file
    kErrorRequestType = -6,    // neither GET nor POST
    kErrorReplyStatus = -7,    // the reply is no success and brought no error of its own
  };

  CCommonExportNetworkRequest();
  ~CCommonExportNetworkRequest() override;

  bool isRunning() const { return m_state != State::Idle; }
  // The file of the last export that got as far as creating one.
  QString targetFilePath() const { return m_strTargetPath; }

 public slots:
  void onExportNetworkRequest(networkParams_t params);
  void onCancleExport();

 signals:
  void sgnExportFinished();
  void sgnNetworkError(int code, QString text);
  void sgnExportError(int code, QString text);
  void sgnExportProgress(qint64 percent);

 public:
  void onNetWorkDataCallBack(QByteArray data, QString tag) override;
  void onNetWorkRawHeaderCallBack(QList<QPair<QByteArray, QByteArray>> headers, QString tag) override;
  void onNetWorkFinished(QString tag) override;
  void onNetWorkError(int code, QString text, QString tag) override;

 private:
  enum class State {
    Idle,     // nothing runs, or what ran is over
    Waiting,  // sent; no header yet
    Writing,  // the target file is open
    Refused,  // the reply is no success: its body is dropped
  };
  enum class Side { Request, File };  // which signal reports a failure

  bool send();
  void parseExportHeaders(const QList<QPair<QByteArray, QByteArray>>& headers);
  bool writeChunk(const QByteArray& data);
  bool writeEnvelope();
  bool completeFile();
  void closeExportFile();
  void discardExportFile();
  // Ends the transfer (the channel's own report of it is not passed on), removes the file, reports.
  void fail(Side side, int code, const QString& text);
  void abandon();

  CExportChannel* m_pNetWork;
  networkParams_t m_params;
  QFile* m_pFile = nullptr;
  QByteArray m_baText;  // the Base64 envelope as it arrives
  qint64 m_iReceived = 0;
  qint64 m_iWritten = 0;
  int m_iReplyStatus = 0;
  State m_state = State::Idle;
  QString m_strTargetPath;
};
