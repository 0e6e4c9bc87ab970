#pragma once
// Receives the notification service's messages (one JSON object per line) from every program
// that connects, keeps each program's title and colour, and shows its notifications.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTranslator>

class QLocalServer;
class QLocalSocket;

class NotifyServer : public QObject {
  Q_OBJECT
 public:
  NotifyServer();
  bool listen(const QString& name);

 private:
  struct Client {
    QByteArray buffer;
    QString title;
    QString color = QStringLiteral("#4a6f8a");
  };
  void onNewConnection();
  void onReadyRead(QLocalSocket* socket);
  void handle(QLocalSocket* socket, Client& client, const QByteArray& line);
  void record(const QJsonObject& message);

  QLocalServer* m_pServer = nullptr;
  QHash<QLocalSocket*, Client> m_clients;
  QTranslator* m_pTranslator = nullptr;
  QString m_strLogPath;
  bool m_bAutoClick = false;
  int m_shown = 0;
};
