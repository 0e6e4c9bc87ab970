#pragma once
// The PTZ popup that the main window shows over the selected video. Placeholder until the PTZ
// panel is built: it remembers its target and tells the hub when it closes.
#include <QString>
#include <QWidget>

class QPTZManager : public QWidget {
  Q_OBJECT
 public:
  QPTZManager(QWidget* parent, bool fullScreen);

  bool isForFullScreenVideo() const { return m_bFullScreen; }
  QString deviceId() const { return m_strDeviceId; }
  int channelId() const { return m_iChannelId; }
  int accessSource() const { return m_iAccessSource; }

 public slots:
  void onSetPTZParams(QString deviceId, int channelId, int accessSource);
  // Tells the hub the panel closes, then closes; the object stays.
  void onPtzWidgetClose();

 private:
  bool m_bFullScreen;
  QString m_strDeviceId;
  int m_iChannelId = 0;
  int m_iAccessSource = -1;
};
