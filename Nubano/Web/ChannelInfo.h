#pragma once
// One device channel as the page describes it in its video and record calls.
#include <QString>

namespace Web {

struct ChannelInfo {
  QString shopCode;
  QString shopName;
  QString token;
  QString deviceID;
  QString devName;
  QString chnAbility;
  QString devAbility;
  QString deviceModel;
  QString brand = QStringLiteral("general");
  int platForm = -1;
  int accessSource = -1;
  QString account;
  QString password;
  int wndID = -1;
  int channelID = -1;
  QString channelName;
  int definitionMode = 1;
  int isOnline = 0;
  int parentIsOnline = 0;

  ChannelInfo() = default;
  ChannelInfo(const ChannelInfo&) = default;
  ChannelInfo& operator=(const ChannelInfo&) = default;
};

}  // namespace Web
