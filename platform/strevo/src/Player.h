#pragma once
// One player of the simulated library. Its drawing thread opens the stream after the device's
// answer time, paints the camera's picture into the window at the stream's rate, calls the draw
// callback there and reports the play's events through the event thread. Commands come from the
// caller's thread; StopPlay joins the drawing thread and drops the play's pending events.
#include <QImage>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ObserverList.h"
#include "Timeline.h"
#include "strevo/IStrevo.h"
#include "strevo/Testing.h"

namespace Strevo {
namespace sim {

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
  class Drawing;

  int begin(Play play);
  int stop();
  bool running() const;
  void post(int kind, int state, const std::string& message, int code, int width = 0, int height = 0);
  int stateEvent() const;
  void run(Play play);
  bool open(const Play& play, Failure* failure, Testing::Channel* channel, Timeline* timeline);
  bool wait(std::chrono::steady_clock::time_point until);
  bool waitMs(int ms);
  void playLive(Drawing& drawing, const Play& play, const Testing::Channel& channel);
  void playRecords(Drawing& drawing, const Play& play, const Testing::Channel& channel, const Timeline& timeline);
  void show(Drawing& drawing, const QImage& picture);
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
  QImage m_lastPicture;  // the last decoded picture, without overlay
  std::FILE* m_recording = nullptr;
  std::thread m_thread;

  std::atomic<int> m_state{VIDEO_STATE_IDLE};
  std::atomic<std::int64_t> m_frameTime{0};
  std::atomic<double> m_rate{0};
};

}  // namespace sim
}  // namespace Strevo
