#pragma once
// Shared set-up of the video grid tests: a program folder of their own (settings, record and
// picture folders), a cloud token, the simulated media library opened, scripted devices and page
// channels, and waits on the event loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <string>

#include "CommonUI/VideoWnd/QVideoFrame.h"
#include "CommonUI/VideoWnd/QVideoWnd.h"
#include "ConfigInfo/CBaseInfo.h"
#include "ConfigInfo/CUserConfig.h"
#include "nbtesttls/EventLoop.h"
#include "strevo/IStrevo.h"
#include "strevo/Testing.h"

namespace VideoTest {

const char kToken[] = "test-cloud-token";
const int kPlaying = Strevo::VIDEO_STATE_PLAYING;

// The program folder of a test: the shipped skin under ./Skin, made the current folder (as start-up
// does) before the settings are first read.
class ProgramFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    copyTree(qEnvironmentVariable("NB_SOURCE_DIR") + "/Nubano/resources/Skin", m_dir.filePath("Skin"));
    QDir::setCurrent(m_dir.path());
    ConfigInfo::CUserConfig* user = ConfigInfo::CUserConfig::getInstance();
    user->setPicturePath(pictureFolder());
    ConfigInfo::RecordConfig record = user->getRecordConfig();
    record.RecPath = recordFolder();
    record.RecType = 0;
    user->setRecordConfig(record);
    ConfigInfo::CBaseInfo::getInstance()->setZuvToken(kToken);
  }
  void TearDown() override { Strevo::IStrevo::GetInstance()->UnitApi(); }
  static QString folder() { return QDir::currentPath(); }
  static QString recordFolder() { return folder() + "/Record"; }
  static QString pictureFolder() { return folder() + "/Picture"; }

 private:
  static void copyTree(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QFileInfo& f : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
      const QString target = to + "/" + f.fileName();
      if (f.isDir()) {
        copyTree(f.filePath(), target);
      } else {
        QFile::copy(f.filePath(), target);
      }
    }
  }

  QTemporaryDir m_dir;
};

// A scripted device with `channels` channels numbered from 0, named "<id>-<n>".
inline Strevo::Testing::Device device(const std::string& id, int channels = 1) {
  Strevo::Testing::Device d;
  d.deviceId = id;
  for (int n = 0; n < channels; ++n) {
    Strevo::Testing::Channel c;
    c.channelId = n;
    c.name = id + "-" + std::to_string(n);
    d.channels.push_back(c);
  }
  return d;
}

// A page channel of a scripted device, as the pages fill it.
inline ChannelInfo_t channel(const std::string& id, int n = 0) {
  ChannelInfo_t c;
  c.deviceId = QString::fromStdString(id);
  c.deviceName = c.deviceId;
  c.channelId = n;
  c.channelName = QString::fromStdString(id + "-" + std::to_string(n));
  c.shopName = QStringLiteral("Main Street");
  c.password = QStringLiteral("device-secret-pw");
  c.isOnline = 1;
  c.parentIsOnline = 1;
  c.definitionMode = 1;
  c.valid = true;
  return c;
}

// Playing, with a first frame drawn (from which snapshots are taken).
inline bool waitPlaying(const QVideoWnd* w, int timeoutMs = 5000) {
  return nbtest::waitUntil(
      [w] {
        return w->getVideoState() == kPlaying &&
               Strevo::Testing::drawnFrameCount(w->controller()->getSurfaceHandle()) > 0;
      },
      timeoutMs);
}

// Calls of the library's log that begin with `prefix`.
inline QStringList calls(const char* prefix) {
  QStringList found;
  for (const std::string& c : Strevo::Testing::callLog())
    if (c.rfind(prefix, 0) == 0) found << QString::fromStdString(c);
  return found;
}

inline void openLibrary() { Strevo::IStrevo::GetInstance()->InitApi("127.0.0.1", 18443, "", true); }

// Each test starts from an empty world of the library, opened as the main window opens it.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Strevo::Testing::reset();
    openLibrary();
    ASSERT_EQ(Strevo::Testing::liveObjects().players, 0);
  }
  void TearDown() override {
    Strevo::Testing::holdEvents(false);
    Strevo::Testing::releaseEvents();
    nbtest::spin(20);
  }
};

}  // namespace VideoTest
