#pragma once
// The media library's entry: one process-wide object. Calls come from the GUI thread; observer
// operations and the draw callback arrive on the library's own threads. Texts are 8-bit C strings
// (or std::string in records), times are seconds since 1970; integer results are 0 on success
// unless stated.
#include <cstdint>
#include <string>
#include <vector>

#include "win/WinTypes.h"

namespace Strevo {

// Result codes.
enum StrevoResult {
  STREVO_OK = 0,
  STREVO_ERR_PARAM = -1,
  STREVO_ERR_NOT_INIT = -2,
  STREVO_ERR_STATE = -3,     // the object is not in a state that allows the call
  STREVO_ERR_DEVICE = -4,    // unknown device or channel, device offline
  STREVO_ERR_IO = -5,        // a file could not be written
  STREVO_ERR_BUSY = -6,      // the resource is in use (a talk runs)
};

enum EnumPlayMode { PLAY_MODE_REAL = 0, PLAY_MODE_PLAYBACK = 1 };
enum EnumRecordSrc { RECORD_SRC_DEVICE = 0, RECORD_SRC_CLOUD = 1 };
enum EnumPicFormat { PIC_FORMAT_JPEG = 1 };

// A player's state (GetVideoState).
enum Video_State_e {
  VIDEO_STATE_IDLE = 0,     // nothing started, or stopped by StopPlay
  VIDEO_STATE_OPENING = 1,  // connecting to the device or the record
  VIDEO_STATE_BUFFERING = 2,
  VIDEO_STATE_PLAYING = 3,  // frames are drawn (also while paused)
  VIDEO_STATE_STOPPED = 4,  // ended by the device, a failure or the end of the records
};

// Kinds of IVideoObserver::NotifyVideoState.
enum VideoEventKind {
  VIDEO_EVENT_REAL_STATE = 0,      // live play changed state (state 1, 3 or 4; message "open timeout" on time-out)
  VIDEO_EVENT_REAL_RECONNECT = 1,  // live stream lost, reconnecting (state 1)
  VIDEO_EVENT_PLAYBACK_STATE = 2,  // playback changed state (state 1, 3 or 4)
  VIDEO_EVENT_PLAYBACK_END = 3,    // playback reached the end of the requested span (state 4)
  VIDEO_EVENT_CLOSED = 13,         // the device closed the stream
  VIDEO_EVENT_SIZE = 15,           // the decoded picture size (width, height)
  VIDEO_EVENT_WILL_SLEEP = 16,     // a low-power device will sleep: message is 8000 + seconds left
};

// Kinds of IMediaObserver::NotifyMediaEvent.
enum MediaEventKind {
  MEDIA_EVENT_RECORD_QUERY = 1,  // one answer of QueryRecord
  MEDIA_EVENT_WEB_P2P_PORT = 5,  // GetWebP2pPort finished: result > 0 on success
  MEDIA_EVENT_RECORD_BITMAP = 7, // answer of QueryRecordBitmap
};

// Operations named in talk events.
enum TalkOperation { TALK_OP_START = 0, TALK_OP_STOP = 1, TALK_OP_BROKEN = 2 };

// One record segment as the library keeps it. Of the texts, begin and end have the form
// "yyyy-MM-dd HH:mm:ss" in local time; the others are the library's own and travel back unchanged.
struct RecordInfo {
  int nType = 0;                  // leading int: kind of record (0 regular, 1 alarm)
  std::string szRecordId;         // first text: the segment's identifier
  std::string szBeginTime;        // second text
  std::string szEndTime;          // third text
  std::string szFileName;         // fourth text: the file on the device
  int nChannel = -1;              // the int between the fourth and fifth texts
  std::string szDeviceId;         // fifth text
  std::string szExtra1;           // sixth text
  std::string szExtra2;           // seventh text
  std::int64_t llSize = 0;        // the 64-bit value: size in bytes
  int nIndex = -1;                // the segment's number in the library's answer; -1 none
  int nFlag = 0;                  // last int
};

// A record query (QueryRecord). Fields not named by a caller keep their defaults.
struct RecordParam {
  int nWndIndex = -1;             // window the query is made for; returned with the answers
  int nCloud = 0;                 // 1: cloud records, 0: the device's
  std::string szDeviceId;
  std::string szBeginTime;        // "yyyy-MM-dd HH:mm:ss", local time
  std::string szEndTime;
  std::string szToken;            // cloud token
  int nChannel = -1;
  int nPurpose = 0;               // returned unchanged
  int nQueryTime = 0;             // returned unchanged
  int nRequesterId = -1;          // returned unchanged
  int nAccessSource = -1;
  int nRecordType = 0;            // 0 all records, 1 alarm records only
  int nMaxPerAnswer = 0;          // segments per answer; 0: the library's own choice
};

// What the library tells its media observers (record queries, month bitmaps, P2P ports).
struct MediaEvent {
  int nResult = -1;               // > 0: the query found records / the mapping worked; 0 none; < 0 failure
  int nKind = 0;                  // MediaEventKind
  std::string szDeviceId;
  int nChannel = -1;
  int nWndIndex = -1;
  int nRecordSource = 0;          // EnumRecordSrc
  int nRequesterId = -1;
  std::string szBeginTime;
  std::string szEndTime;
  int nPurpose = 0;
  int nQueryTime = 0;
  int nAnswerNo = 0;              // from 1
  bool bLastAnswer = false;
  std::vector<RecordInfo> records;
  std::string szBitmap;           // month answer: one character per day, '1' records, '0' none
  int nYear = 0;
  int nMonth = 0;
};

// The mapped local end of a device's web port (GetDevWebP2pPort).
struct PortState {
  int nLocalPort = 0;             // 0: no mapping
  int nDevicePort = 0;
  int nState = 0;                 // 1 mapped
};

// One PTZ move (PtzMoveControl).
struct PtzMoveParam {
  std::string szDeviceId;
  std::string szToken;
  int nChannel = 0;
  int nTimeout = 100;             // milliseconds the move lasts at most
  int nDirection = 10;            // direction code; 10 stops
};

class IMediaObserver {
 public:
  virtual void NotifyMediaEvent(const MediaEvent& event) = 0;

