#pragma once
// Turns one press or release of the PTZ popup (QPTZManager) into a camera command: a device
// reached directly moves through the media library's PTZ controller, a device of the cloud
// access source through the gateway's signed PTZ request. The popup owns one for its lifetime.
#include <QString>
#include <QStringList>

#include "Common/CNetWorkListener.h"

namespace Common {
class CNetWork;
}
namespace Strevo {
class PtzControlDll;
}

// Directions and actions of the pad and the zoom buttons.
enum PtzDirection { kPtzUp = 1, kPtzDown = 2, kPtzLeft = 3, kPtzRight = 4, kPtzZoomIn = 10, kPtzZoomOut = 11 };
enum PtzAction { kPtzPress = 1, kPtzRelease = 2 };
// The channel's access source that selects the gateway.
constexpr int kPtzCloudAccessSource = 11;

// One press or release, as the popup fills it.
struct PTZMoveInfo_t {
  QString deviceId;
  QString token;  // the cloud token at the time of the event
  int channelId = 0;
  int direction = 0;
  int action = 0;
  int accessSource = -1;
};

class CPTZManager final : public Common::CNetWorkListener {
 public:
  CPTZManager();
  ~CPTZManager();
  CPTZManager(const CPTZManager&) = delete;
  CPTZManager& operator=(const CPTZManager&) = delete;

  void ptzMoveDevice(PTZMoveInfo_t* info);
  void ptzMoveViaGateway(PTZMoveInfo_t* info);
  // Sends the body, or keeps it until the commands before it have been answered: commands reach
  // the gateway in the order given, so a stop never overtakes its move.
  void postPtzRequest(QString body);

  // The media library's direction code of a press or release (10 stops).
  static int deviceCode(int direction, int action);
  // The gateway's direction code of a pressed direction ("direct"; 0 for an unknown one).
  static int gatewayDirect(int direction);

  void onNetWorkDataCallBack(QByteArray data, QString tag) override;
  void onNetWorkRawHeaderCallBack(QList<QPair<QByteArray, QByteArray>> headers, QString tag) override;
  void onNetWorkFinished(QString tag) override;
  void onNetWorkError(int code, QString text, QString tag) override;

 private:
  void sendPending();

  Strevo::PtzControlDll* m_pPtzControl = nullptr;
  Common::CNetWork* m_pNetWork = nullptr;
  int m_iLastDirect = 1;
  int m_iLastCommand = 0;
  bool m_bRequestRunning = false;
  QStringList m_pendingBodies;  // oldest first
};
