/*
 * Registers each record type with Qt's metatype system from its default constructor, so that
 * queued signals can carry it. Copying an instance registers nothing.
 */
#include "CommonUI/VideoWnd/VideoRecords.h"

#include "ConfigInfo/CUserConfig.h"

ChannelInfo_t::ChannelInfo_t() { qRegisterMetaType<ChannelInfo_t>("ChannelInfo_t"); }

VideoEnc_t::VideoEnc_t() { qRegisterMetaType<VideoEnc_t>("VideoEnc_t"); }
// Does not register the type; only the default constructor does.
VideoEnc_t::VideoEnc_t(int w, int h) : width(w), height(h) {}

// Building one also reads the user settings, and the members' constructors register their own
// types.
VideoWndInfo_t::VideoWndInfo_t() : recordSource(ConfigInfo::CUserConfig::getInstance()->getRecordConfig().RecType) {
  // Queued connections look types up by the name written in the signal, so the typedef's name is
  // registered too.
  qRegisterMetaType<VideoWndInfo_t>("VideoWndInfo");
  qRegisterMetaType<VideoWndInfo_t>("VideoWndInfo_t");
}

RecordQueryResult_t::RecordQueryResult_t() { qRegisterMetaType<RecordQueryResult_t>("RecordQueryResult_t"); }

QueryRecordBitmapResult_t::QueryRecordBitmapResult_t() {
  qRegisterMetaType<QueryRecordBitmapResult_t>("QueryRecordBitmapResult_t");
}

DevicePrivacyModeStatus_t::DevicePrivacyModeStatus_t() {
  qRegisterMetaType<DevicePrivacyModeStatus_t>("DevicePrivacyModeStatus_t");
}

channelSnapShotInfo_t::channelSnapShotInfo_t() { qRegisterMetaType<channelSnapShotInfo_t>("channelSnapShotInfo_t"); }

ChannelPTZParams_t::ChannelPTZParams_t() { qRegisterMetaType<ChannelPTZParams_t>("ChannelPTZParams_t"); }

VideoStatus_t::VideoStatus_t() { qRegisterMetaType<VideoStatus_t>("VideoStatus_t"); }

VideoTalkStatus_t::VideoTalkStatus_t() { qRegisterMetaType<VideoTalkStatus_t>("VideoTalkStatus_t"); }
