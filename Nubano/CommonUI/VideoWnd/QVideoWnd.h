#pragma once
// One window of the video grid. It owns the surface the player draws on, the window's media
// controller and, when a device needs them, the low-power status mask, the privacy mask and the
// privacy-mode manager. It decides what happens before a live open (offline channels are only
// stored, sleeping devices are woken, devices with a privacy mode are asked first), turns the
// player's reports into what the window shows, runs the sleep and wake-up flow of low-power
// devices, draws the overlay on the library's draw callback and offers selection, double click and
// a context menu. Created, laid out and driven by the grid (CVideoFrame / QVideoFrame).
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <mutex>

#include "CommonUI/VideoWnd/CDevicePrivacyModeManager.h"
#include "CommonUI/VideoWnd/CRecordDayCache.h"
#include "CommonUI/VideoWnd/CVideoWnd.h"
#include "CommonUI/VideoWnd/VideoRecords.h"

class QVideoSurface;
class QVideoWndStatusMask;
class QPrivacyModeWndMask;

enum Wnd_ActionType_e { WND_ACTION_SELECT = 0, WND_ACTION_SINGLE_VIEW = 1, WND_ACTION_CLOSE_ALL = 2 };
Q_DECLARE_METATYPE(Wnd_ActionType_e)

// What the overlay drawing may read: copied from the window record on the GUI thread, read on the
// drawing thread, both under the pane's mutex.
struct OsdInfo_t {
  bool recording = false;
  QDateTime recordStartTime;
  QString channelName;
};

class QVideoWnd : public QWidget, public IVideoWndListener, public IDevicePrivacyModeManagerListener {
  Q_OBJECT
 public:
  // Results of startRealPlay besides the controller's.
  static constexpr int kOpenUnavailable = -1;
  static constexpr int kOpenOfflineStored = -2;

  QVideoWnd(QWidget* parent, int wndIndex);
  ~QVideoWnd() override;

  int wndIndex() const { return m_iWndIndex; }

  int startRealPlay(ChannelInfo_t channel, const QString& picture);
  void openPlayback(int begin, int end, const QString& picture);
  void closeVideo();
  void resetWnd();
  void setChannelInfo(const ChannelInfo_t& channel);
  void setVideoWndInfo(const VideoWndInfo_t& info);
  VideoWndInfo_t getVideoWndInfo() const;
  int getVideoState() const;
  void setWndOption(int key, bool on);
  void setOpenPending(bool pending);
  bool isOpenPending() const;
  QString captureLastFrame();
  void refreshSurface();

  void addDayRecords(const QString& day, const RecordQueryResult_t& result);
  RecordQueryResult_t getDayRecords(const QString& day) const;
  void clearRecordCache();
  RecordCache_t getRecordCache() const;

  int setPlaySpeed(int speed);
  void seek(int time);
  int isPlayByTime() const;
  qint64 getFrameTime() const;
  RecordInfo_t getCurrentRecordInfo() const;
  int getRecordBeginTime() const;
  int pauseVideo(bool pause);
  int setAudio(bool on);
  int talk(bool start);
  int setRecordType(int source);
  int openSoundAlarm(bool on);
  int openLightAlarm(bool on);
  int recordVideo(bool on);
  int snapshotVideo();

  // IVideoWndListener
  void onVideoStatusNotify(VideoStatus_t status) override;
  void onVideoTalkStatusNotify(VideoTalkStatus_t status) override;
  void drawOsd(HDC hdc, HWND hwnd) override;
  void onDeviceSignalNotify(int intensity) override;
  // The overlay's lines (the drawing thread, inside drawOsd).
  void drawOsdText(HDC hdc, HWND hwnd, const QString& text, double x, double y);
  void drawRecordTime(HDC hdc, HWND hwnd, const QDateTime& start, double x, double y);

  // What a view of the pane shows (tests and the grid).
  QVideoSurface* surface() const { return m_pSurface; }
  CVideoWnd* controller() const { return m_pController; }
  QVideoWndStatusMask* statusMask() const { return m_pStatusMask; }
  QPrivacyModeWndMask* privacyMask() const { return m_pPrivacyMask; }
  bool isPrivacyOn() const { return m_bPrivacyOn; }
  bool isPrivacyPending() const { return m_bPrivacyPending; }
  OsdInfo_t osdSnapshot() const;

 signals:
  void sgnWndAction(int wndIndex, Wnd_ActionType_e action, QVariant value);
  void sgnVideoStatusNotify(VideoStatus_t struVideoStatus);
  void sgnVideoTalkStatusNotify(VideoTalkStatus_t struVideoTalkStatus);
  void sgnWndVideoStatusNotify(int iWndIndex, int iStatus, VideoWndInfo_t struChannelInfo);
  void sgnWndVideoTalkStatusNotify(int iWndIndex, int iOperation, VideoWndInfo_t struChannelInfo);
  void sgnWndResetNotify(int iWndIndex);

 public slots:
  void onWndVideoStatusNotify(VideoStatus_t status);
  void onWndVideoTalkStatusNotify(VideoTalkStatus_t status);
  void onUpdateVideoWndInfo(int wndIndex, QString key, QVariant value);
  void onHandleQueryRecordEvent();
  void onClickContinuePlayBtn();
  void onClickAwakenDeviceBtn();
  void onSleepCountDownTimeout();
  void onWakeUpCountDownTimeout();
  void onVideoMonitorWidgetSetMask(bool masked);
  void onWndStatusMaskHandleSetMask(bool bShow);
  void onPrivacyModeWndMaskHandleSetMask(bool bShow);
  void onVideoPlayFullScreen(bool fullScreen);
  void onWndStatusMaskHandleFullScreen(bool bFullScreen);
  void onPrivacyModeWndMaskFullScreen(bool bFullScreen);
  void onDevicePrivacyModeNotify(DevicePrivacyModeStatus_t& struDevicePrivacyModeStatus) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void handlePlaying();
  void handleStopped(const VideoStatus_t& status, bool wasPending);
  void handleWillSleep(const QString& message);
  void stopMediaOfRecord();
  void setLowPowerState(int state);
  void ensureStatusMask();
  void deleteStatusMask();
  void ensurePrivacy();
  void placeMask(QWidget* mask);
  bool showsOnScreen() const;
  void surfaceIdle();
  void surfaceLoading(const QString& picture);
  void refreshOsdSnapshot();
  void showStatusMaskIfNeeded();

  int m_iWndIndex;
  QVideoSurface* m_pSurface = nullptr;
  CVideoWnd* m_pController = nullptr;
  QVideoWndStatusMask* m_pStatusMask = nullptr;
  bool m_bFallbackRetry = false;
  bool m_bMonitorMasked = false;
  bool m_bLowPowerDevice = false;
  QPrivacyModeWndMask* m_pPrivacyMask = nullptr;
  CDevicePrivacyModeManager* m_pPrivacyManager = nullptr;
  bool m_bPrivacyOn = false;
  bool m_bPrivacyPending = false;  // a live open waits for the privacy-mode answer
  mutable std::mutex m_osdMutex;
  OsdInfo_t m_osd;
};
