#pragma once
// The device web configuration, made by the main window at the first cloud token. Placeholder
// until the device configuration is built: it counts the device-list requests it is asked for.
#include <QObject>

namespace Web {
class IWebViewManager;
}

class CDeviceConfigure : public QObject {
  Q_OBJECT
 public:
  explicit CDeviceConfigure(QObject* parent = nullptr);
  void setWebViewManager(Web::IWebViewManager* manager);
  void requestDeviceList();

  int deviceListRequests() const { return m_iDeviceListRequests; }

 private:
  Web::IWebViewManager* m_pWebViewManager = nullptr;
  int m_iDeviceListRequests = 0;
};
