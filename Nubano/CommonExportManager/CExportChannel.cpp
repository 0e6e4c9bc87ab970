#include "CommonExportManager/CExportChannel.h"

#include <condition_variable>
#include <mutex>

#include "Common/CNetWork.h"
#include "Common/CNetWorkListener.h"
#include "Common/CTrustStore.h"
#include "ConfigInfo/CBaseInfo.h"

const qint64 CExportChannel::kInFlightBytes = 8 * 1024 * 1024;

// What the two threads share: which request is current, and how many of its bytes wait for the
// listener.
struct CExportChannel::Shared {
  std::mutex mutex;
  std::condition_variable drained;
  quint64 serial = 0;
  qint64 inFlight = 0;
  bool closing = false;
};

// Lives in the channel's thread: runs the CNetWork there and passes what it reports on.
class CExportChannel::Relay : public QObject, public Common::CNetWorkListener {
 public:
  Relay(CExportChannel* channel, std::shared_ptr<Shared> shared) : m_pChannel(channel), m_shared(std::move(shared)) {}
  ~Relay() override { delete m_pNetWork; }

  void start(quint64 serial, const Request& r) {
    if (!m_pNetWork) {
      m_pNetWork = new Common::CNetWork(QString());
      m_pNetWork->setListener(this);
    }
    m_serial = serial;
    m_pNetWork->setUrl(r.url);
    m_pNetWork->setContentType(r.contentType);
    m_pNetWork->setAcceptLanguage(r.language);
    m_pNetWork->setTimeOffset(r.timeOffset);
    m_pNetWork->setAuthorization(r.token);
    if (r.post) {
      m_pNetWork->postRequest(r.body);
    } else {
      m_pNetWork->getRequest();
    }
  }

  void abort(quint64 serial) {
    if (serial == m_serial && m_pNetWork) m_pNetWork->abortRequest();
  }

  void onNetWorkRawHeaderCallBack(QList<QPair<QByteArray, QByteArray>> headers, QString) override {
    if (!current()) return;
    const quint64 serial = m_serial;
    const int status = m_pNetWork->replyStatusCode();
    CExportChannel* channel = m_pChannel;
    QMetaObject::invokeMethod(channel, [channel, serial, status, headers] { channel->onHeaders(serial, status, headers); },
                              Qt::QueuedConnection);
  }

  void onNetWorkDataCallBack(QByteArray data, QString) override {
    {
      // The transfer pauses here while the listener is behind; the network layer then stops
      // reading the socket once its own buffer is full.
      std::unique_lock<std::mutex> lock(m_shared->mutex);
      m_shared->drained.wait(lock, [&] {
        return m_shared->inFlight < kInFlightBytes || m_shared->serial != m_serial || m_shared->closing;
      });
      if (m_shared->serial != m_serial || m_shared->closing) return;
      m_shared->inFlight += data.size();
    }
    const quint64 serial = m_serial;
    CExportChannel* channel = m_pChannel;
    QMetaObject::invokeMethod(channel, [channel, serial, data] { channel->onData(serial, data); }, Qt::QueuedConnection);
  }

  void onNetWorkFinished(QString) override {
    if (!current()) return;
    const quint64 serial = m_serial;
    CExportChannel* channel = m_pChannel;
    QMetaObject::invokeMethod(channel, [channel, serial] { channel->onFinished(serial); }, Qt::QueuedConnection);
  }

  void onNetWorkError(int code, QString text, QString) override {
    if (!current()) return;
    const quint64 serial = m_serial;
    CExportChannel* channel = m_pChannel;
    QMetaObject::invokeMethod(channel, [channel, serial, code, text] { channel->onError(serial, code, text); },
                              Qt::QueuedConnection);
  }

 private:
  bool current() {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->serial == m_serial && !m_shared->closing;
  }

  CExportChannel* m_pChannel;
  std::shared_ptr<Shared> m_shared;
  Common::CNetWork* m_pNetWork = nullptr;
  quint64 m_serial = 0;
};

CExportChannel::CExportChannel() : m_shared(std::make_shared<Shared>()) {
  // Made here, on the owner's thread, as a CNetWork of its own would: the channel's thread only uses them.
  ConfigInfo::CBaseInfo::getInstance();
  Common::loadTrustStoreFromEnvironment();
  m_thread.setObjectName(QStringLiteral("Export channel"));
  m_pRelay = new Relay(this, m_shared);
  m_pRelay->moveToThread(&m_thread);
  m_thread.start();
}

CExportChannel::~CExportChannel() {
  m_pListener = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->closing = true;
  }
  m_shared->drained.notify_all();
  // The relay and its CNetWork end in their own thread; a transfer in flight ends with them.
  Relay* relay = m_pRelay;
  QMetaObject::invokeMethod(relay, [relay] { delete relay; }, Qt::BlockingQueuedConnection);
  m_thread.quit();
  m_thread.wait();
}

void CExportChannel::getRequest() { send(false, QString()); }

void CExportChannel::postRequest(const QString& body) { send(true, body); }

void CExportChannel::send(bool post, const QString& body) {
  stopCurrent();
  Request r = m_request;
  r.post = post;
  r.body = body;
  const quint64 serial = m_serial;
  Relay* relay = m_pRelay;
  QMetaObject::invokeMethod(relay, [relay, serial, r] { relay->start(serial, r); }, Qt::QueuedConnection);
}

void CExportChannel::abortRequest() {
  const quint64 aborted = m_serial;
  stopCurrent();
  Relay* relay = m_pRelay;
  QMetaObject::invokeMethod(relay, [relay, aborted] { relay->abort(aborted); }, Qt::QueuedConnection);
}

// What the relay still has of the running request is dropped, and a relay waiting for the
// listener goes on.
void CExportChannel::stopCurrent() {
  ++m_serial;
  m_iStatus = 0;
  {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->serial = m_serial;
    m_shared->inFlight = 0;
  }
  m_shared->drained.notify_all();
}

void CExportChannel::onHeaders(quint64 serial, int status, const QList<QPair<QByteArray, QByteArray>>& headers) {
  if (serial != m_serial || !m_pListener) return;
  m_iStatus = status;
  m_pListener->onNetWorkRawHeaderCallBack(headers, QString());
}

void CExportChannel::onData(quint64 serial, const QByteArray& data) {
  if (serial != m_serial) return;
  {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->inFlight -= data.size();
  }
  m_shared->drained.notify_all();
  if (m_pListener) m_pListener->onNetWorkDataCallBack(data, QString());
}

void CExportChannel::onFinished(quint64 serial) {
  if (serial != m_serial || !m_pListener) return;
  m_pListener->onNetWorkFinished(QString());
}

void CExportChannel::onError(quint64 serial, int code, const QString& text) {
  if (serial != m_serial || !m_pListener) return;
  m_pListener->onNetWorkError(code, text, QString());
}
