/*
 * Runs one export as a small state machine that the channel's callbacks drive: Idle, Waiting, then
 * Writing or Refused, and back to Idle. The headers decide whether a file is opened at all. The
 * data then goes to disk chunk by chunk, or gathers in m_baText when it is a Base64 envelope, and
 * the end of the reply writes that envelope and checks the file. m_state tells each callback
 * whether a report still matters. m_pFile stays non-null only while the target is unfinished, and
 * the clean-up relies on that.
 */
#include "CommonExportManager/CCommonExportNetworkRequest.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include "Common/CNetWork.h"
#include "Common/NbLog.h"
#include "CommonExportManager/CExportChannel.h"
#include "CommonExportManager/ExportFiles.h"
#include "ConfigInfo/CLocalConfig.h"

namespace {

const int kCanceledCode = 5;  // the HTTP layer's code of an aborted request
const char kCanceledText[] = "Operation canceled";
const char kOpenFailText[] = "Export filepath open fail!";
const char kEnvelopeText[] = "data from server error\uFF01";
const char kEnvelopeObjectText[] = "data jsonobject from server error\uFF01";

// Any 2xx counts: 204 passes, 304 does not.
bool isSuccess(int status) { return status >= 200 && status <= 299; }

}  // namespace

CCommonExportNetworkRequest::CCommonExportNetworkRequest() : m_pNetWork(new CExportChannel) {
  m_pNetWork->setListener(this);
}

CCommonExportNetworkRequest::~CCommonExportNetworkRequest() {
  // The listener goes first, so that no report reaches an object that is half destroyed.
  m_pNetWork->clearListener();
  delete m_pNetWork;
  // A finished export has left m_pFile null, so its file stays.
  discardExportFile();  // an export cut off by the program's end is no export
}

// A refused URL or an unknown request type is reported from inside this call, so the signals must
// be connected before it. A replaced export ends without a signal of its own.
void CCommonExportNetworkRequest::onExportNetworkRequest(networkParams_t params) {
  abandon();  // one export at a time: a running one goes, with its file
  m_params = params;
  m_iReceived = 0;
  m_iWritten = 0;
  m_baText.clear();
  m_strTargetPath.clear();
  // Checked before the token is handed to the channel, so a refused URL is never requested with
  // it.
  const QUrl url = ExportFiles::exportUrl(ConfigInfo::CLocalConfig::getInstance()->getPlatformUrl(), params.requestUrl);
  if (!url.isValid()) {
    NB_LOG(6, "CCommonExportNetworkRequest::onExportNetworkRequest", "export path refused: it leaves the platform");
    emit sgnNetworkError(kErrorUrlRefused, QStringLiteral("Export url refused!"));
    return;
  }
  m_pNetWork->setUrl(url.toString());
  m_pNetWork->setContentType(QStringLiteral("application/json;charset=utf-8"));
  m_pNetWork->setAcceptLanguage(QStringLiteral("zh-CN"));
  m_pNetWork->setTimeOffset(Common::CNetWork::currentTimeOffset());
  m_pNetWork->setAuthorization(params.token);
  if (!send()) emit sgnNetworkError(kErrorRequestType, QStringLiteral("Export request type unknown!"));
}

// Only the all-upper and all-lower spellings match: "Post" returns false and leaves m_state Idle.
bool CCommonExportNetworkRequest::send() {
  const QString& type = m_params.requestType;
  if (type == QLatin1String("GET") || type == QLatin1String("get")) {
    m_state = State::Waiting;
    m_pNetWork->getRequest();
    return true;
  }
  if (type == QLatin1String("POST") || type == QLatin1String("post")) {
    m_state = State::Waiting;
    m_pNetWork->postRequest(m_params.requestParams);
    return true;
  }
  return false;
}

void CCommonExportNetworkRequest::onCancleExport() {
  if (m_state == State::Idle) return;
  // The channel stops the transfer and reports nothing more of it: the cancellation is ours.
  m_pNetWork->abortRequest();
  discardExportFile();
  m_state = State::Idle;
  emit sgnNetworkError(kCanceledCode, QString::fromLatin1(kCanceledText));
}

