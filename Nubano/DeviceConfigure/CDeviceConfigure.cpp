#include "DeviceConfigure/CDeviceConfigure.h"

CDeviceConfigure::CDeviceConfigure(QObject* parent) : QObject(parent) {}

void CDeviceConfigure::setWebViewManager(Web::IWebViewManager* manager) {
  if (manager) m_pWebViewManager = manager;
}

void CDeviceConfigure::requestDeviceList() { ++m_iDeviceListRequests; }
