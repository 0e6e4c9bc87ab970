#pragma once
// The PTZ popup that the main window shows over the selected video: it hosts the PTZ panel
// (QPTZWidget), keeps the channel the commands address and hands each press or release, with
// the current cloud token, to its command component CPTZManager. The main window makes a new one
// for every PTZ request (deleting the old) and closes it when the panel flag clears or the menu
// changes.
#include <QWidget>

#include "PTZManager/CPTZManager.h"

class QPTZWidget;

class QPTZManager : public QWidget {
  Q_OBJECT
 public:
  // detached: the video is in full screen, so the panel becomes a window of its own.
  QPTZManager(QWidget* parent, bool detached);
  ~QPTZManager() override;

  bool isForFullScreenVideo() const { return m_bDetached; }
  QPTZWidget* ptzWidget() const { return m_pPtzWidget; }
  // The channel the next command addresses, with the last event's direction and action.
  PTZMoveInfo_t request() const { return m_request; }

 public slots:
  void onHandlePTZWidgetMsg(int direction, int action);
  void onSetPTZParams(QString strDevID, int nChannelID, int nAccessSource);
  // Tells the hub the panel closes (the video bar clears its PTZ state), then closes; the object stays.
  void onPtzWidgetClose();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  QPTZWidget* m_pPtzWidget = nullptr;
  CPTZManager* m_pPtzManager = nullptr;
  PTZMoveInfo_t m_request;
  bool m_bDetached;
};