void CCommonExportNetworkRequest::onNetWorkRawHeaderCallBack(QList<QPair<QByteArray, QByteArray>> headers, QString) {
  // Only the first header report of a request is used; a second one would open another file over
  // m_pFile.
  if (m_state != State::Waiting) return;
  // An error page comes as data before its error: it is never the file.
  m_iReplyStatus = m_pNetWork->replyStatusCode();
  if (!isSuccess(m_iReplyStatus)) {
    m_state = State::Refused;
    return;
  }
  // Must come before the name check, because the reply may replace the name.
  parseExportHeaders(headers);
  if (!ExportFiles::isSafeFileName(m_params.name)) {
    NB_LOG(6, "CCommonExportNetworkRequest::onNetWorkRawHeaderCallBack", "export file name refused: not a plain name");
    fail(Side::File, kErrorNameRefused, QStringLiteral("Export file name refused!"));
    return;
  }
  m_pFile = new QFile;
  if (!ExportFiles::createUniqueFile(m_params.saveDir, m_params.name, m_pFile)) {
    NB_LOG(6, "CCommonExportNetworkRequest::onNetWorkRawHeaderCallBack", "CCommonExportNetworkRequest openFile fail");
    delete m_pFile;
    m_pFile = nullptr;
    fail(Side::File, kErrorOpenFile, QString::fromLatin1(kOpenFailText));
    return;
  }
  // createUniqueFile may have picked another name than m_params.name, and removing the file later
  // needs the real one.
  m_strTargetPath = m_pFile->fileName();
  m_state = State::Writing;
}

// A header that comes twice counts with its last value, and the keys must match in case. Text that
// is no number reads as 0: for size that turns the progress off, for isBase64 it means the body is
// the file itself.
void CCommonExportNetworkRequest::parseExportHeaders(const QList<QPair<QByteArray, QByteArray>>& headers) {
  QMap<QString, QString> map;
  for (const auto& h : headers) map.insert(QString::fromUtf8(h.first), QString::fromUtf8(h.second));
  // The size the page sent is never the progress's: only the reply's counts.
  m_params.size = map.contains("size") ? map.value("size").toInt() : 0;
  if (map.contains("name")) m_params.name = map.value("name");
  if (m_params.name.isEmpty()) m_params.name = tr("NoName");
  if (map.contains("isBase64")) m_params.isBase64 = map.value("isBase64").toInt() != 0;
}

void CCommonExportNetworkRequest::onNetWorkDataCallBack(QByteArray data, QString) {
  if (m_state != State::Writing) return;
  m_iReceived += data.size();
  if (m_params.isBase64) {
    m_baText.append(data);  // kept as bytes: a character cut between two chunks stays whole
  } else if (!writeChunk(data)) {
    fail(Side::File, kErrorWriteFile, QStringLiteral("Export file write fail!"));
    return;
  }
  // Without a size there is no progress, and no division by zero. With size 2000, 500 received
  // bytes give 500 * 100 / 2000 = 25. The count is of reply bytes, before any Base64 decoding.
  if (m_params.size != 0) emit sgnExportProgress(m_iReceived * 100 / m_params.size);
}

// write() returns -1 on failure, which must not reach the m_iWritten sum. A short write adds what
// was taken but still returns false.
bool CCommonExportNetworkRequest::writeChunk(const QByteArray& data) {
  const qint64 n = m_pFile->write(data);
  if (n > 0) m_iWritten += n;
  return n == data.size();
}

