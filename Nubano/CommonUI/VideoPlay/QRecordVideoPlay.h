#pragma once
// The video panel of the live-view page: a play panel of sixteen windows (four shown) above the
// record time bar, one time axis per window, with the record calendar on top. It turns what the
// user does on the time bar and the calendar into record queries and playback requests on the
// play panel, and shows on the time bar what the queries return and where each window's playback
// stands. The live-view page creates it, passes it channels, device states and privacy-mode
// changes, and listens to its two window signals. GUI thread only.
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QWidget>
#include <array>
#include <optional>
#include <set>

#include "CommonUI/VideoWnd/VideoRecords.h"
#include "Web/WebRecords.h"

class QTimer;
class QTimeProgressBar;
class QVideoPlay;

class QRecordVideoPlay : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWindowCount = 16;
  static constexpr int kInitialWindows = 4;
  static constexpr int kTimeBarHeight = 160;
  static constexpr int kPositionTickMs = 1000;
  // A day's loading mark is cleared when its query has not ended after this long.
  static constexpr int kDayQueryTimeoutMs = 30000;

  // What the answer of a record query is for (the play panel returns it with the answer).
  enum QueryPurpose { kShowRecords = 0, kPlayFromTime = 1, kPlayChosenDay = 2, kPlayFromTimeAlso = 3 };

  QRecordVideoPlay(int mode, QWidget* parent = nullptr);
  ~QRecordVideoPlay() override;

  void openVideo(QList<ChannelInfo_t> channels);
  void closeChannels(QList<ChannelInfo_t> channels);
  void removeChannels(QList<ChannelInfo_t> channels);
  // "offline" closes the channel's windows, "delete" removes the channel; other words change nothing.
  void onDeviceStatusChanged(ChannelInfo_t channel, QString status);
  void applyPrivacyModeChange(DevicePrivacyModeChange_t* change);

  QVideoPlay* videoPlay() const { return m_videoPlay; }
  QTimeProgressBar* timeBar() const { return m_timeBar; }
  bool isPositionTimerRunning() const;
  // The days whose record query of a window has started and not ended (for the panel's tests).
  std::set<QDate> queryingDays(int wnd) const;
  // Shortens the loading-mark time-out (for tests).
  void setDayQueryTimeout(int ms) { m_iDayQueryTimeoutMs = ms; }

 signals:
  void sgnWndVideoStatusNotify(int wndIndex, int status, VideoWndInfo_t info);
  void sgnWndSelectedNotify(int wndIndex, int status, VideoWndInfo_t info);

 public slots:
  void onTimeOut();
  void onWndSelectedNotify(int wnd, int value, VideoWndInfo_t info);
  void onWndVideoStatusNotify(int wnd, int status, VideoWndInfo_t info);
  void onBeforeOpenNewVideo(int wnd);
  void onStartQueryRecordNotify(int wnd, int purpose, QString time);
  void onEndQueryRecordNotify(RecordQueryResult_t answer);
  void onEndQueryRecordBitmapNotify(QueryRecordBitmapResult_t answer);
  void onRecordTypeChangeNotify(int value);
  void onWndResetNotify(int wnd);
  void onProgressBarDbClicked(int iWndIndex, int iTime);
  void onOnProgressBarSeekVideo(int wnd, int t);
  void onProgressBarQueryRecord(int wnd, int start, int end);
  void onProgressBarCalendarBarTimeChanged(int wnd, QDateTime day);
  void onStartRealPlay(int wnd);
  void onProgressBarCalendarPopDialogTimeChanged(int wnd, QDateTime t);
  void onCalendarShow();
  void onStartYearMonthChanged(int year, int month);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refreshWindowRecords(int wnd);
  void syncCalendarToWindow(int wnd);
  void showQueryingDays(const std::optional<std::set<QDate>>& days);
  void finishDayQuery(int wnd, int t);
  void finishDay(int wnd, const QDate& day);
  void closeWithoutRecord(int wnd);
  void queryDayOf(int wnd, int purpose, int t);
  void scheduleDayQueryTimeout();
  void onDayQueryTimeout();
  bool isSelected(int wnd) const;
  static bool isWindow(int wnd) { return wnd >= 0 && wnd < kWindowCount; }

  QVideoPlay* m_videoPlay = nullptr;
  QTimeProgressBar* m_timeBar = nullptr;
  QTimer* m_timer = nullptr;
  std::array<std::optional<std::set<QDate>>, kWindowCount> m_queryingDays;
  // When each querying day's query started (ms of the panel's clock), for the loading time-out.
  std::array<QMap<QDate, qint64>, kWindowCount> m_dayQueryStarted;
  // The day a purpose-2 query of each window was asked for (its query time), until it plays or ends.
  std::array<int, kWindowCount> m_chosenDay{};
  QTimer* m_pDayQueryTimer = nullptr;
  QElapsedTimer m_clock;
  int m_iDayQueryTimeoutMs = kDayQueryTimeoutMs;
};
