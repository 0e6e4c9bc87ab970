#pragma once
// Records that the feature pages build and the web bridge reads.
#include <QString>

#include "CommonUI/VideoWnd/VideoRecords.h"

namespace Web {

// A window of a page's play panel, reported to the page ("VideoStatusChanged", "PlayWndSelected").
struct PlayWndInfo {
  int wndID = 0;
  int module = 0;  // 1 live view, 200 remote door
  int status = 0;
  ChannelInfo_t channel;
};

}  // namespace Web

// One privacy-mode change that the page pushes; channelID -1 stands for every channel.
struct DevicePrivacyModeChange_t {
  QString deviceID;
  QString status;  // "on" or "off"
  int channelID = 0;
};