void CCommonExportNetworkRequest::onNetWorkFinished(QString) {
  switch (m_state) {
    case State::Idle:
      return;
    case State::Waiting:
      fail(Side::Request, kErrorNoFile, QStringLiteral("Export got no file from server!"));
      return;
    case State::Refused:
      fail(Side::Request, kErrorReplyStatus, QStringLiteral("Export reply status %1!").arg(m_iReplyStatus));
      return;
    case State::Writing:
      break;
  }
  // writeEnvelope() has reported its own failure already; a second fail() would emit twice.
  if (m_params.isBase64 && !writeEnvelope()) return;
  if (!completeFile()) {
    fail(Side::File, kErrorWriteFile, QStringLiteral("Export file write fail!"));
    return;
  }
  // Idle before the signal, so that a slot may start the next export at once.
  m_state = State::Idle;
  emit sgnExportFinished();
}

bool CCommonExportNetworkRequest::writeEnvelope() {
  // The JSON ends at the first zero byte, if there is one: with a zero at index 100 of 120 bytes,
  // only the first 100 are parsed.
  const int end = m_baText.indexOf('\0');
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(end < 0 ? m_baText : m_baText.left(end), &error);
  m_baText.clear();
  if (error.error != QJsonParseError::NoError) {
    fail(Side::Request, kErrorOpenFile, QString::fromUtf8(kEnvelopeText));
    return false;
  }
  const QJsonObject envelope = doc.object();
  // Only a JSON true passes; the string "true" or a missing value falls back to false.
  if (!doc.isObject() || !envelope.value("success").toBool(false)) {
    fail(Side::Request, kErrorOpenFile, QString::fromUtf8(kEnvelopeObjectText));
    return false;
  }
  // Text that is no Base64 would decode into a corrupted file.
  const QByteArray::FromBase64Result file =
      QByteArray::fromBase64Encoding(envelope.value("data").toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  // A missing or non-string value turns into an empty string, which decodes without error, so the
  // type is checked as well.
  if (!envelope.value("data").isString() || !file) {
    fail(Side::Request, kErrorOpenFile, QString::fromUtf8(kEnvelopeText));
    return false;
  }
  if (!writeChunk(*file)) {
    fail(Side::File, kErrorWriteFile, QStringLiteral("Export file write fail!"));
    return false;
  }
  return true;
}

// Complete means: closed without error and still there, whole (its folder may have gone meanwhile).
bool CCommonExportNetworkRequest::completeFile() {
  const bool flushed = m_pFile->flush();
  m_pFile->close();
  const bool closed = flushed && m_pFile->error() == QFileDevice::NoError;
  delete m_pFile;
  m_pFile = nullptr;
  const QFileInfo onDisk(m_strTargetPath);
  if (closed && onDisk.isFile() && onDisk.size() == m_iWritten) return true;
  // m_pFile is null by now, so the discard inside the caller's fail() would skip this file; it has
  // to go here.
  QFile::remove(m_strTargetPath);
  return false;
}

// Also taken in Refused, so the channel's own error goes out instead of kErrorReplyStatus. A
// finish that follows finds Idle and is ignored.
void CCommonExportNetworkRequest::onNetWorkError(int code, QString text, QString) {
  if (m_state == State::Idle) return;
  m_state = State::Idle;
  discardExportFile();
  emit sgnNetworkError(code, text);
}

// Cleans up before it emits: a slot finds m_state Idle and the partial file closed and given up.
void CCommonExportNetworkRequest::fail(Side side, int code, const QString& text) {
  abandon();
  if (side == Side::File) {
    emit sgnExportError(code, text);
  } else {
    emit sgnNetworkError(code, text);
  }
}

// Emits nothing; a caller that owes a report sends it itself.
void CCommonExportNetworkRequest::abandon() {
  if (m_state == State::Idle) return;
  m_state = State::Idle;  // the channel's report of the abort is ours, not news
  m_pNetWork->abortRequest();
  discardExportFile();
}

void CCommonExportNetworkRequest::closeExportFile() {
  if (!m_pFile) return;
  m_pFile->close();
  delete m_pFile;
  m_pFile = nullptr;
}

void CCommonExportNetworkRequest::discardExportFile() {
  // The pointer is the guard, not the path: m_strTargetPath still names the last finished export,
  // which must not be deleted.
  if (!m_pFile) return;
  closeExportFile();
  QFile::remove(m_strTargetPath);
}
