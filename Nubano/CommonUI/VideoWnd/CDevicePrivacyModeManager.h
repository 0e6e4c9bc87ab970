#pragma once
// Asks the gateway, for one pane, whether a device's privacy mode (its closed camera) is on, and
// switches it off; each outcome goes to the pane as a DevicePrivacyModeStatus_t. Made by the pane
// when it first opens a device with the "CloseCamera" ability. GUI thread only.
#include <QJsonObject>
#include <QObject>

#include "Common/CNetWorkListener.h"
#include "Common/CDeviceRequest.h"
#include "CommonUI/VideoWnd/VideoRecords.h"

class IDevicePrivacyModeManagerListener {
 public:
  virtual void onDevicePrivacyModeNotify(DevicePrivacyModeStatus_t& status) = 0;

 protected:
  ~IDevicePrivacyModeManagerListener() = default;
};

class CDevicePrivacyModeManager : public QObject, public Common::CNetWorkListener {
  Q_OBJECT
 public:
  CDevicePrivacyModeManager(IDevicePrivacyModeManagerListener* listener, int wndIndex);
  ~CDevicePrivacyModeManager() override;

  void queryPrivacyMode(const ChannelInfo_t& channel);
  // A query or change is under way (its answer, error or time-out not handled yet).
  bool isQueryPending() const { return m_getRequest.running(); }
  bool isChangePending() const { return m_setRequest.running(); }
  void getDevicePrivacyMode();
  void setDevicePrivacyMode(bool enable);

  void onNetWorkDataCallBack(QByteArray data, QString tag) override;
  void onNetWorkRawHeaderCallBack(QList<QPair<QByteArray, QByteArray>> headers, QString tag) override;
  void onNetWorkFinished(QString tag) override;
  void onNetWorkError(int code, QString text, QString tag) override;

 public slots:
  void onClickPrivacyModeCloseBtn();

 private:
  QString tag(const char* name) const;
  Common::CDeviceRequest* requestOf(const QString& tag);
  void handleReply(const QString& tag, const QJsonObject& reply);
  void report(const QString& code, const QString& message, const QString& status);

  IDevicePrivacyModeManagerListener* m_pListener;
  int m_iWndIndex;
  ChannelInfo_t m_channel;
  Common::CDeviceRequest m_getRequest{this};
  Common::CDeviceRequest m_setRequest{this};
};
