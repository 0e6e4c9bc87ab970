/*
 * Builds the typed message for a page method from a table that pairs method names with parser
 * functions. parsePageCall finds the row and calls its parser, which creates the message through
 * make, fills it through the small key readers and returns it. The parsers share one signature, so
 * those without coordinates leave the zoom factor unnamed. The shared state is two constant lists,
 * built on first use.
 */
#include "Web/CWebMsgParser.h"

#include <QJsonArray>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "Web/CWebBaseMsg.h"

namespace Web {
namespace {

using Parser = CWebBaseMsg* (*)(const QString&, const QJsonObject&, double);

QString text(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toString(); }
// toInt gives 0 for anything but a whole number in int range: 12 reads as 12, while 12.5 and the
// text "12" read as 0.
int whole(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toInt(); }
// Only a JSON true gives true; the number 1 reads as false.
bool boolean(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toBool(); }
// Lets a parser tell a missing key from a zero or false one, and so keep the message's initial
// value.
bool has(const QJsonObject& o, const char* key) { return o.contains(QLatin1String(key)); }
// The product is not rounded: 101 at zoom 1.25 gives 126.25.
double scaled(const QJsonObject& o, const char* key, double zoom) { return whole(o, key) * zoom; }

// Returns the derived pointer, so the parser can fill the fields before it passes the message on
// as the base class. T must derive from CWebBaseMsg, and the caller owns the result.
template <class T>
T* make(const QString& method) {
  T* msg = new T;
  msg->setMethod(method);
  return msg;
}

// Without withParentOnline, parentIsOnline keeps the record's default. The accessSource test must
// stay behind the reading of definitionMode, or the page's value would win: accessSource 2 with
// definitionMode 1 ends as 0.
ChannelInfo readChannel(const QJsonObject& c, bool withParentOnline) {
  ChannelInfo ch;
  ch.wndID = whole(c, "wndID");
  ch.token = text(c, "token");
  ch.shopCode = text(c, "shopCode");
  ch.shopName = text(c, "shopName");
  ch.deviceID = text(c, "deviceID");
  ch.devName = text(c, "devName");
  ch.devAbility = text(c, "devAbility");
  ch.chnAbility = text(c, "chnAbility");
  ch.deviceModel = text(c, "deviceModel");
  ch.brand = text(c, "brand");
  ch.platForm = whole(c, "platForm");
  ch.accessSource = whole(c, "accessSource");
  ch.account = text(c, "account");
  ch.password = text(c, "password");
  ch.channelID = whole(c, "channelID");
  ch.channelName = text(c, "channelName");
  ch.definitionMode = whole(c, "definitionMode");
  ch.isOnline = whole(c, "isOnline");
  if (withParentOnline) ch.parentIsOnline = whole(c, "parentIsOnline");
  // Devices reached this way have one stream only.
  if (ch.accessSource == 2) ch.definitionMode = 0;
  return ch;
}

// Keeps the page's order. If "channels" is no array the list is empty; an element that is no
// object still gives a record, with zeros and empty texts.
QVector<ChannelInfo> readChannels(const QJsonObject& p, bool withParentOnline) {
  QVector<ChannelInfo> out;
  for (const QJsonValue& v : p.value(QLatin1String("channels")).toArray())
    out.append(readChannel(v.toObject(), withParentOnline));
  return out;
}

// Only the two identifiers, the rest at the record's defaults.
ChannelInfo channelById(const QJsonObject& p) {
  ChannelInfo ch;
  ch.deviceID = text(p, "deviceID");
  ch.channelID = whole(p, "channelID");
  return ch;
}

// Serves the message types built on RectMsgBase. Each edge is scaled by itself, so the size scales
// too: left 100 and right 740 at zoom 1.5 become 150 and 1110, a width of 960 instead of 640.
template <class T>
CWebBaseMsg* rect(const QString& m, const QJsonObject& p, double zoom) {
  T* msg = make<T>(m);
  msg->left = scaled(p, "left", zoom);
  msg->right = scaled(p, "right", zoom);
  msg->top = scaled(p, "top", zoom);
  msg->bottom = scaled(p, "bottom", zoom);
  msg->module = whole(p, "module");
  return msg;
}

CWebBaseMsg* menu(const QString& m, const QJsonObject& p, double) {
  auto* msg = make<MenuMsg>(m);
  msg->menuPath = text(p, "menuPath");
  return msg;
}

CWebBaseMsg* mask(const QString& m, const QJsonObject& p, double zoom) {
  auto* msg = make<MaskMsg>(m);
  msg->left = scaled(p, "left", zoom);
  msg->top = scaled(p, "top", zoom);
  msg->width = scaled(p, "width", zoom);
  msg->height = scaled(p, "height", zoom);
  msg->module = whole(p, "module");
  msg->show = boolean(p, "show");
  msg->name = text(p, "name");
  // Read only when present, because a missing key would otherwise turn the initial true into
  // false.
  if (has(p, "shade")) msg->shade = boolean(p, "shade");
  return msg;
}

CWebBaseMsg* fullScreen(const QString& m, const QJsonObject& p, double) {
  auto* msg = make<FullScreenMsg>(m);
  msg->bFullScreen = boolean(p, "bFullScreen");
  return msg;
}

CWebBaseMsg* textNotify(const QString& m, const QJsonObject& p, double) {
  auto* msg = make<TextMsg>(m);
  msg->content = text(p, "content");
  return msg;
}

CWebBaseMsg* messageNotify(const QString& m, const QJsonObject& p, double) {
  auto* msg = make<MessageNotifyMsg>(m);
  msg->content = text(p, "content");
  msg->messageType = whole(p, "messageType");
  msg->messageID = text(p, "messageID");
  return msg;
}

CWebBaseMsg* openVideo(const QString& m, const QJsonObject& p, double) {
  auto* msg = make<ChannelInfoMsg>(m);
  msg->module = whole(p, "module");
  msg->channels = readChannels(p, true);
  return msg;
}

CWebBaseMsg* openRecord(const QString& m, const QJsonObject& p, double) {
  auto* msg = make<OpenRecordMsg>(m);
  msg->module = whole(p, "module");
  // Read as 64 bits, since whole() cannot hold a number such as 3000000000. The length on the next
  // line goes through whole() and is limited to int.
  msg->recordTime = jsonToInt64(p.value(QLatin1String("recordTime")));
  msg->recordLengthOfTime = whole(p, "recordLengthOfTime");
  msg->channels = readChannels(p, false);
  return msg;
}

CWebBaseMsg* closeVideo(const QString& m, const QJsonObject& p, double) {
  auto* msg = make<ChannelInfoMsg>(m);
  msg->module = whole(p, "module");
  // Appended even when the identifiers are missing, so the list of a parsed "CloseVideo" has
  // exactly one record.
  msg->channels.append(channelById(p));
  return msg;
}

// Leaves the module at its initial -1, so listeners cannot filter this call by module.
CWebBaseMsg* deviceStatus(const QString& m, const QJsonObject& p, double) {
  auto* msg = make<ChannelInfoMsg>(m);
  msg->status = text(p, "status");
  msg->channels.append(channelById(p));
  return msg;
}

CWebBaseMsg* exportFile(const QString& m, const QJsonObject& p, double) {
  auto* msg = make<CommonExportFileMsg>(m);
  msg->requestParams = text(p, "requestParams");
  msg->requestType = text(p, "requestType");
  msg->requestUrl = text(p, "requestUrl");
  msg->exportType = whole(p, "exportType");
  if (has(p, "name")) msg->name = text(p, "name");
  // Expected as a number here, unlike the flags read with boolean(): nonzero means true, and a
  // JSON true reads as 0.
  if (has(p, "isBase64")) msg->isBase64 = whole(p, "isBase64") != 0;
  if (has(p, "size")) msg->size = whole(p, "size");
  return msg;
}

CWebBaseMsg* deviceWeb(const QString& m, const QJsonObject& p, double) {
  auto* msg = make<OpenDeviceWebMsg>(m);
  msg->deviceId = text(p, "deviceId");
  return msg;
}

CWebBaseMsg* privacyMode(const QString& m, const QJsonObject& p, double) {
  auto* msg = make<DevicePrivacyModeChangeMsg>(m);
  msg->deviceID = text(p, "deviceID");
  msg->status = text(p, "status");
  msg->channelID = whole(p, "channelID");
  return msg;
}

CWebBaseMsg* privacyPolicyResult(const QString& m, const QJsonObject& p, double) {
  auto* msg = make<PrivacyPolicyVerUpdateResultMsg>(m);
  msg->result = boolean(p, "result");
  return msg;
}

struct Row {
  const char* method;
  Parser parse;
};

// Built on the first call, so it does not depend on the order in which static objects are set up,
// and constant from then on. A new message class needs a row here, or its method yields null.
// Methods that the queue answers itself have no row.
const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"NotifySwitchMenu", menu},
      {"CloseMenu", menu},
      {"SetWndRect", rect<WndRectMsg>},
      {"SetMask", mask},
      {"FullScreen", fullScreen},
      {"TextNotify", textNotify},
      {"OpenVideo", openVideo},
      {"OpenRecord", openRecord},
      {"DialogRectNotify", rect<WebDialogRectMsg>},
      {"MessageNotify", messageNotify},
      {"CloseVideo", closeVideo},
      {"NotifyDeviceStatus", deviceStatus},
      {"CommonExportFile", exportFile},
      {"OpenDeviceWeb", deviceWeb},
      {"DevicePrivacyModeChangeNotify", privacyMode},
      {"ReplyPrivacyPolicyVerUpdateResult", privacyPolicyResult},
  };
  return table;
}

}  // namespace

