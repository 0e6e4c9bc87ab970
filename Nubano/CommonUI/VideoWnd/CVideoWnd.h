#pragma once
// The media controller of one video pane: holds the pane's window record, owns the media library's
// player for the pane, shares the library's talk object, and does what the pane asks of the media
// library (live video, playback, speed, seek, pause, sound, talk, local recording, snapshots, the
// last-frame picture). It keeps the pane's record segments of up to three days, hands the library's
// player and talk events to the GUI thread as VideoStatus_t / VideoTalkStatus_t records, forwards
// the overlay draw callback, and makes the pane's device requests. Made and driven by QVideoWnd
// on the GUI thread.
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>
#include <atomic>

#include "Common/CNetWorkListener.h"
#include "Common/CDeviceRequest.h"
#include "CommonUI/VideoWnd/CGuiHandOff.h"
#include "CommonUI/VideoWnd/CRecordDayCache.h"
#include "CommonUI/VideoWnd/VideoRecords.h"
#include "strevo/IStrevo.h"
#include "win/WinTypes.h"

class QTimer;
namespace Common {
class CNetWork;
}

// What a controller tells its pane.
class IVideoWndListener {
 public:
  // GUI thread, for every player event of the pane's current player.
  virtual void onVideoStatusNotify(VideoStatus_t status) = 0;
  // GUI thread, for every talk event of this pane's player.
  virtual void onVideoTalkStatusNotify(VideoTalkStatus_t status) = 0;
  // The media library's drawing thread, synchronously, each time a frame is drawn; the device
  // context is valid only during the call.
  virtual void drawOsd(HDC hdc, HWND hwnd) = 0;
  // GUI thread, when a signal-strength reply arrives.
  virtual void onDeviceSignalNotify(int intensity) = 0;

 protected:
  ~IVideoWndListener() = default;
};

