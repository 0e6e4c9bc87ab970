/*
 * Copies a chosen subset of a web channel record into a pane's channel record. kCopies pairs one
 * bit with one field assignment, kFieldSets gives a PageChannelFields value its bit mask and valid
 * flag, and toPaneChannel runs the assignments whose bit is in the mask. Both tables are constant,
 * so the functions share no changing state and need no order of calls.
 */
#include "PageChannelRecord.h"

#include <iterator>

namespace {

// One bit per field of the page record, in its order.
enum Field : unsigned {
  kShopCode = 1u << 0,
  kShopName = 1u << 1,
  kToken = 1u << 2,
  kDeviceId = 1u << 3,
  kDevName = 1u << 4,
  kChnAbility = 1u << 5,
  kDevAbility = 1u << 6,
  kDeviceModel = 1u << 7,
  kBrand = 1u << 8,
  kPlatForm = 1u << 9,
  kAccessSource = 1u << 10,
  kAccount = 1u << 11,
  kPassword = 1u << 12,
  kWndId = 1u << 13,
  kChannelId = 1u << 14,
  kChannelName = 1u << 15,
  kDefinitionMode = 1u << 16,
  kIsOnline = 1u << 17,
  kParentIsOnline = 1u << 18,
  // The nineteen low bits: 1u << 19 is 524288, and minus one it is 524287, bits 0 to 18. A
  // twentieth field needs this shift raised to 20 as well as a bit of its own.
  kAllFields = (1u << 19) - 1,
};

using Copy = void (*)(ChannelInfo_t&, const Web::ChannelInfo&);
struct FieldCopy {
  Field field;
  Copy copy;
};

// The two records name the abilities in opposite orders; each pair goes by name.
const FieldCopy kCopies[] = {
    {kShopCode, [](ChannelInfo_t& t, const Web::ChannelInfo& s) { t.shopCode = s.shopCode; }},
    {kShopName, [](ChannelInfo_t& t, const Web::ChannelInfo& s) { t.shopName = s.shopName; }},
    {kToken, [](ChannelInfo_t& t, const Web::ChannelInfo& s) { t.token = s.token; }},
    {kDeviceId, [](ChannelInfo_t& t, const Web::ChannelInfo& s) { t.deviceId = s.deviceID; }},
    {kDevName, [](ChannelInfo_t& t, const Web::ChannelInfo& s) { t.deviceName = s.devName; }},
    {kChnAbility, [](ChannelInfo_t& t, const Web::ChannelInfo& s) { t.chnAbility = s.chnAbility; }},
    {kDevAbility, [](ChannelInfo_t& t, const Web::ChannelInfo& s) { t.devAbility = s.devAbility; }},
    {kDeviceModel, [](ChannelInfo_t& t, const Web::ChannelInfo& s) { t.deviceModel = s.deviceModel; }},
    {kBrand, [](ChannelInfo_t& t, const Web::ChannelInfo& s) { t.brand = s.brand; }},
    {kPlatForm, [](ChannelInfo_t& t, const Web::ChannelInfo& s) { t.platForm = s.platForm; }},
    {kAccessSource, [](ChannelInfo_t& t, const Web::ChannelInfo& s) { t.accessSource = s.accessSource; }},
    {kAccount, [](ChannelInfo_t& t, const Web::ChannelInfo& s) { t.account = s.account; }},
    {kPassword, [](ChannelInfo_t& t, const Web::ChannelInfo& s) { t.password = s.password; }},
    {kWndId, [](ChannelInfo_t& t, const Web::ChannelInfo& s) { t.wndId = s.wndID; }},
    {kChannelId, [](ChannelInfo_t& t, const Web::ChannelInfo& s) { t.channelId = s.channelID; }},
    {kChannelName, [](ChannelInfo_t& t, const Web::ChannelInfo& s) { t.channelName = s.channelName; }},
    {kDefinitionMode, [](ChannelInfo_t& t, const Web::ChannelInfo& s) { t.definitionMode = s.definitionMode; }},
    {kIsOnline, [](ChannelInfo_t& t, const Web::ChannelInfo& s) { t.isOnline = s.isOnline; }},
    {kParentIsOnline, [](ChannelInfo_t& t, const Web::ChannelInfo& s) { t.parentIsOnline = s.parentIsOnline; }},
};
// Stops a build where a row was added or dropped without this count being changed. It can't notice
// a bit used twice or a row that copies the wrong field.
static_assert(std::size(kCopies) == 19, "one copy per field of the page record");

struct FieldSet {
  PageChannelFields which;
  unsigned fields;
  bool valid;
};

// The opening sets are written as all fields minus exceptions, so a new field joins them by
// itself; the other two name just the ids that identify a channel.
const FieldSet kFieldSets[] = {
    {PageChannelFields::LiveViewOpen, kAllFields, true},
    {PageChannelFields::RemoteDoorOpen, kAllFields & ~(kChnAbility | kParentIsOnline), true},
    {PageChannelFields::MessageDetailOpen, kAllFields & ~kParentIsOnline, true},
    {PageChannelFields::Close, kDeviceId | kChannelId, false},
    {PageChannelFields::DeviceStatus, kDeviceId | kChannelId, false},
};

const FieldSet& fieldSet(PageChannelFields which) {
  for (const FieldSet& set : kFieldSets)
    if (set.which == which) return set;
  return kFieldSets[std::size(kFieldSets) - 1];  // not reached: every set is in the table
}

}  // namespace

ChannelInfo_t toPaneChannel(const Web::ChannelInfo& page, PageChannelFields fields) {
  const FieldSet& set = fieldSet(fields);
  ChannelInfo_t channel;
  // For Close the mask is 8 + 16384 = 16392, so two of the nineteen copies run and the other
  // fields stay as constructed.
  for (const FieldCopy& c : kCopies)
    if (set.fields & c.field) c.copy(channel, page);
  // Comes from the table, not from the page. notifyWndSelected skips a channel that isn't valid,
  // and the message detail never treats one as the channel it already holds.
  channel.valid = set.valid;
  return channel;
}

QList<ChannelInfo_t> toPaneChannels(const QVector<Web::ChannelInfo>& page, PageChannelFields fields) {
  QList<ChannelInfo_t> channels;
  channels.reserve(page.size());
  for (const Web::ChannelInfo& c : page) channels.append(toPaneChannel(c, fields));
  return channels;
}