qint64 jsonToInt64(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Double: {
      const double d = value.toDouble();
      // Comes before the range tests: NaN fails both comparisons and would reach llround, which
      // has no defined result for it.
      if (!std::isfinite(d)) return 0;
      // Out of range numbers saturate instead of overflowing.
      if (d >= 9.2233720368547758e18) return std::numeric_limits<qint64>::max();
      // The bounds are plus and minus 2 to the power of 63. The largest qint64 is one less than
      // the upper bound and has no exact double, hence the test with "or equal".
      if (d <= -9.2233720368547758e18) return std::numeric_limits<qint64>::min();
      // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
      return std::llround(d);
    }
    case QJsonValue::String: {
      bool ok = false;
      // The whole text has to be an integer: "1700" is taken, "12.5" and "12x" give 0. A text out
      // of range also gives 0, whereas a number out of range saturates.
      const qint64 v = value.toString().toLongLong(&ok, 10);
      return ok ? v : 0;
    }
    case QJsonValue::Bool:
      return value.toBool() ? 1 : 0;
    default:
      return 0;
  }
}

// Derived from the table, so the list of names cannot drift from the parsers; it is built once and
// shared by reference.
const QStringList& parsedPageMethods() {
  static const QStringList names = [] {
    QStringList out;
    for (const Row& r : rows()) out << QLatin1String(r.method);
    return out;
  }();
  return names;
}

// Compares names exactly, including case, and takes the first matching row. The parameters have no
// say in the choice, so a known method gives a message even when they are empty.
CWebBaseMsg* parsePageCall(const QString& method, const QJsonObject& params, double zoomFactor) {
  for (const Row& r : rows()) {
    if (method == QLatin1String(r.method)) return r.parse(method, params, zoomFactor);
  }
  return nullptr;
}

}  // namespace Web
