#pragma once
// The logic half of the message-detail page: receives the page calls of module 301 (the alarm
// message's dialog and video rectangles, live video, the recording around the alarm) and keeps
// the last record request for replays. Owned by the message widget (QMessageDetail). GUI thread
// only.
#include <QList>
#include <QString>

#include "CommonUI/VideoWnd/VideoRecords.h"
#include "Web/IWebListener.h"

namespace Web {
class IWebViewManager;
}

// One "OpenRecord": the alarm time and the half-length of the window around it.
struct OpenRecordInfo_t {
  qint64 recordTime = 0;          // ms since 1970-01-01 UTC
  qint64 recordLengthOfTime = 0;  // seconds before and after the alarm
  QList<ChannelInfo_t> channels;
};

// The seconds that a record request plays and queries. The window is [alarm - length, alarm +
// length]; a request of length 0 (or less) plays kMinHalfWindow seconds on each side instead of
// one still moment, and queries from its begin until now, as the page means by length 0.
struct AlarmWindow {
  static constexpr int kMinHalfWindow = 10;
  int playBegin = 0;
  int playEnd = 0;
  int queryBegin = 0;
  int queryEnd = 0;
};
AlarmWindow alarmWindow(const OpenRecordInfo_t& info, qint64 nowSeconds);

// What the message widget does for the page.
class IMessageDetailListener {
 public:
  virtual void setWndRect(int x, int y, int width, int height) = 0;
  virtual void setDialogRect(int x, int y, int width, int height) = 0;
  virtual void openVideo(QList<ChannelInfo_t> channels) = 0;
  virtual void closeVideo(QList<ChannelInfo_t> channels) = 0;
  virtual void openRecord(OpenRecordInfo_t* info) = 0;
};

class CMessageDetail final : public Web::IWebListener {
 public:
  static constexpr int kModule = 301;

  CMessageDetail(int module, IMessageDetailListener* listener);
  ~CMessageDetail();
  CMessageDetail(const CMessageDetail&) = delete;
  CMessageDetail& operator=(const CMessageDetail&) = delete;

  // Registers for the page's five methods; a null manager changes nothing.
  void setWebViewManager(Web::IWebViewManager* manager);
  void onRPCCall(Web::CWebBaseMsg* message) override;

  void setRecordInfo(const OpenRecordInfo_t& info) { m_recordInfo = info; }
  OpenRecordInfo_t getRecordInfo() const { return m_recordInfo; }
  // The page learns nothing of this pane's window states.
  void onWndVideoStatusNotify(int wndIndex, int status, VideoWndInfo_t info);
  void replyMessageNotify(QString& messageID);

 private:
  void onDialogRect(Web::CWebBaseMsg* message);
  void onSetWndRect(Web::CWebBaseMsg* message);
  void onOpenVideo(Web::CWebBaseMsg* message);
  void onOpenRecord(Web::CWebBaseMsg* message);
  void onCloseVideo(Web::CWebBaseMsg* message);

  int m_iModule;
  IMessageDetailListener* m_pListener;
  Web::IWebViewManager* m_pManager = nullptr;
  OpenRecordInfo_t m_recordInfo;
};