 protected:
  virtual ~IMediaObserver() = default;
};

class IVideoObserver {
 public:
  virtual void NotifyVideoState(int nKind, int nState, const char* szMessage, int nCode, int nWidth,
                                int nHeight) = 0;

 protected:
  virtual ~IVideoObserver() = default;
};

class ITalkObserver {
 public:
  // nResult 0 success; nOperation a TalkOperation; hPlayer the player the talk runs with.
  virtual void NotifyTalkState(int nResult, int nOperation, void* hPlayer) = 0;

 protected:
  virtual ~ITalkObserver() = default;
};

// Called on the drawing thread each time a frame is drawn; the device context is valid only
// during the call.
typedef void (*DrawFun)(int nPort, HDC hdc, HWND hwnd, void* pUser);

class VideoPlay {
 public:
  virtual bool addObserver(IVideoObserver* observer) = 0;
  virtual bool removeObserver(IVideoObserver* observer) = 0;

  virtual int InitVideoPlay(HWND hwnd) = 0;
  virtual int RegisterDrawFun(DrawFun fun, void* pUser) = 0;
  virtual int StartRealPlay(const char* szToken, const char* szDeviceId, int nChannel, int nDefinition,
                            bool bLowPower) = 0;
  virtual int StartPlaybackByFile(int nSource, const char* szToken, const char* szDeviceId, unsigned nBegin,
                                  unsigned nEnd, const std::vector<RecordInfo>& records) = 0;
  virtual int StartPlaybackByTime(int nSource, const char* szToken, const char* szDeviceId, int nChannel,
                                  unsigned nBegin, unsigned nEnd) = 0;
  // Returns when no draw call and no event of this play can follow.
  virtual int StopPlay() = 0;
  virtual int SetPlaySpeed(float fSpeed) = 0;
  // Seconds from the begin of the current record (by file) or of the requested span (by time).
  virtual int Seek(int nTime) = 0;
  virtual int Pause() = 0;
  virtual int Resume() = 0;
  virtual int rewake() = 0;
  virtual int OpenAudio() = 0;
  virtual int CloseAudio() = 0;
  virtual int StartRecord(const char* szFile) = 0;
  virtual int StopRecord() = 0;
  virtual int SnapShot(const char* szFile, int nFormat) = 0;
  virtual int GetVideoState() = 0;
  virtual int GetPlayMode() = 0;
  // Time of the frame shown, seconds since 1970; 0 before the first frame.
  virtual std::int64_t GetFrameTime() = 0;
  virtual double GetFrameRate() = 0;
  virtual int GetRecordBeginTime() = 0;
  virtual bool IsPlayByTime() = 0;
  virtual RecordInfo GetCurrentRecordInfo() = 0;
  virtual void* GetObjectHandle() = 0;

