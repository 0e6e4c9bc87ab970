/*
 * Writes and reads whole files for tests; the writer creates parent folders and asserts on
 * opening, the reader returns empty bytes if opening fails.
 */
#pragma once
// Small file helpers of the start-up tests.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

inline void writeFile(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(text);
}

inline QByteArray readFile(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}
