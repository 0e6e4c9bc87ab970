/*
 * Turns accepted descriptors into QSslSockets and hands them out through connectionReady, at once
 * for plain connections or after the handshake for TLS. In Sniff mode a socket first waits for one
 * byte, which selects the path. Everything runs on the server's event loop, so a waiting client
 * does not block others.
 */
#include "nbtesttls/TlsServer.h"

#include <QTimer>

namespace nbtest {
namespace {
constexpr int kSniffWaitMs = 5000;  // a client that sends nothing is dropped after this
}

TlsServer::TlsServer(QObject* parent) : QTcpServer(parent) {}

void TlsServer::incomingConnection(qintptr handle) {
  auto* socket = new QSslSocket(this);
  if (!socket->setSocketDescriptor(handle)) {
    socket->deleteLater();
    return;
  }
  switch (m_mode) {
    case Mode::Plain:
      emit connectionReady(socket);
      return;
    case Mode::Tls:
      startTls(socket);
      return;
    case Mode::Sniff:
      break;
  }
  auto* guard = new QTimer(socket);
  guard->setSingleShot(true);
  connect(guard, &QTimer::timeout, socket, &QObject::deleteLater);
  connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
  auto decided = std::make_shared<bool>(false);
  // This connection outlives the decision, so the shared flag makes later readyRead signals,
  // including the repeated one below, return at once.
  connect(socket, &QIODevice::readyRead, this, [this, socket, guard, decided] {
    if (*decided) return;
    char first = 0;
    // peek leaves the byte in the buffer for whoever reads next.
    if (socket->peek(&first, 1) != 1) return;
    *decided = true;
    guard->stop();
    // From here a plain socket's lifetime is the receiver's concern; startTls makes this
    // connection again for TLS.
    disconnect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    if (static_cast<unsigned char>(first) == 0x16) {
      startTls(socket);  // the handshake bytes are still in the buffer and are consumed by TLS
    } else {
      emit connectionReady(socket);
      // The bytes that decided it were announced before the receiver connected: announce again.
      QMetaObject::invokeMethod(socket, "readyRead", Qt::QueuedConnection);
    }
  });
  guard->start(kSniffWaitMs);
}

void TlsServer::startTls(QSslSocket* socket) {
  socket->setSslConfiguration(m_config);
  connect(socket, &QSslSocket::encrypted, this, [this, socket] { emit connectionReady(socket); });
  connect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), this,
          [this](const QList<QSslError>& errors) {
            emit handshakeFailed(errors.isEmpty() ? QStringLiteral("TLS error") : errors.first().errorString());
          });
  connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
  // Errors after encryption concern the established connection, so they are not reported as failed
  // handshakes.
  connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError) {
    if (!socket->isEncrypted()) emit handshakeFailed(socket->errorString());
  });
  socket->startServerEncryption();
}

}  // namespace nbtest
