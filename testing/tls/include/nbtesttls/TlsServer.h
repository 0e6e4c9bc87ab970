#pragma once
// A TCP server whose connections are QSslSockets: TLS from the first byte, plain TCP, or either,
// decided by the client's first byte (a TLS handshake starts with 0x16). Bound by the caller,
// normally to 127.0.0.1 on port 0.
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>

namespace nbtest {

class TlsServer : public QTcpServer {
  Q_OBJECT
 public:
  enum class Mode { Plain, Tls, Sniff };
  explicit TlsServer(QObject* parent = nullptr);

  void setMode(Mode mode) { m_mode = mode; }
  Mode mode() const { return m_mode; }
  // Used for connections accepted from now on.
  void setSslConfiguration(const QSslConfiguration& config) { m_config = config; }
  QSslConfiguration sslConfiguration() const { return m_config; }

 signals:
  // A connection ready for application data: plain, or TLS with the handshake done. The server
  // is the socket's parent until the receiver takes it.
  void connectionReady(QSslSocket* socket);
  // A TLS handshake that failed (the client refused the certificate, for example).
  void handshakeFailed(const QString& reason);

 protected:
  void incomingConnection(qintptr handle) override;

 private:
  void startTls(QSslSocket* socket);
  Mode m_mode = Mode::Sniff;
  QSslConfiguration m_config;
};

}  // namespace nbtest
