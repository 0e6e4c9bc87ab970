#pragma once
// The single-instance lock of one program type: held while the process lives. It is a lock on a
// file in the user's runtime folder, so it goes with the process however that ends (a crashed or
// killed first instance never blocks the next start). Errors use QSharedMemory's codes.
#include <QString>

class SingleInstanceLock {
 public:
  explicit SingleInstanceLock(const QString& key);
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // Claims the lock; false when another process holds it (error() == 4, AlreadyExists) or on
  // any other failure.
  bool create();
  bool isAttached() const { return m_fd >= 0; }
  bool detach();
  int error() const { return m_error; }

  // Whether some process (this one included) holds the lock of key.
  static bool isHeld(const QString& key);
  static QString lockFilePath(const QString& key);

 private:
  QString m_key;
  int m_fd = -1;
  int m_error = 0;
};
