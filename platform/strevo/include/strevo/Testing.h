#pragma once
// Test controls of the simulated media library; product code never includes this header.
// The device world is scripted here; what the library did is read back here.
//
// How the simulated library behaves where the callers can tell:
// - Calls that reach a device or the cloud (AddDevices, GetWebP2pPort, QueryRecord,
//   QueryRecordBitmap, the Start* calls of players, StartTalk, PtzMoveControl) need InitApi first and
//   return STREVO_ERR_NOT_INIT after UnitApi.
// - A start returns 0 once its arguments are good; the outcome arrives as events after the device's
//   openDelayMs: kind 0 (live) or 2 (playback) with state 1 right away; on the first drawn frame
//   kind 15 with the size, then state 3; a failure is state 4 with message "open timeout" (device
//   unknown, off line, asleep without the low-power flag, definition 1 when failDefinition1), "11"
//   code 1 (no records in the span, device source off line during playback) or "100" code 0 (cloud
//   records without a token). Playback that reaches the end of its records sends kind 3, state 4.
//   A device going off line during live play sends kind 1 (state 1) and state 3 again when back;
//   a device that falls asleep or is removed sends kind 13, state 4.
// - Record answers: MEDIA_EVENT_RECORD_QUERY in parts of nMaxPerAnswer (else the device's
//   segmentsPerAnswer, else one part), nResult = segments in the part, 0 none, < 0 failure; nIndex
//   numbers segments across the whole query.
// - Talk: StartTalk answers TALK_OP_START with the device's talkResult (STREVO_ERR_DEVICE when off
//   line); IsTalking is true from StartTalk until StopTalk, a failed answer or a device going off
//   line (TALK_OP_BROKEN). StopTalk answers TALK_OP_STOP.
// - Every observer event comes from the library's one event thread, in the order it fell due.
// - Video: each camera sends H.264 (x264 in libavcodec) of its test picture - colour bars, the
//   channel name, the stream time ("yyyy-MM-dd HH:mm:ss", the record time in playback) and a moving
//   box. Live streams are encoded once per device, channel and definition while watched and shared
//   by their players; a playback asks the device for a record stream of its own. The player decodes
//   on its drawing thread, scales to the window (the X window's size on the xcb platform, else the
//   picture's), calls the draw callback and puts the frame on the window. GetFrameRate is the
//   received bit rate in kbit/s over the last second.
// - StartRecord copies the received H.264 into an MP4 file from a key picture (asked for at once);
//   the file grows while recording and is finished by StopRecord or StopPlay. SnapShot writes a
//   JPEG of the last decoded picture at the stream's size (STREVO_ERR_STATE before the first).
#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "strevo/IStrevo.h"

namespace Strevo {
namespace Testing {

struct ApiState {
  bool initialised = false;
  std::string host;
  int port = 0;
  bool secure = false;
  int initCalls = 0;
  int unitCalls = 0;
};
ApiState apiState();

// Back to an empty world: no devices, no scripted failures, empty call log, events released.
// Objects still alive stay alive.
void reset();

// One record segment of a simulated device or of the cloud.
struct Segment {
  std::int64_t begin = 0;  // seconds since 1970
  std::int64_t end = 0;
  int type = 0;            // 0 regular, 1 alarm
};

struct Channel {
  int channelId = 0;
  std::string name;                   // drawn in the test picture
  int width = 640;                    // definition 1 (main stream)
  int height = 360;
  int subWidth = 352;                 // definition 0 (sub stream)
  int subHeight = 198;
  int fps = 25;
  bool failDefinition1 = false;       // a live open on definition 1 stops with "open timeout"
  std::vector<Segment> deviceRecords; // source 0
  std::vector<Segment> cloudRecords;  // source 1
};

struct Device {
  std::string deviceId;
  bool online = true;                 // offline: every open stops with "open timeout"
  bool lowPower = false;              // sends VIDEO_EVENT_WILL_SLEEP after sleepAfterMs of play
  int sleepAfterMs = 0;               // 0: never
  int sleepCountdownSeconds = 10;     // carried as 8000 + n
  bool asleep = false;                // a live open wakes it after wakeMs
  int wakeMs = 0;
  int openDelayMs = 0;                // time from a start call to the first frame
  int talkResult = 0;                 // result of the talk event after StartTalk
  int webPort = 0;                    // device web port mapped by GetWebP2pPort; 0: mapping fails
  int segmentsPerAnswer = 0;          // record answers in parts of this many; 0: one answer
  std::vector<Channel> channels;
};
// Adds or replaces a device. AddDevices registers devices named in its JSON text with two
// channels each unless they were scripted here.
void setDevice(const Device& device);
void removeDevice(const std::string& deviceId);
// Changes a scripted device's state while it runs (a player of it sees the change).
void setDeviceOnline(const std::string& deviceId, bool online);
void setDeviceAsleep(const std::string& deviceId, bool asleep);
// The registration JSON of the last AddDevices, as given.
std::string lastAddDevices();

// Results forced on the next calls of one function name ("StartRealPlay", "SnapShot", ...);
// each call takes the first of the list, an empty list restores normal behaviour.
void failNext(const std::string& function, std::vector<int> results);
// CreateVideoPlay / InitAudioTalk return null while set.
void setCreateFails(bool playerFails, bool talkFails);

// While held, observer events (all kinds) are queued instead of delivered; release delivers them
// in order on the library's threads. holdEvents(false) is releaseEvents(): both end the hold.
// StopPlay drops its play's held events (no event of a stopped play can follow).
void holdEvents(bool hold);
void releaseEvents();
// Raises a player event from the library's thread, as if the stream had reported it.
void raiseVideoEvent(VideoPlay* player, int kind, int state, const std::string& message, int code,
                     int width = 0, int height = 0);

// Every call made on the library and its objects, in order, with every argument in the call's
// order, e.g. "StartRealPlay(***,dev1,2,1,0)" (token, device, channel, definition, low power).
// Tokens and passwords are shown as "***"; AddDevices shows its JSON with every "Pwd" as "***".
// Getters (GetVideoState, GetFrameTime, ...) and observer registration are not logged; window
// handles and player handles are left out.
std::vector<std::string> callLog();
void clearCallLog();

struct LiveObjects {
  int players = 0;
  int talkRefs = 0;      // InitAudioTalk minus UnitAudioTalk
  bool talkAlive = false;
  int mediaObservers = 0;
  int drawingThreads = 0;
  int liveEncoders = 0;  // camera streams being encoded: one per device, channel and definition watched
};
LiveObjects liveObjects();
// The live objects at the moment of the last UnitApi (the library is shut down only after every
// pane, player and talk object is gone).
LiveObjects liveObjectsAtLastUnitApi();

// What the player last drew into a window (the decoded frame with the overlay), and how many
// frames it drew there since the window was first drawn into.
QImage lastDrawnFrame(HWND hwnd);
std::int64_t drawnFrameCount(HWND hwnd);

}  // namespace Testing
}  // namespace Strevo
