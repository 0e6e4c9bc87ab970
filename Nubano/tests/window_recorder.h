#pragma once
// A stand-in for an outside program that records each start: its arguments, NUL-separated, one
// file per start, in the folder it lives in.
#include <QDir>
#include <QFile>
#include <QStringList>

#include "window_test_app.h"

namespace WindowTest {

// Writes an executable script named `name` into `folder`.
inline QString writeRecorder(const QString& folder, const QString& name) {
  const QString path = QDir(folder).filePath(name);
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write("#!/bin/sh\n"
          "out=\"$(dirname \"$0\")/$(basename \"$0\").start.$$\"\n"
          "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.tmp\"\n"
          "mv \"$out.tmp\" \"$out\"\n");
  f.close();
  f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

// The argument lists of every recorded start of `name`.
inline QList<QStringList> recordedStarts(const QString& folder, const QString& name) {
  QList<QStringList> starts;
  const QStringList files = QDir(folder).entryList({name + ".start.*"}, QDir::Files, QDir::Name);
  for (const QString& file : files) {
    if (file.endsWith(".tmp")) continue;
    QFile f(QDir(folder).filePath(file));
    f.open(QIODevice::ReadOnly);
    QStringList args;
    const QList<QByteArray> raw = f.readAll().split('\0');
    for (int i = 0; i + 1 < raw.size(); ++i) args << QString::fromUtf8(raw.at(i));
    starts << args;
  }
  return starts;
}

}  // namespace WindowTest
