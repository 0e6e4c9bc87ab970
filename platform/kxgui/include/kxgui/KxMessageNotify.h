#pragma once
// The desktop notification service. Notifications are shown by the separate program
// "NubanoMessageNotify", which this object starts and feeds over a local socket; clicks on link
// notifications come back as sgnClickTextLink. Callable from any thread (calls are handed to the
// GUI thread); texts given before the program listens are kept and sent once it does.
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>

#include "kxgui/KxSingleton.h"

class QLocalSocket;

namespace KXGUI {
namespace Testing {
bool flushMessageNotify(int waitMs);
void resetMessageNotify();
}  // namespace Testing

class KxMessageNotify : public QObject {
  Q_OBJECT
 public:
  // Starts the notification program unless one already listens; true once it listens.
  bool StartMessageProcess();
  void SetMessageNotifyTitle(const QString& title);
  // translationFiles: the program's translation file(s); colors: the skin colour(s); language name.
  void SetParam(const QStringList& translationFiles, const QStringList& colors, const QString& language);

  void AddTextNotification(const QString& text);
  // A clickable notification; a click raises sgnClickTextLink with the same link.
  void AddLinkTextNotification(const QString& text, const QString& link);
  // Notifications about a saved file; the program offers to open it or its folder.
  void AddRecordNotification(const QString& text, const QString& filePath);
  void AddFileNotification(const QString& text, const QString& filePath);
  void AddPictureNotification(const QString& text, const QString& picturePath);

  // The executable of the notification program and the local socket it listens on.
  static QString ProgramPath();
  static QString ServerName();

 signals:
  void sgnClickTextLink(QString& link);

 private:
  friend class KxSingleton<KxMessageNotify>;
  friend bool Testing::flushMessageNotify(int);
  friend void Testing::resetMessageNotify();
  KxMessageNotify();
  ~KxMessageNotify() override;

  // keepUntilSent: notifications wait for the program; title and parameters are kept anyway
  // and go out with every new connection.
  void send(const QByteArray& line, bool keepUntilSent);
  bool ensureConnected(int waitMs);
  bool liveConnection();
  void flushPending();
  void onReadyRead();
  void dropSocket();
  void notify(const char* kind, const QString& text, const char* extraKey, const QString& extra);
  // Before the application goes: what a program started by this process has not received yet
  // is delivered (bounded wait), then the connection is dropped.
  static void onApplicationEnd();

  QLocalSocket* m_pSocket = nullptr;
  QByteArray m_baTitle;  // last title and parameter messages, sent again on every connect
  QByteArray m_baParam;
  std::deque<QByteArray> m_pending;
  QByteArray m_baReadBuffer;
  bool m_bPostRoutine = false;
  bool m_bStartedHere = false;  // this process started the program
  bool m_bUndelivered = false;  // title, parameters or notifications not sent yet
};

}  // namespace KXGUI
