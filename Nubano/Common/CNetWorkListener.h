#pragma once
// Receives the results of one gateway request channel, each call carrying the channel's tag.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace Common {

class CNetWorkListener {
 public:
  // One chunk of the body; listeners append the chunks themselves.
  virtual void onNetWorkDataCallBack(QByteArray data, QString tag) = 0;
  // All reply header pairs received so far, before each chunk.
  virtual void onNetWorkRawHeaderCallBack(QList<QPair<QByteArray, QByteArray>> headers, QString tag) = 0;
  // The request ended without error.
  virtual void onNetWorkFinished(QString tag) = 0;
  // The request failed: a QNetworkReply error, -1000 "onSSLError" or -1001 "onNetWorkTimeOut".
  virtual void onNetWorkError(int code, QString text, QString tag) = 0;

 protected:
  ~CNetWorkListener() = default;
};

}  // namespace Common
