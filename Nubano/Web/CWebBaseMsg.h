/*
 * Carries one page call from the parser to its listeners, with the method name in the base class
 * and the parameters in public fields of a derived class. Handlers cast a message down by its
 * method name alone, so the pairing of name and class must stay the same in the parser and in the
 * handlers. Calls whose parameters nobody needs later travel as the bare base class.
 */
#pragma once
// Parsed page calls. The method name tells a listener which class a message is.
#include <QString>
#include <QVector>
#include <QtGlobal>

#include "Web/ChannelInfo.h"
#include "ovk/DRefObj.h"

namespace Web {

class CWebBaseMsg : public ovk::DRefObj {
 public:
  CWebBaseMsg();
  // Copies the method name only; the reference-counting base starts afresh instead of taking over
  // the other object's state.
  CWebBaseMsg(const CWebBaseMsg& other);
  CWebBaseMsg& operator=(const CWebBaseMsg&) = delete;
  ~CWebBaseMsg() override = default;

  QString getMethod() const { return m_strMethod; }
  void setMethod(const QString& method) { m_strMethod = method; }

 private:
  QString m_strMethod;
};

// "NotifySwitchMenu", "CloseMenu"
class MenuMsg : public CWebBaseMsg {
 public:
  QString menuPath;
};

// "OpenDeviceWeb"
class OpenDeviceWebMsg : public CWebBaseMsg {
 public:
  QString deviceId;
};

// "DevicePrivacyModeChangeNotify"
class DevicePrivacyModeChangeMsg : public CWebBaseMsg {
 public:
  QString status;
  QString deviceID;
  int channelID = 0;
};

// A page rectangle of one module, in the view's pixels.
class RectMsgBase : public CWebBaseMsg {
 public:
  int module = -1;
  double left = 0;
  // An edge, not an extent: the width is right minus left. MaskMsg carries width and height
  // instead.
  double right = 0;
  double top = 0;
  double bottom = 0;
};

// "SetWndRect"
class WndRectMsg : public RectMsgBase {};

// "SetMask"
class MaskMsg : public CWebBaseMsg {
 public:
  int module = -1;
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  bool show = false;
  QString name;
  // Stays true when the page sends no "shade" key.
  bool shade = true;
};

// "DialogRectNotify"
class WebDialogRectMsg : public RectMsgBase {};

// "FullScreen"
class FullScreenMsg : public CWebBaseMsg {
 public:
  bool bFullScreen = false;
};

// "TextNotify"
class TextMsg : public CWebBaseMsg {
 public:
  QString content;
};

// "MessageNotify"
class MessageNotifyMsg : public CWebBaseMsg {
 public:
  QString content;
  QString messageID;
  int messageType = -1;
};

// "OpenVideo", "CloseVideo", "NotifyDeviceStatus"
class ChannelInfoMsg : public CWebBaseMsg {
 public:
  // "NotifyDeviceStatus" leaves this at -1; for the other two calls a missing key reads as 0.
  int module = -1;
  QString status;
  // Full records for "OpenVideo"; the other two calls bring one record with just the device and
  // channel identifiers set.
  QVector<ChannelInfo> channels;
};

// "OpenRecord"
class OpenRecordMsg : public CWebBaseMsg {
 public:
  int module = -1;
  qint64 recordTime = 0;
  qint64 recordLengthOfTime = 0;
  QVector<ChannelInfo> channels;
};

// "CommonExportFile"
class CommonExportFileMsg : public CWebBaseMsg {
 public:
  QString requestParams;
  QString requestType = QStringLiteral("GET");
  QString requestUrl;
  int exportType = 0;
  QString name;
  int size = 0;
  bool isBase64 = false;
};

// "ReplyPrivacyPolicyVerUpdateResult"
class PrivacyPolicyVerUpdateResultMsg : public CWebBaseMsg {
 public:
  bool result = false;
};

}  // namespace Web