class CVideoWnd : public QObject,
                  public Strevo::IVideoObserver,
                  public Strevo::ITalkObserver,
                  public Common::CNetWorkListener {
  Q_OBJECT
 public:
  // Window option keys.
  static constexpr int kOptionKeepAspect = 0;

  CVideoWnd(IVideoWndListener* listener, int wndIndex);
  ~CVideoWnd() override;

  int getWndIndex() const { return m_iWndIndex; }
  void setSurfaceHandle(HWND handle) { m_surfaceHandle = handle; }
  HWND getSurfaceHandle() const { return m_surfaceHandle; }
  void setWndOption(int key, bool value) { m_wndOptions[key] = value; }
  bool getWndOption(int key) const { return m_wndOptions.value(key, false); }

  VideoWndInfo_t getVideoWndInfo() const { return m_wndInfo; }
  void setVideoWndInfo(const VideoWndInfo_t& info) { m_wndInfo = info; }
  ChannelInfo_t getChannelInfo() const { return m_wndInfo.channelInfo; }
  void updateWndInfo(const QString& key, const QVariant& value);
  VideoEnc_t getVideoSize() const { return m_wndInfo.videoEnc; }
  void resetWnd();

  int openRealVideo(const ChannelInfo_t& channel);
  // Times in seconds since 1970.
  int openPlayback(unsigned begin, int end);
  void stopVideo();
  int getVideoState() const;
  int getPlayMode() const;
  void setOpenPending(bool pending) { m_bOpenPending = pending; }
  bool isOpenPending() const { return m_bOpenPending; }

  int setPlaySpeed(int speed);
  int seek(int time);
  int pauseVideo(bool pause);
  int isPlayByTime() const;
  // Seconds since 1970 of the frame shown in playback; 0 otherwise.
  qint64 getFrameTime() const;
  int getRecordBeginTime() const;
  RecordInfo_t getCurrentRecordInfo() const;
  // Also called on the drawing thread (the overlay's rate line).
  double getFrameRate() const;
  int setRecordType(int source);
  int rewake();

  int recordVideo(bool start);
  int snapshotVideo();
  QString captureLastFrame();
  int talk(bool start);
  int setAudio(bool on);

  void addDayRecords(const QString& day, const RecordQueryResult_t& result) { m_recordCache.addDayRecords(day, result); }
  RecordQueryResult_t getDayRecords(const QString& day) const { return m_recordCache.dayRecords(day); }
  void clearRecordCache() { m_recordCache.clear(); }
  RecordCache_t getRecordCache() const { return m_recordCache.records(); }

  QString playbackErrorText(const QString& text, int code) const;
  // UTF-8 to the wide text the overlay draws; 0 when source or target is missing.
  int convertText(const char* source, int sourceLength, char* target, int targetLength) const;

  // The device requests (siren, white light, SIM signal). A request is pending from the click
  // until its reply, error or time-out has been handled.
  int openLightAlarm(bool on);
  int openSoundAlarm(bool on);
  bool isLightPending() const { return m_lightRequest.running(); }
  bool isSirenPending() const { return m_sirenRequest.running(); }
  bool isSignalPending() const { return m_signalRequest.running(); }
  int sirenSeconds() const { return m_iSirenSeconds; }
  // The longest siren countdown the gateway's answer may start.
  static constexpr int kMaxSirenSeconds = 600;

  // Media library threads.
  void NotifyVideoState(int nKind, int nState, const char* szMessage, int nCode, int nWidth, int nHeight) override;
  void NotifyTalkState(int nResult, int nOperation, void* hPlayer) override;

  void onNetWorkDataCallBack(QByteArray data, QString tag) override;
  void onNetWorkRawHeaderCallBack(QList<QPair<QByteArray, QByteArray>> headers, QString tag) override;
  void onNetWorkFinished(QString tag) override;
  void onNetWorkError(int code, QString text, QString tag) override;

  // The event conversions (pure, for tests).
  static VideoStatus_t toVideoStatus(int kind, int state, const char* message, int code, int width, int height);
  static VideoTalkStatus_t toTalkStatus(int result, int operation);

 public slots:
  void onSoundAlarmTimeout();
  void queryDeviceSignal();

 private:
  static void drawCallback(int port, HDC hdc, HWND hwnd, void* user);
  Strevo::VideoPlay* player() const { return m_player.load(std::memory_order_acquire); }
  bool isPlaying() const;
  bool createPlayer(int mode);
  QString takeFramePicture(const QString& old);
  QString mediaFolder(const QString& base, const char* function);
  void handlePlayerEvent(int kind, const VideoStatus_t& status);
  void handleTalkEvent(int result, int operation, void* handle);
  void releaseTalk();
  Common::CDeviceRequest* requestOf(const QString& tag);
  void handleDeviceReply(const QString& tag, const QJsonObject& reply);
  void handleSirenReply(const QJsonObject& reply);
  void restoreAfterFailure(const QString& name, const QString& notice);
  void setSirenCountdown(bool on, int seconds);

  std::atomic<IVideoWndListener*> m_listener;
  int m_iWndIndex;
  HWND m_surfaceHandle = 0;
  VideoWndInfo_t m_wndInfo;
  CRecordDayCache m_recordCache;
  QString m_lastFramePicture;
  std::atomic<Strevo::VideoPlay*> m_player{nullptr};
  Strevo::AudioTalk* m_talker = nullptr;
  bool m_bOpenPending = true;
  QMap<int, bool> m_wndOptions;
  Common::CDeviceRequest m_lightRequest{this};
  Common::CDeviceRequest m_sirenRequest{this};
  Common::CDeviceRequest m_signalRequest{this};
  int m_iSirenSeconds = 0;
  QTimer* m_pSirenTimer = nullptr;
  // The button states before the first click still unanswered: what a failure puts back.
  bool m_bLightBefore = false;
  bool m_bSirenBefore = false;

  // Each player gets a new number; events carry the number of the player that sent them, so that
  // events of a replaced player are dropped. Read on the library's threads.
  std::atomic<quint64> m_playGeneration{0};
  quint64 m_talkGeneration = 0;  // the player a talk of this pane was started with
  CGuiHandOff* m_pHandOff;  // child: events still queued go with the controller
};
