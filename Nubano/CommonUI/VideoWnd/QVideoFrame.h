#pragma once
// The widget of a video grid: owns one grid model (CVideoFrame) and, through it, the panes as its
// children. It places the panes in the cells of the applied layout, paints the lines between them
// and the selected window's border, turns the model's reports into Qt signals, reacts to the
// panes' mouse actions (select, single-window view, close all), starts a window's default record
// query when a live window starts playing, and offers every grid operation to its owner (the play
// panel, the message page, the live-view page).
#include <QColor>
#include <QList>
#include <QRegion>
#include <QWidget>

#include "CommonUI/VideoWnd/CVideoFrame.h"
#include "CommonUI/VideoWnd/QVideoWnd.h"

class QVideoFrame : public QWidget, public IVideoFrameListener {
  Q_OBJECT
  Q_PROPERTY(QColor defaultLineColor READ defaultLineColor WRITE setDefaultLineColor)
  Q_PROPERTY(QColor selectedLineColor READ selectedLineColor WRITE setSelectedLineColor)
 public:
  QVideoFrame(int frameId, QWidget* parent = nullptr);
  ~QVideoFrame() override;

  QColor defaultLineColor() const { return m_defaultLineColor; }
  void setDefaultLineColor(const QColor& c) { m_defaultLineColor = c; }
  QColor selectedLineColor() const { return m_selectedLineColor; }
  void setSelectedLineColor(const QColor& c) { m_selectedLineColor = c; }

  void setWndOption(int key, bool on);
  void createWnds(int n);
  void setSplitCount(int count);
  int selectedWndIndex() const;
  void selectWnd(int i);
  void openVideo(const QList<ChannelInfo_t>& channels);
  void reopenVideo(int i);
  void closeChannels(const QList<ChannelInfo_t>& channels);
  void removeChannels(const QList<ChannelInfo_t>& channels);
  void closeWnd(int i);
  void closeAllWnds();
  void setWndChannelInfo(int i, const ChannelInfo_t& channel);
  VideoWndInfo_t getVideoWndInfo(int i) const;
  void setVideoWndInfo(int i, const VideoWndInfo_t& info);
  channelSnapShotInfo_t getChannelSnapShotInfo(int i);
  void startQueryRecord(int i, int purpose, const QString& begin, const QString& end, int queryTime);
  void queryRecordBitmap(int i, int year, int month);
  int isTimeInRecord(int i, unsigned t) const;
  int isRangeInRecord(int i, unsigned begin, unsigned end) const;
  RecordCache_t getRecordQueryResult(int i) const;
  void openPlayback(int i, int begin, int end);
  QList<qint64> getFrameTimes() const;
  int setSpeed(int speed);
  int stepPlayback(int seconds);
  int pauseVideo(bool pause);
  int recordVideo(bool start);
  int talkVideo(bool start);
  int openAudio(bool on);
  int closeAllAudio(bool on);
  int openSoundAlarm(bool on);
  int openLightAlarm(bool on);
  int snapshotVideo();
  int changeDefinition(int mode);
  int setRecordType(int source);
  void downloadVideo() {}
  void applyPrivacyModeChange(const DevicePrivacyModeChange_t& change);

  // The model, for the owner's tests; null while the widget is being destroyed.
  CVideoFrame* model() const { return m_frame; }
  QRectF contentRect() const;
  QRegion borderRegion(int index) const;

  // IVideoFrameListener
  void onWndCreated(QVideoWnd* wnd, int index) override;
  void onBeforeOpenNewVideo(QVideoWnd* wnd, int index, int result) override;
  void onSelectWnd(int index) override;
  void onRelayoutWnds() override;
  void onEndQueryRecord(RecordQueryResult_t result) override;
  void onEndQueryRecordBitmap(QueryRecordBitmapResult_t result) override;

 signals:
  void sgnWndVideoStatusNotify(int iWndIndex, int iStatus, VideoWndInfo_t struChannelInfo);
  void sgnWndVideoTalkStatusNotify(int iWndIndex, int iOperation, VideoWndInfo_t struChannelInfo);
  void sgnWndSelectedNotify(int iWndIndex, int iStatus, VideoWndInfo_t struChannelInfo);
  void sgnBeforeOpenNewVideo(int iWndIndex);
  void sgnStartQueryRecordNotify(int iWndIndex, int iPurpose, QString queryTime);
  void sgnEndQueryRecordNotify(RecordQueryResult_t result);
  void sgnEndQueryRecordBitmapNotify(QueryRecordBitmapResult_t result);
  void sgnSplitWnd(int layoutIndex);
  void sgnWndResetNotify(int iWndIndex);

 public slots:
  void onWndAction(int index, Wnd_ActionType_e action, QVariant value);
  void onWndVideoStatusNotify(int index, int status, VideoWndInfo_t info);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutWnds();
  void toggleSingleView();
  void startDefaultRecordQuery(int i, const ChannelInfo_t& channel, int recordSource);

  CVideoFrame* m_frame = nullptr;
  QColor m_defaultLineColor{"#202227"};
  QColor m_selectedLineColor{"#DA382E"};
};
