#pragma once
// Shared set-up of the play panel tests: a program folder of their own with the shipped skin,
// settings with record and picture folders, a cloud token, and the widgets' buttons read back by
// name.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "ConfigInfo/CBaseInfo.h"
#include "ConfigInfo/CUserConfig.h"
#include "kxgui/KxGui.h"

namespace PlayPanelTest {

const char kToken[] = "test-cloud-token";

// The program folder: the shipped skin under ./Skin, made the current folder (as start-up does)
// before the settings are first read.
class ProgramFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    copyTree(qEnvironmentVariable("NB_SOURCE_DIR") + "/Nubano/resources/Skin", m_dir.filePath("Skin"));
    QDir::setCurrent(m_dir.path());
    KXGUI::SetSkinVersion(QStringLiteral("Tradeva/DustyBlue"));
    ConfigInfo::CUserConfig* user = ConfigInfo::CUserConfig::getInstance();
    user->setPicturePath(pictureFolder());
    ConfigInfo::RecordConfig record = user->getRecordConfig();
    record.RecPath = recordFolder();
    record.RecType = 0;
    user->setRecordConfig(record);
    ConfigInfo::CBaseInfo::getInstance()->setZuvToken(kToken);
  }
  static QString folder() { return QDir::currentPath(); }
  static QString recordFolder() { return folder() + "/Record"; }
  static QString pictureFolder() { return folder() + "/Picture"; }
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

 private:
  QTemporaryDir m_dir;
};

// While alive, the current folder is an empty one: no skin file is found.
class NoSkin {
 public:
  NoSkin() : m_old(QDir::currentPath()) { QDir::setCurrent(m_dir.path()); }
  ~NoSkin() { QDir::setCurrent(m_old); }

 private:
  QTemporaryDir m_dir;
  QString m_old;
};

// A program this test starts (the notification program) inherits none of the test's open files:
// one left behind by a crash can then not hold the lock that the test suite runs under.
inline void keepDescriptorsFromChildren() {
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return;
  while (const dirent* entry = readdir(fds)) {
    const int fd = atoi(entry->d_name);
    if (fd > STDERR_FILENO && fd != dirfd(fds)) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  }
  closedir(fds);
}

// Notification programs of other tests on this machine listen where this test's cannot meet them.
inline void privateRuntimeFolder() {
  static QTemporaryDir runtime;
  QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
}

// The names of the widget's own buttons (not those of its popups) that it would show, sorted.
inline QStringList shownButtons(const QWidget* owner) {
  QStringList names;
  for (const QPushButton* b : owner->findChildren<QPushButton*>())
    if (b->window() == owner->window() && b->isVisibleTo(owner)) names << b->objectName();
  std::sort(names.begin(), names.end());
  return names;
}

inline QStringList sorted(QStringList names) {
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace PlayPanelTest
