/*
 * Listens on a local socket and turns each line a program sends into a change of that program's
 * state or a popup. Bytes go from onReadyRead, which cuts them into lines, to handle, which parses
 * and acts on them, and then to record, which can log them. Title and colour belong to a
 * connection and are dropped with it, while the translator and the popup counter are shared by all
 * connections.
 */
#include "NotifyServer.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "NotifyPopup.h"

namespace {
// Colours of the skins the programs name.
QString skinColor(const QString& name) {
  static const QHash<QString, QString> colors{{"DustyBlue", "#4a6f8a"}, {"Black", "#2b2b2b"},
                                              {"Blue", "#2f6fd0"},      {"Red", "#b5403a"},
                                              {"Green", "#3d8b5a"},     {"White", "#8a8a8a"}};
  // An unknown name gets the same colour as DustyBlue, which is also a new client's default.
  return colors.value(name, QStringLiteral("#4a6f8a"));
}
}  // namespace

NotifyServer::NotifyServer() {
  m_strLogPath = QString::fromLocal8Bit(qgetenv("KXGUI_NOTIFY_LOG"));
  m_bAutoClick = qgetenv("KXGUI_NOTIFY_AUTOCLICK") == "1";
}

bool NotifyServer::listen(const QString& name) {
  // Another notification program already serves this user.
  QLocalSocket probe;
  // A server that answers within 200 ms makes listen return false. Otherwise the name is cleared
  // first, because on Unix a socket file left by a crashed process would make listening fail.
  probe.connectToServer(name);
  if (probe.waitForConnected(200)) return false;
  QLocalServer::removeServer(name);
  m_pServer = new QLocalServer(this);
  // Must be set before listen to take effect; it limits connections to the same user.
  m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
  connect(m_pServer, &QLocalServer::newConnection, this, &NotifyServer::onNewConnection);
  if (!m_pServer->listen(name)) return false;
  record({{"op", "start"}, {"pid", QCoreApplication::applicationPid()}});
  return true;
}

void NotifyServer::onNewConnection() {
  while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
    m_clients.insert(socket, Client());
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
      m_clients.remove(socket);
      socket->deleteLater();
    });
    // Data may have arrived before readyRead was connected, and no further signal would announce
    // it.
    if (socket->bytesAvailable() > 0) onReadyRead(socket);
  }
}

void NotifyServer::onReadyRead(QLocalSocket* socket) {
  auto it = m_clients.find(socket);
  if (it == m_clients.end()) return;
  // A message can arrive in pieces, or several in one read. An unfinished line stays in the buffer
  // until its newline comes.
  it->buffer += socket->readAll();
  int end;
  while ((end = it->buffer.indexOf('\n')) >= 0) {
    const QByteArray line = it->buffer.left(end);
    it->buffer.remove(0, end + 1);
    handle(socket, *it, line);
  }
}

void NotifyServer::record(const QJsonObject& message) {
  if (m_strLogPath.isEmpty()) return;
  QFile log(m_strLogPath);
  if (log.open(QIODevice::Append)) log.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
}

void NotifyServer::handle(QLocalSocket* socket, Client& client, const QByteArray& line) {
  QJsonParseError error{};
  QJsonObject message = QJsonDocument::fromJson(line, &error).object();
  if (error.error != QJsonParseError::NoError) return;
  const QString op = message.value("op").toString();
  if (op == "title") {
    client.title = message.value("text").toString();
  } else if (op == "param") {
    const QJsonArray files = message.value("translations").toArray();
    if (!files.isEmpty()) {
      auto* translator = new QTranslator(this);
      // The old translator is removed only once the new one has loaded, so a bad path leaves the
      // current language in place.
      if (translator->load(files.first().toString())) {
        if (m_pTranslator) {
          qApp->removeTranslator(m_pTranslator);
          delete m_pTranslator;
        }
        m_pTranslator = translator;
        qApp->installTranslator(m_pTranslator);
      } else {
        delete translator;
      }
    }
    const QJsonArray colors = message.value("colors").toArray();
    if (!colors.isEmpty()) client.color = skinColor(colors.first().toString());
  } else if (op == "text" || op == "link" || op == "record" || op == "file" || op == "picture") {
    // Puts the title into the logged message too, since the sender gives it only in a separate
    // message.
    message.insert("title", client.title);
    NotifyPopup::Content content{op, client.title, message.value("text").toString(),
                                 op == "link" ? message.value("link").toString() : message.value("path").toString()};
    auto* popup = new NotifyPopup(content, client.color, m_shown++);
    // The program may disconnect while its popup is still shown; the pointer then becomes null and
    // the click is not sent.
    QPointer<QLocalSocket> peer(socket);
    connect(popup, &NotifyPopup::sgnLinkClicked, this, [peer](const QString& link) {
      if (!peer) return;
      QJsonObject click{{"op", "click"}, {"link", link}};
      peer->write(QJsonDocument(click).toJson(QJsonDocument::Compact) + '\n');
      peer->flush();
    });
    connect(popup, &NotifyPopup::sgnLinkClicked, this,
            [this](const QString& link) { record({{"op", "clicked"}, {"link", link}}); });
    popup->show();
    // The zero timer delays the click until control returns to the event loop, so the link is
    // logged before its click.
    if (m_bAutoClick && op == "link") QTimer::singleShot(0, popup, &NotifyPopup::activate);
  } else {
    return;
  }
  record(message);
}
