#pragma once
// One desktop notification: a small frameless window at the bottom right of the screen that
// closes itself after a while; link notifications report a click.
#include <QFrame>

class QLabel;

class NotifyPopup : public QFrame {
  Q_OBJECT
 public:
  struct Content {
    QString kind;   // text, link, record, file, picture
    QString title;
    QString text;
    QString target;  // the link, or the file
  };
  NotifyPopup(const Content& content, const QString& color, int index);
  void activate();

 signals:
  void sgnLinkClicked(const QString& link);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  Content m_content;
};
