#pragma once
// Records that the feature pages build and the web bridge reads.
#include <QString>

#include "CommonUI/VideoWnd/VideoRecords.h"

// A window of a page's play panel, reported to the page.
struct WndNotifyInfo_t {
  int wndID = 0;
  int module = 0;  // 1 live view, 200 remote door
  int status = 0;
  ChannelInfo_t channel;
};

// One privacy-mode change that the page pushes; channelId -1 stands for every channel.
struct DevicePrivacyModeChange_t {
  QString deviceId;
  QString status;  // "on" or "off"
  int channelId = 0;
};
