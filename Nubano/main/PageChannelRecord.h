#pragma once
// How the feature pages turn the page's channel records (Web::ChannelInfo, filled by the web
// bridge) into the video panes' own (ChannelInfo_t): one rule for every page, which copies the
// field set of the page and call and marks the records of the calls that open video as valid.
// Called by the live-view, remote-door and message-detail pages.
#include <QList>
#include <QVector>

#include "CommonUI/VideoWnd/VideoRecords.h"
#include "Web/ChannelInfo.h"

enum class PageChannelFields {
  LiveViewOpen,       // live view "OpenVideo": all nineteen fields, valid
  RemoteDoorOpen,     // remote door "OpenVideo": all but chnAbility and parentIsOnline, valid
  MessageDetailOpen,  // message detail "OpenVideo" and "OpenRecord": all but parentIsOnline, valid
  Close,              // "CloseVideo" of every page: device and channel only, not valid
  DeviceStatus,       // "NotifyDeviceStatus": device and channel only, not valid
};

// Fields the set leaves out keep the ChannelInfo_t defaults.
ChannelInfo_t toPaneChannel(const Web::ChannelInfo& page, PageChannelFields fields);
// Every record, in list order.
QList<ChannelInfo_t> toPaneChannels(const QVector<Web::ChannelInfo>& page, PageChannelFields fields);
