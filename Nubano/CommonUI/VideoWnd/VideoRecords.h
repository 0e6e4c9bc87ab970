/*
 * Defines plain value structs whose members carry their own defaults, so a fresh instance is fully
 * initialised before anyone fills it. VideoWndInfo_t and RecordQueryResult_t hold other records by
 * value, which makes a copy of them self-contained. A type has to be declared as a metatype at the
 * end of the header and also registered at run time, so a default instance must exist before the
 * first queued signal that carries it.
 */
#pragma once
// The value records that travel between the pages, the video grid, the panes, their media
// controllers, the play panel and the event hub, queued signals included. Each record with a
// metatype registers it whenever a default instance is built.
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <vector>

struct ChannelInfo_t {
  ChannelInfo_t();
  QString shopCode;
  QString shopName;
  QString token;
  QString deviceId;
  QString deviceName;
  QString devAbility;
  QString chnAbility;
  QString deviceModel;
  QString brand = QStringLiteral("general");
  // The ids and sources in this record start at -1 because 0 could be a real value.
  int platForm = -1;
  int accessSource = -1;
  QString account;
  QString password;  // carried only: never shown or logged
  int wndId = -1;
  int channelId = -1;
  QString channelName;
  int definitionMode = 1;
  int isOnline = 0;
  int parentIsOnline = 0;
  bool valid = false;
  int lowPowerState = 0;
  bool lowPowerFlag = false;
};

struct VideoEnc_t {
  VideoEnc_t();
  VideoEnc_t(int w, int h);
  int width = 0;
  int height = 0;
};

struct VideoWndInfo_t {
  VideoWndInfo_t();
  ChannelInfo_t channelInfo;
  bool recording = false;
  QDateTime recordStartTime;
  bool talking = false;
  bool audioOn = false;
  bool paused = false;
  bool bPTZWidgetShow = false;
  bool lightOn = false;
  bool sirenOn = false;
  QString thumbnailPath;
  QString recordFilePath;
  QString snapshotFilePath;
  int playMode = 0;
  int recordSource = 0;  // the user settings' record type when built
  int speed = 1;
  VideoEnc_t videoEnc;
  bool messageVideo = false;
};
typedef VideoWndInfo_t VideoWndInfo;

// Has no metatype of its own and travels inside RecordQueryResult_t. StrevoRecords fills
// extraValue from the library's llSize, index from nIndex and extraFlag from nFlag.
struct RecordInfo_t {
  QString recordId;
  QString beginTime;
  QString endTime;
  QString extraText1;
  QString extraText2;
  qint64 extraValue = 0;
  int index = -1;
  int extraFlag = 0;
};

struct RecordQueryResult_t {
  RecordQueryResult_t();
  int wndIndex = -1;
  int recordSource = 0;
  int requesterId = -1;
  QString beginTime;
  QString endTime;
  int queryTime = 0;
  int purpose = 0;
  // Starts at -1, while the result of QueryRecordBitmapResult_t starts at 0, so one test for an
  // unfilled record does not fit both.
  int result = -1;
  int answerNo = 0;
  bool lastAnswer = false;
  bool newRecords = false;
  std::vector<RecordInfo_t> records;
};

struct QueryRecordBitmapResult_t {
  QueryRecordBitmapResult_t();
  int result = 0;
  // An unfilled record names January 2021, which looks like a real month.
  int year = 2021;
  int month = 1;
  QString bitmap;
};

struct DevicePrivacyModeStatus_t {
  DevicePrivacyModeStatus_t();
  // The code and the status are texts, so they have to be compared as texts.
  QString code = QStringLiteral("0");
  QString message;
  QString status = QStringLiteral("off");
};

struct channelSnapShotInfo_t {
  channelSnapShotInfo_t();
  QString filePath;
  QString fileData;
  QString deviceId;
  int channelId = 0;
};

struct ChannelPTZParams_t {
  ChannelPTZParams_t();
  QString deviceId;
  // Starts at 0, unlike the channelId of ChannelInfo_t, which starts at -1.
  int channelId = 0;
  bool fullScreen = false;
  bool showPTZ = false;
  int accessSource = -1;
};

struct VideoStatus_t {
  VideoStatus_t();
  int status = -1;
  int playState = 0;
  QString message;
  int code = -1;
  int width = 0;
  int height = 0;
};

struct VideoTalkStatus_t {
  VideoTalkStatus_t();
  int status = -1;
  int operation = -1;
};

// The macro has to stand outside any namespace and after the complete type.
Q_DECLARE_METATYPE(ChannelInfo_t)
Q_DECLARE_METATYPE(VideoEnc_t)
Q_DECLARE_METATYPE(VideoWndInfo_t)
Q_DECLARE_METATYPE(RecordQueryResult_t)
Q_DECLARE_METATYPE(QueryRecordBitmapResult_t)
Q_DECLARE_METATYPE(DevicePrivacyModeStatus_t)
Q_DECLARE_METATYPE(channelSnapShotInfo_t)
Q_DECLARE_METATYPE(ChannelPTZParams_t)
Q_DECLARE_METATYPE(VideoStatus_t)
Q_DECLARE_METATYPE(VideoTalkStatus_t)
