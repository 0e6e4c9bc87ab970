#pragma once
// The logic half of the remote-door page: receives the page calls of module 200, sends the page a
// thumbnail of the door window's last picture before the window switches channel, and tells the
// page when the user asks for the door to be opened. Owned by the door widget (QRemoteDoor). GUI
// thread only.
#include <QList>
#include <QString>

#include "CommonUI/VideoWnd/VideoRecords.h"
#include "Web/IWebListener.h"

namespace Web {
class IWebViewManager;
}

// What the door widget does for the page.
class IRemoteDoorListener {
 public:
  virtual void setWndRect(int x, int y, int width, int height) = 0;
  virtual void openVideo(QList<ChannelInfo_t> channels) = 0;
  virtual void closeVideo(QList<ChannelInfo_t> channels) = 0;
  virtual void deviceStatusChanged(ChannelInfo_t channel, QString status) = 0;
  virtual channelSnapShotInfo_t getChannelSnapShotInfo() = 0;
};

class CRemoteDoor final : public Web::IWebListener {
 public:
  static constexpr int kModule = 200;

  CRemoteDoor(int module, IRemoteDoorListener* listener);
  ~CRemoteDoor();
  CRemoteDoor(const CRemoteDoor&) = delete;
  CRemoteDoor& operator=(const CRemoteDoor&) = delete;

  // Registers for the page's four methods; a null manager changes nothing.
  void setWebViewManager(Web::IWebViewManager* manager);
  void onRPCCall(Web::CWebBaseMsg* message) override;

  void onWndVideoStatusNotify(int wndIndex, int status, VideoWndInfo_t info);
  void onWndSelectedNotify(int wndIndex, int status, VideoWndInfo_t info);
  void onRemoteOpenDoorNotify(int wndIndex, VideoWndInfo_t info);
  // The picture file as Base64 in "SendFileData"; nothing is sent when the file does not open.
  void sendSnapShotData(channelSnapShotInfo_t info);

 private:
  void onSetWndRect(Web::CWebBaseMsg* message);
  void onOpenVideo(Web::CWebBaseMsg* message);
  void onCloseVideo(Web::CWebBaseMsg* message);
  void onDeviceStatus(Web::CWebBaseMsg* message);

  int m_iModule;
  IRemoteDoorListener* m_pListener;
  Web::IWebViewManager* m_pManager = nullptr;
};
