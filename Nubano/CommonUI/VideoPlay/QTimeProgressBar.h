#pragma once
// The record time bar below the play panel of the record playback panel: the record calendar on
// top, then one row per video window (number, channel name, the kit's time axis with the window's
// record segments and play indicator), four rows at a time with a scroll bar at the right. It
// translates between the panel (row indexes, seconds, QDateTime) and the kit (milliseconds): every
// axis signal is raised again with its row in front, the calendar's with the selected row.
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QVector>
#include <QWidget>
#include <array>

#include "kxgui/KxTimeAxis.h"

class CalendarWidget;
class QLabel;
namespace KXGUI {
class KxVerScrollBar;
}

class QTimeProgressBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxRows = 16;
  static constexpr int kVisibleRows = 4;

  explicit QTimeProgressBar(QWidget* parent = nullptr);
  ~QTimeProgressBar() override;

  void initUI(int rowCount);

  // Row operations; a negative row means the first visible one, a row without axis does nothing.
  void setTimeRange(int ch, const QDateTime& start, const QDateTime& end);
  void insertLevelColor(int ch, int level, const QVector<QColor>& colors);
  void clearColor(int ch, int level);
  void clearColor(int ch, int level, bool keep);
  int insertRecord(int ch, int type, int startSeconds, int endSeconds);
  void clearRecords(int ch);
  void insertIntelligentInterval(int ch, int type, int startSeconds, int endSeconds);
  void clearIntelligentIntervals(int ch);
  void insertSummaryIntervals(int ch, int type, int level, const QList<KXGUI::SummaryInterval>& intervals);
  void clearSummaryIntervals(int ch);
  qint64 getPlayIndicatorTime(int ch) const;
  void updatePlayIndicator(int ch, const QDateTime& time);
  void setTimeAxisScale(int ch, int scale);
  bool setQueryStartTime(int ch, const QDateTime& time);
  bool setOperMode(int ch, KXGUI::ModeType_e mode);
  void setChannelName(int ch, const QString& name);

  // Bar operations.
  void selectChannel(int row);
  int selectedChannel() const { return m_iSelectedRow; }
  void setFirstVisibleRow(int row);
  int firstVisibleRow() const { return m_iFirstVisibleRow; }
  int channelCount() const { return m_iChannelCount; }
  int rowCount() const { return m_iRowCount; }
  void exitOperModeAll();
  void resetToToday();
  void setSingleRowMode();
  void setCalendarDate(const QDateTime& time);
  QDate currentDate() const;
  void setRecordDate(int year, int month, int day, bool hasRecord);
  void clearRecordDates();
  void setDayStatus(const QDate& day, bool loading);
  void clearDayStatus();
  int channelOfSender(const QObject* sender) const;

  // The row's widgets, for the panel's tests; null beyond the row count.
  KXGUI::KxTimeAxis* axis(int row) const;
  QLabel* serialLabel(int row) const;
  QLabel* channelLabel(int row) const;
  CalendarWidget* calendar() const { return m_pCalendar; }
  KXGUI::KxVerScrollBar* scrollBar() const { return m_pScrollBar; }
  QLabel* axisMarker() const { return m_pAxisMarker; }

 signals:
  void sgnProgressBarDoubleClicked(int nChannel, int nTime);
  void sgnProgressBarLockVideo(int nChannel, QDateTime& nStartTime, QDateTime& nEndTime, QString);
  void sgnProgressBarCutVideo(int nChannel, QDateTime& nStartTime, QDateTime& nEndTime, QString);
  void sgnProgressBarLockVideoCancel(int nChannel);
  void sgnProgressBarCutVideoCancel(int nChannel);
  void sgnProgressBarSeekVideo(int nChannel, int nTime);
  void sgnProgressBarQueryRecord(int nChannel, int nStartTime, int nEndTime);
  void sgnProgressBarRightClicked(int nChannel);
  void sgnProgressBarMouseMove(int nChannel, int nTime);
  void sgnProgressBarMouseLeave(int nChannel);
  void sgnProgressBarResetVSLLockTime(int nChannel, QDateTime& nStartTime, QDateTime& nEndTime);
  void sgnProgressBarResetVSLCutTime(int nChannel, QDateTime& nStartTime, QDateTime& nEndTime);
  void sgnProgressBarMaskVideo(int nChannel, QDateTime& nStartTime, QDateTime& nEndTime);
  void sgnProgressBarPress(int nChannel, QDateTime& nPressTime, QDateTime& nMidTime);
  void sgnProgressBarRelease(int nChannel, QDateTime& nReleaseTime, QDateTime& nMidTime);
  void sgnProgressBarCalendarBarTimeChanged(int nChannel, QDateTime date);
  void sgnProgressBarCalendarPopDialogTimeChanged(int nChannel, int nTime);
  void sgnProgressBarCalendarPopDialogTimeChanged(int nChannel, QDateTime date);
  void sgnStartRealPlay(int nIndex);
  void sgnSelectBorn(int nIndex, int nStartTime, int nEndTime);
  void sgnnCalendarbarPressed();
  void sgnStartYearMonthChanged(int year, int month);
  void SgnCalendarShow();

 public slots:
  void OnProgressDoubleClicked(qint64 t);
  void OnPlayIndicatorValueChanged(qint64 time);
  void OnProgressBarBeyondOneDay(qint64 starTime, qint64 endTime);
  void OnMouseMove(qint64 time);
  void OnMouseLeave();
  void OnMaskInterval(qint64 tmStart, qint64 tmEnd);
  void OnPress(qint64 iPressTime, qint64 iMidTime);
  void OnRelease(qint64 iReleaseTime, qint64 iMidTime);
  void OnVerticalScrollBarChanged(int value);
  void OnCalendarbarTimeChanged(QDateTime date);
  void OnCalendarPopDialogTimeChanged(QDateTime date);
  void OnStartRealPlay();
  void onSelectBorn(const KXGUI::Interval& interval);
  void onStartYearMonthChanged(int year, int month);
  void onCalendarShow();
  void onSplitWnd(int layoutIndex);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  struct Row {
    KXGUI::KxTimeAxis* axis = nullptr;
    QLabel* serial = nullptr;
    QLabel* channel = nullptr;
  };

  KXGUI::KxTimeAxis* createAxis();
  KXGUI::KxTimeAxis* axisOf(int ch) const;
  void setRowSelected(int row, bool selected);
  void relayout();
  int senderRow() const { return channelOfSender(sender()); }

  CalendarWidget* m_pCalendar = nullptr;
  std::array<Row, kMaxRows> m_rows;
  KXGUI::KxVerScrollBar* m_pScrollBar = nullptr;
  QLabel* m_pAxisMarker = nullptr;
  int m_iRowCount = 0;
  int m_iFirstVisibleRow = 0;
  int m_iSelectedRow = 0;
  int m_iChannelCount = 4;
  bool m_bSingleRowMode = false;
};
