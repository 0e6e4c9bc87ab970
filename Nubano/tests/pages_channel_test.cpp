// The page channel record: each page's and call's field set, from page calls parsed by the real
// bridge parser into the panes' records.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QMap>
#include <QVariant>
#include <memory>

#include "PageChannelRecord.h"
#include "Web/CWebBaseMsg.h"
#include "Web/CWebMsgParser.h"

namespace {

// Every page field with a value unlike its default.
const char kOpenVideo[] =
    R"({"module":1,"channels":[{"wndID":3,"token":"t1","shopCode":"S1","shopName":"Shop","deviceID":"D1",
        "devName":"Cam","devAbility":"PT,CloseCamera","chnAbility":"ChnSiren","deviceModel":"NVR-8","brand":"acme",
        "platForm":2,"accessSource":1,"account":"admin","password":"pw","channelID":4,"channelName":"Door",
        "definitionMode":3,"isOnline":1,"parentIsOnline":1},
       {"deviceID":"D2","channelID":7,"accessSource":2,"definitionMode":1}]})";

std::unique_ptr<Web::ChannelInfoMsg> parse(const char* method, const char* params) {
  Web::CWebBaseMsg* m = Web::parsePageCall(QString::fromLatin1(method), QJsonDocument::fromJson(params).object(), 1.0);
  return std::unique_ptr<Web::ChannelInfoMsg>(dynamic_cast<Web::ChannelInfoMsg*>(m));
}

// The pane record field by field, by the names of the page record.
QMap<QString, QVariant> fields(const ChannelInfo_t& c) {
  return {{"shopCode", c.shopCode},       {"shopName", c.shopName},       {"token", c.token},
          {"deviceID", c.deviceId},       {"devName", c.deviceName},      {"chnAbility", c.chnAbility},
          {"devAbility", c.devAbility},   {"deviceModel", c.deviceModel}, {"brand", c.brand},
          {"platForm", c.platForm},       {"accessSource", c.accessSource}, {"account", c.account},
          {"password", c.password},       {"wndID", c.wndId},             {"channelID", c.channelId},
          {"channelName", c.channelName}, {"definitionMode", c.definitionMode}, {"isOnline", c.isOnline},
          {"parentIsOnline", c.parentIsOnline}, {"valid", c.valid}};
}

}  // namespace

TEST(PageChannelRecord, EachPageAndCallCopiesItsFieldSet) {
  const auto open = parse("OpenVideo", kOpenVideo);
  ASSERT_TRUE(open);
  const QMap<QString, QVariant> page = fields(toPaneChannel(open->channels[0], PageChannelFields::LiveViewOpen));
  const QMap<QString, QVariant> untouched = fields(ChannelInfo_t());
  const QStringList all = page.keys();
  const auto allBut = [&](const QStringList& kept) {
    QStringList left;
    for (const QString& name : all)
      if (!kept.contains(name) && name != "valid") left << name;
    return left;
  };
  struct Case {
    PageChannelFields set;
    QStringList left;  // fields that keep the pane default
    bool valid;
  } cases[] = {
      {PageChannelFields::LiveViewOpen, {}, true},
      {PageChannelFields::RemoteDoorOpen, {"chnAbility", "parentIsOnline"}, true},
      {PageChannelFields::MessageDetailOpen, {"parentIsOnline"}, true},
      {PageChannelFields::Close, allBut({"deviceID", "channelID"}), false},
      {PageChannelFields::DeviceStatus, allBut({"deviceID", "channelID"}), false},
  };
  for (const Case& c : cases) {
    const QMap<QString, QVariant> got = fields(toPaneChannel(open->channels[0], c.set));
    for (const QString& name : all) {
      if (name == "valid") continue;
      const QVariant want = c.left.contains(name) ? untouched.value(name) : page.value(name);
      EXPECT_EQ(got.value(name), want) << int(c.set) << " " << name.toStdString();
    }
    EXPECT_EQ(got.value("valid").toBool(), c.valid) << int(c.set);
  }
  // The page's values really differ from the defaults, so a field left out would show.
  for (const QString& name : allBut({})) EXPECT_NE(page.value(name), untouched.value(name)) << name.toStdString();
}

TEST(PageChannelRecord, BridgeValuesReachThePanesAsParsed) {
  const auto open = parse("OpenVideo", kOpenVideo);
  ASSERT_TRUE(open);
  const QList<ChannelInfo_t> list = toPaneChannels(open->channels, PageChannelFields::LiveViewOpen);
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0].deviceId, "D1");
  EXPECT_EQ(list[1].deviceId, "D2");  // list order kept
  // A key the call leaves out is empty, not the page record's "general".
  EXPECT_EQ(list[1].brand, "");
  // Access source 2 plays definition 0.
  EXPECT_EQ(list[1].definitionMode, 0);
  EXPECT_TRUE(list[1].valid);

  const auto close = parse("CloseVideo", R"({"module":1,"deviceID":"D9","channelID":5})");
  ASSERT_TRUE(close);
  const QList<ChannelInfo_t> closed = toPaneChannels(close->channels, PageChannelFields::Close);
  ASSERT_EQ(closed.size(), 1);
  QMap<QString, QVariant> want = fields(ChannelInfo_t());
  want["deviceID"] = "D9";
  want["channelID"] = 5;
  EXPECT_EQ(fields(closed[0]), want);
  EXPECT_TRUE(toPaneChannels({}, PageChannelFields::Close).isEmpty());
}
