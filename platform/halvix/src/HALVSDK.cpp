// Key functions of the SDK's classes: their virtual tables and type information live here.
#include "halvix/HALVSDK.h"

namespace Halv {

// Defines the destructors out of line, which makes them ordinary functions emitted once in this
// object file rather than inline copies in every user. Programs that derive from these classes or
// delete through their base pointers must link this file, and a class added with an undefined
// destructor belongs here too.
HALVSDKCBMessage::~HALVSDKCBMessage() = default;
GeneralJsonTransportMsg::~GeneralJsonTransportMsg() = default;
StopCallMsg::~StopCallMsg() = default;
StartCallMsg::~StartCallMsg() = default;
InviteCallMsg::~InviteCallMsg() = default;
CallInviteNotifyMsg::~CallInviteNotifyMsg() = default;
SCSMessageNotifyMsg::~SCSMessageNotifyMsg() = default;
StartVtCallMsg::~StartVtCallMsg() = default;
StopVtCallMsg::~StopVtCallMsg() = default;
BusyVtCallMsg::~BusyVtCallMsg() = default;
CancelVtCallMsg::~CancelVtCallMsg() = default;
InviteVtCallMsg::~InviteVtCallMsg() = default;
VtCallInviteNotifyMsg::~VtCallInviteNotifyMsg() = default;
VtCallInfoMsg::~VtCallInfoMsg() = default;
RingResponseMsg::~RingResponseMsg() = default;
IHALVSDKModule::~IHALVSDKModule() = default;
IHALVSDKCallInterface::~IHALVSDKCallInterface() = default;
IHALVSDKGeneralInterface::~IHALVSDKGeneralInterface() = default;
IHALVSDKEntity::~IHALVSDKEntity() = default;

}  // namespace Halv
