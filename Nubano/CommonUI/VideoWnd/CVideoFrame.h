#pragma once
// The model behind one video grid: owns the grid's panes, knows the applied split layout and the
// selected window, lays the panes into the layout's cells, opens lists of channels into
// consecutive windows (enlarging the layout when too few are free), closes windows by index or by
// channel, passes the selected window's commands to its pane, keeps the grid's options, runs the
// record queries of its windows against the media library and steps a playback across record
// segments. QVideoFrame creates one and is its listener. GUI thread, except NotifyMediaEvent.
#include <QList>
#include <QMap>
#include <QRectF>
#include <vector>

#include "CommonUI/VideoWnd/CGuiHandOff.h"
#include "CommonUI/VideoWnd/CRecordDayCache.h"
#include "CommonUI/VideoWnd/VideoRecords.h"
#include "Web/WebRecords.h"
#include "strevo/IStrevo.h"

class QVideoWnd;
class QWidget;

class IVideoFrameListener {
 public:
  virtual void onWndCreated(QVideoWnd* wnd, int index) = 0;
  // result: what the pane's startRealPlay returned.
  virtual void onBeforeOpenNewVideo(QVideoWnd* wnd, int index, int result) = 0;
  virtual void onSelectWnd(int index) = 0;
  virtual void onRelayoutWnds() = 0;
  virtual void onEndQueryRecord(RecordQueryResult_t result) = 0;
  virtual void onEndQueryRecordBitmap(QueryRecordBitmapResult_t result) = 0;

 protected:
  ~IVideoFrameListener() = default;
};

class CVideoFrame : public Strevo::IMediaObserver {
 public:
  // Grid options.
  static constexpr int kOptionSelectedBorder = 0;
  static constexpr int kOptionQueryWhenPlaying = 1;
  static constexpr int kOptionQueryOffline = 2;
  static constexpr int kOptionKeepAspect = 3;
  // The play panel steps by this many seconds; it is also the threshold at segment edges.
  static constexpr int kStepSeconds = 15;

  CVideoFrame(int frameId, IVideoFrameListener* listener);
  ~CVideoFrame() override;
  CVideoFrame(const CVideoFrame&) = delete;
  CVideoFrame& operator=(const CVideoFrame&) = delete;

  void createWnds(int n, QWidget* parent);
  QVideoWnd* getWnd(int i) const { return m_windows.value(i, nullptr); }
  int wndCount() const { return m_windows.size(); }
  int layoutWndCount() const { return m_iLayoutWndCount; }
  int visibleWndCount() const { return m_iVisibleWndCount; }
  void setVisibleWndCount(int count) { m_iVisibleWndCount = count; }
  int layoutIndex() const { return m_iLayoutIndex; }
  int selectedWndIndex() const { return m_iSelectedWndIndex; }
  void setSelectedWndIndex(int i) { m_iSelectedWndIndex = i; }
  int frameId() const { return m_iFrameId; }
  void setWndOption(int key, bool on) { m_options[key] = on; }
  bool wndOption(int key) const { return m_options.value(key, false); }
  void applyWndOptionToWnds(int key, bool value);
  void setSplitCount(int count);
  void setLayout(int index);
  QRectF cellRect(int window, const QRectF& area, int shown) const;

  void openVideo(const QList<ChannelInfo_t>& channels);
  void reopenVideo(int i);
  int openChannelInWnd(QVideoWnd* wnd, const ChannelInfo_t& channel, bool reset);
  void closeChannels(const QList<ChannelInfo_t>& channels);
  void removeChannels(const QList<ChannelInfo_t>& channels);
  void closeWnd(int i);
  void closeAllWnds();
  void setWndChannelInfo(int i, const ChannelInfo_t& channel);
  VideoWndInfo_t getVideoWndInfo(int i) const;
  void setVideoWndInfo(int i, const VideoWndInfo_t& info);
  channelSnapShotInfo_t getChannelSnapShotInfo(int i);
  void openPlayback(int i, int begin, int end);
  QList<qint64> getFrameTimes() const;
  RecordCache_t getRecordQueryResult(int i) const;
  void applyPrivacyModeChange(const DevicePrivacyModeChange_t& change);

  int setSpeed(int speed);
  int pauseVideo(bool pause);
  int recordVideo(bool start);
  int snapshotVideo();
  int talkVideo(bool start);
  int openAudio(bool on);
  int closeAllAudio(bool on);
  int changeDefinition(int mode);
  int setRecordType(int source);
  int openSoundAlarm(bool on);
  int openLightAlarm(bool on);
  int stepPlayback(int seconds);

  void startQueryRecord(int window, int purpose, const QString& begin, const QString& end, int queryTime,
                        const ChannelInfo_t& channel, int recordSource);
  void queryRecordBitmap(int window, int year, int month);
  int isTimeInRecord(int window, unsigned t) const;
  int isRangeInRecord(int window, unsigned begin, unsigned end) const;

  // Media library thread: copied and handed to the GUI thread.
  void NotifyMediaEvent(const Strevo::MediaEvent& event) override;

 private:
  void autoSplit(int count, int free, int n);
  QVideoWnd* selectedWnd() const { return getWnd(m_iSelectedWndIndex); }
  template <class Action>
  void forEachChannelWnd(const QList<ChannelInfo_t>& channels, Action action);
  void handleMediaEvent(const Strevo::MediaEvent& event);
  int stepForward(QVideoWnd* w, qint64 t, int step, const RecordInfo_t& current, const RecordCache_t& cache);
  int stepBack(QVideoWnd* w, qint64 t, int step, const RecordInfo_t& current, const RecordCache_t& cache);
  void playFrom(qint64 begin);

  IVideoFrameListener* m_pListener;
  QMap<int, QVideoWnd*> m_windows;
  int m_iLayoutWndCount = 0;
  int m_iVisibleWndCount = 0;
  QMap<int, std::vector<int>> m_cellMap;
  int m_iLayoutIndex = 1;
  int m_iSelectedWndIndex = 0;
  int m_iFrameId;
  QMap<int, bool> m_options;
  CGuiHandOff* m_pHandOff;
};