 protected:
  virtual ~VideoPlay() = default;
};

class AudioTalk {
 public:
  virtual bool addObserver(ITalkObserver* observer) = 0;
  virtual bool removeObserver(ITalkObserver* observer) = 0;

  virtual int StartTalk(const char* szToken, const char* szDeviceId, int nChannel, void* hPlayer) = 0;
  virtual int StopTalk() = 0;
  // Both return 1 on success.
  virtual int StartSampleAudio() = 0;
  virtual int OpenSound() = 0;
  virtual int StopSampleAudio() = 0;
  virtual bool IsTalking() = 0;

 protected:
  virtual ~AudioTalk() = default;
};

// PTZ of a device reached directly; made and deleted by its user.
class PtzControlDll {
 public:
  PtzControlDll();
  ~PtzControlDll();
  PtzControlDll(const PtzControlDll&) = delete;
  PtzControlDll& operator=(const PtzControlDll&) = delete;
  int PtzMoveControl(const PtzMoveParam& param);
};

class IStrevo {
 public:
  static IStrevo* GetInstance();

  // Opens the library on the open-API endpoint. szReserved: an extra text the callers leave
  // empty; bSecure: talk to the endpoint over TLS. A second call re-opens on the new endpoint.
  virtual int InitApi(const char* szHost, int nPort, const char* szReserved, bool bSecure) = 0;
  // Closes the library; harmless when it is not open.
  virtual int UnitApi() = 0;

  virtual bool addObserver(IMediaObserver* observer) = 0;
  virtual bool removeObserver(IMediaObserver* observer) = 0;

  // szDevices: JSON array of {"Port", "Pwd", "Sn", "Type", "User"}.
  virtual int AddDevices(const char* szToken, const char* szDevices) = 0;
  // Maps the device's web port through P2P; answered by a MEDIA_EVENT_WEB_P2P_PORT event.
  virtual int GetWebP2pPort(const char* szToken, const char* szDeviceId) = 0;
  virtual PortState GetDevWebP2pPort(const char* szDeviceId) = 0;
  virtual int ClearDevWebPort(const char* szDeviceId) = 0;

  // Answered by MEDIA_EVENT_RECORD_QUERY events, possibly several.
  virtual int QueryRecord(const RecordParam& param) = 0;
  // Answered by one MEDIA_EVENT_RECORD_BITMAP event. It names the window and requester of the
  // last QueryRecord made for that device and channel (-1 when there was none).
  virtual int QueryRecordBitmap(int nSource, const char* szToken, const char* szDeviceId, int nChannel, int nYear,
                                int nMonth) = 0;

  virtual VideoPlay* CreateVideoPlay(int nMode) = 0;
  virtual void DestroyVideoPlay(VideoPlay* player) = 0;

  // The process's one talk object, counted: each InitAudioTalk is matched by one UnitAudioTalk and
  // the last releases it.
  virtual AudioTalk* InitAudioTalk() = 0;
  virtual void UnitAudioTalk() = 0;

 protected:
  virtual ~IStrevo() = default;
};

}  // namespace Strevo
