#pragma once
// One player of the simulated library. Its drawing thread opens the stream after the device's
// answer time, decodes the camera's H.264 pictures (a shared live stream, or the record stream it
// asks the device for), paints them into the window at the stream's rate, calls the draw callback
// there, copies the packets into a recording, and reports the play's events through the event
// thread. Commands come from the caller's thread; StopPlay joins the drawing thread and drops the
// play's pending events.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Codec.h"
#include "LiveStreams.h"
#include "ObserverList.h"
#include "Recorder.h"
#include "Timeline.h"
#include "Workers.h"
#include "strevo/IStrevo.h"
#include "strevo/Testing.h"

namespace Strevo {
namespace sim {

class Drawing;

class Player final : public VideoPlay {
 public:
  Player(int mode, int port);
  ~Player() override;
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // A player event as if the stream had reported it (test control).
  void raise(int kind, int state, const std::string& message, int code, int width, int height);
  // Drawing threads running in the process.
  static int drawingThreads();

  bool addObserver(IVideoObserver* observer) override;
  bool removeObserver(IVideoObserver* observer) override;
  int InitVideoPlay(HWND hwnd) override;
  int RegisterDrawFun(DrawFun fun, void* pUser) override;
  int StartRealPlay(const char* szToken, const char* szDeviceId, int nChannel, int nDefinition,
                    bool bLowPower) override;
  int StartPlaybackByFile(int nSource, const char* szToken, const char* szDeviceId, unsigned nBegin, unsigned nEnd,
                          const std::vector<RecordInfo>& records) override;
  int StartPlaybackByTime(int nSource, const char* szToken, const char* szDeviceId, int nChannel, unsigned nBegin,
                          unsigned nEnd) override;
  int StopPlay() override;
  int SetPlaySpeed(float fSpeed) override;
  int Seek(int nTime) override;
  int Pause() override;
  int Resume() override;
  int rewake() override;
  int OpenAudio() override;
  int CloseAudio() override;
  int StartRecord(const char* szFile) override;
  int StopRecord() override;
  int SnapShot(const char* szFile, int nFormat) override;
  int GetVideoState() override;
  int GetPlayMode() override;
  std::int64_t GetFrameTime() override;
  double GetFrameRate() override;
  int GetRecordBeginTime() override;
  bool IsPlayByTime() override;
  RecordInfo GetCurrentRecordInfo() override;
  void* GetObjectHandle() override;

 private:
  enum class Kind { Live, ByFile, ByTime };
  struct Play {
    Kind kind = Kind::Live;
    int source = RECORD_SRC_DEVICE;
    bool tokenEmpty = false;
    std::string deviceId;
    int channel = -1;
    int definition = 1;
    bool lowPower = false;
    std::int64_t begin = 0;
    std::int64_t end = 0;
    std::vector<RecordInfo> records;
  };
  struct Failure {
    std::string message;
    int code = 0;
  };
  class Sink;
  struct Meter;

  int begin(Play play);
  int stop();
  template <class Change>
  int control(bool live, Change change);
  bool running() const;
  void post(int kind, int state, const std::string& message, int code, int width = 0, int height = 0);
  int stateEvent() const;
  void run(const Play& play);
  bool open(const Play& play, Failure* failure, Testing::Channel* channel, Timeline* timeline);
  bool wait(std::chrono::steady_clock::time_point until);
  bool waitMs(int ms);
  void playLive(Drawing& drawing, const Play& play, const Testing::Channel& channel);
  void playRecords(Drawing& drawing, const Play& play, const Testing::Channel& channel, const Timeline& timeline);
  void received(const PacketRef& packet);
  PacketRef nextPacket(std::chrono::steady_clock::time_point until);
  bool takeKeyWanted();
  bool present(Drawing& drawing, Decoder& decoder, Meter& meter, const PacketRef& packet);
  void redraw(Drawing& drawing);
  void stopRecording();

  const int m_port;
  ObserverList<IVideoObserver> m_observers;

  mutable std::mutex m_mutex;  // guards what the caller's thread and the drawing thread share
  std::condition_variable m_wake;
  HWND m_hwnd = 0;
  bool m_toX = false;
  DrawFun m_drawFun = nullptr;
  void* m_drawUser = nullptr;
  int m_mode;
  Kind m_kind = Kind::Live;
  bool m_stop = false;
  bool m_paused = false;
  float m_speed = 1.0f;
  bool m_seekPending = false;
  double m_seekTo = 0;
  bool m_rewake = false;
  bool m_audio = false;
  RecordInfo m_record;
  std::int64_t m_recordBegin = -1;
  int m_fps = 0;
  FramePtr m_lastFrame;             // the last decoded picture, without overlay
  std::deque<PacketRef> m_packets;  // received, not yet decoded
  bool m_dropToKey = true;          // the decoder needs a key picture next
  bool m_keyWanted = false;         // a recording waits for a key picture
  std::unique_ptr<Recorder> m_recorder;
  std::shared_ptr<Task> m_task;  // the drawing loop on a library worker

  std::atomic<int> m_state{VIDEO_STATE_IDLE};
  std::atomic<std::int64_t> m_frameTime{0};
  std::atomic<double> m_rate{0};  // kbit/s received over the last second
};

}  // namespace sim
}  // namespace Strevo
