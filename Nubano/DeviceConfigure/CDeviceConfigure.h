#pragma once
// The device web configuration. It opens a device's own web page: asked by the page
// ("OpenDeviceWeb"), it has the media library map the device's web port through P2P onto a local
// port, opens that port on the loopback address in the system browser and tells the page whether
// it worked ("WebP2pState"). And once at start it fetches the account's device list from the
// gateway and registers every device, with its port and login, with the media library. The main
// window makes it at the first cloud token and deletes it before the media library shuts down.
#include <QByteArray>
#include <QObject>
#include <QString>

#include "Common/CNetWorkListener.h"
#include "Web/IWebListener.h"
#include "strevo/IStrevo.h"

class QJsonArray;
namespace Common {
class CNetWork;
}
namespace Web {
class IWebViewManager;
}

class CDeviceConfigure : public QObject,
                         public Common::CNetWorkListener,
                         public Strevo::IMediaObserver,
                         public Web::IWebListener {
  Q_OBJECT
 public:
  explicit CDeviceConfigure(QObject* parent = nullptr);
  ~CDeviceConfigure() override;

  void setWebViewManager(Web::IWebViewManager* manager);
  void onRPCCall(Web::CWebBaseMsg* msg) override;

  void requestDeviceList();
  void startWebP2p(QString deviceId, QString token);
  void openDeviceWebPage(QString deviceId);

  // The media library's thread: copies the event and hands it to the GUI thread.
  void NotifyMediaEvent(const Strevo::MediaEvent& event) override;

  void onNetWorkDataCallBack(QByteArray data, QString tag) override;
  void onNetWorkRawHeaderCallBack(QList<QPair<QByteArray, QByteArray>> headers, QString tag) override;
  void onNetWorkFinished(QString tag) override;
  void onNetWorkError(int code, QString text, QString tag) override;

  // The registration text of a device-list reply's "data" array (compact JSON, one object per device).
  static QByteArray deviceRegistration(const QJsonArray& devices);

 private:
  void onWebP2pPort(int result, const QString& deviceId);
  void webPageFailed();
  void registerDevices(const QByteArray& reply);

  Strevo::IStrevo* m_pStrevo = nullptr;
  Web::IWebViewManager* m_pWebViewManager = nullptr;
  Common::CNetWork* m_pNetWork = nullptr;
  QByteArray m_baReply;
};
