#pragma once
// The small control bar of the message-detail page's video: pause/play, sound on/off and full
// screen, each a two-state toggle shown through a dynamic property and a tooltip. A click toggles
// the state and reports the button's name with the new state; the page acts on it and can set a
// state back with setButtonState. The page owns the bar, makes it a window and places it over its
// video. GUI thread only.
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include "CommonUI/VideoPlay/ButtonLook.h"

class QPushButton;

class QMessageVideoBar : public QWidget {
  Q_OBJECT
 public:
  explicit QMessageVideoBar(QWidget* parent = nullptr);
  ~QMessageVideoBar() override;

  void setButtonState(const QString& objectName, const QVariant& value);
  void setButtonsVisible(const QStringList& objectNames, bool visible);
  void setButtonsFixedSize(int width, int height);

 signals:
  void sgnButtonClicked(QString strObjName, QVariant variant);

 public slots:
  void onButtonClicked();

 private:
  struct Form;
  using Toggle = ButtonLook::Toggle<QMessageVideoBar>;
  static const Toggle* toggleOf(const QString& objectName);
  void showState(const Toggle& toggle);

  Form* m_pForm;
  bool m_bPauseOn = true;
  bool m_bFullScreen = false;
  bool m_bAudioOn = false;
};
