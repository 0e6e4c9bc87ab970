#pragma once
// The remote-door page widget that the main window creates for the menu "accessControl": one
// video window of a door device in a play panel in door mode, over the rectangle the page sends.
// The panel's open-door button and window reports reach the page through the logic object
// (CRemoteDoor), which also sends the page the window's thumbnail before it switches channel.
#include "CRemoteDoor.h"
#include "QCustomWidget.h"

class QVideoPlay;

class QRemoteDoor : public QCustomWidget, public IRemoteDoorListener {
  Q_OBJECT
 public:
  explicit QRemoteDoor(QWidget* parent = nullptr);
  ~QRemoteDoor() override;
  void setWebViewManager(Web::IWebViewManager* manager);

  // IRemoteDoorListener
  void setWndRect(int x, int y, int width, int height) override;
  void openVideo(QList<ChannelInfo_t> channels) override;
  void closeVideo(QList<ChannelInfo_t> channels) override;
  void deviceStatusChanged(ChannelInfo_t channel, QString status) override;
  channelSnapShotInfo_t getChannelSnapShotInfo() override;

  QVideoPlay* videoPlay() const { return m_pPanel; }

 public slots:
  void onWndVideoStatusNotify(int wndIndex, int status, VideoWndInfo_t info);
  void onWndSelectedNotify(int wndIndex, int status, VideoWndInfo_t info);
  void onRemoteOpenDoorNotify(int wndIndex, VideoWndInfo_t info);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QVideoPlay* m_pPanel = nullptr;
  CRemoteDoor* m_pLogic = nullptr;
};
