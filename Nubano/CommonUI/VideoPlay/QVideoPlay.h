#pragma once
// The play panel: a video grid (QVideoFrame) above a control bar (QVideoBar). The record playback
// panel and the remote-door page work through it: it forwards their channel, record and playback
// requests to the grid, re-emits the grid's events, keeps the bar in step with the selected
// window, carries out the bar's clicks on the selected window, switches itself to full screen and
// back, and passes the selected window's PTZ target, siren and white-light states between the bar
// and the event hub. GUI thread only.
#include <QList>
#include <QRect>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include "CommonUI/VideoWnd/CRecordDayCache.h"
#include "CommonUI/VideoWnd/VideoRecords.h"
#include "Web/WebRecords.h"

class QVideoFrame;
class QVideoBar;
class QVideoWnd;

class QVideoPlay : public QWidget {
  Q_OBJECT
 public:
  // Panel modes: the grid's frame identifier of the page that builds the panel.
  static constexpr int kModeLiveView = 1;
  static constexpr int kModeRemoteDoor = 200;
  static const int kBarHeight = 50;

  QVideoPlay(int mode, int windowCount, int initialWindows, QWidget* parent = nullptr);
  ~QVideoPlay() override;

  void setWndOption(int key, bool on);
  void openVideo(const QList<ChannelInfo_t>& channels);
  void reopenVideo(int window);
  void closeChannels(const QList<ChannelInfo_t>& channels);
  void removeChannels(const QList<ChannelInfo_t>& channels);
  void closeWnd(int window);
  void selectWnd(int window);
  int selectedWndIndex() const;
  // A past day already cached is answered at once from the cache; today is always queried again.
  void queryRecord(int window, int purpose, const QString& begin, const QString& end, uint dayTime);
  void queryRecordBitmap(int window, int year, int month);
  RecordCache_t getRecordQueryResult(int window) const;
  // 0 when playing; -1 the day is not cached (or no grid), -2 no cached segment fits.
  int playbackByTime(int window, uint begin, uint end);
  int playbackFromTime(int window, uint begin);
  QList<qint64> getFrameTimes() const;
  channelSnapShotInfo_t getChannelSnapShotInfo(int window);
  void applyPrivacyModeChange(const DevicePrivacyModeChange_t& change);
  void setWndChannelInfo(int window, const ChannelInfo_t& channel);
  void setBarButtonsVisible(const QStringList& objectNames, bool visible);
  void setFullScreen(bool on);

  int mode() const { return m_iMode; }
  QVideoFrame* videoFrame() const { return m_pFrame; }
  QVideoBar* videoBar() const { return m_pBar; }

 signals:
  void sgnWndVideoStatusNotify(int iWndIndex, int iStatus, VideoWndInfo_t struChannelInfo);
  void sgnWndSelectedNotify(int iWndIndex, int iStatus, VideoWndInfo_t struChannelInfo);
  void sgnRecordTypeChangeNotify(int recordSource);
  void sgnBeforeOpenNewVideo(int iWndIndex);
  void sgnStartQueryRecordNotify(int iWndIndex, int iPurpose, QString queryTime);
  void sgnEndQueryRecordNotify(RecordQueryResult_t result);
  void sgnEndQueryRecordBitmapNotify(QueryRecordBitmapResult_t result);
  void sgnWndResetNotify(int iWndIndex);
  void sgnSplitWnd(int layoutIndex);
  void sgnRemoteOpenDoorNotify(int iWndIndex, VideoWndInfo_t struChannelInfo);

 public slots:
  void onVideoBarBtnClick(QString strObjName, QVariant state);
  void onVideoBarSplitChanged(int windowCount);
  void onVideoBarSpeedChanged(int speed);
  void onWndSelectedNotify(int iWndIndex, int iStatus, VideoWndInfo_t info);
  void onWndVideoStatusNotify(int iWndIndex, int iStatus, VideoWndInfo_t info);
  void onWndVideoTalkStatusNotify(int iWndIndex, int iOperation, VideoWndInfo_t info);
  void onSplitWnd(int layoutIndex);
  void onUpdateSoundAlarmBtnState(int iWndIndex, bool on, int seconds);
  void onUpdateLightAlarmBtnState(int iWndIndex, bool on);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Action;
  static const Action* actionOf(const QString& objectName);
  void configureForMode(int mode);
  void syncBarToWindow(int status, const VideoWndInfo_t& info);
  // True when the PTZ button is shown.
  bool syncLiveButtons(int status, const VideoWndInfo_t& info);
  void syncCloudPtzButtons(bool playing, const VideoWndInfo_t& info, bool hasPT);
  void sendPTZParams(ChannelPTZParams_t params);
  const QVideoWnd* selectedWnd() const;
  // After a failed action: the button shows its state before the click, then the whole bar shows
  // the selected window as it really is.
  void setBack(const QString& objectName, const QVariant& before);
  void resyncBar();
  void notify(const char* text);

  // The bar's button actions on the selected window.
  void closeAll(const QVariant& state);
  void fullScreen(const QVariant& state);
  void localRecord(const QVariant& state);
  void snapShot(const QVariant& state);
  void talk(const QVariant& state);
  void definition(const QVariant& state);
  void audio(const QVariant& state);
  void download(const QVariant& state);
  void recordType(const QVariant& state);
  void pause(const QVariant& state);
  void stepBack(const QVariant& state);
  void stepForward(const QVariant& state);
  void step(int seconds);
  void openDoor(const QVariant& state);
  void ptzControl(const QVariant& state);
  void soundAlarm(const QVariant& state);
  void lightAlarm(const QVariant& state);

  QVideoFrame* m_pFrame = nullptr;
  QVideoBar* m_pBar = nullptr;
  int m_iMode;
  QRect m_normalRect;
  // The window whose talk start this panel asked for and whose answer has not come yet; the grid
  // reports every talk answer alike (a stop's too), so only this one can tell of a failed start.
  int m_iTalkStartWindow = -1;
};
