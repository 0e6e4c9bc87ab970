#pragma once
// The unpack thread: unpacks the downloaded package into its unpack folder.
#include <QString>
#include <QThread>

#include <functional>
#include <mutex>

namespace Update {

struct UnzipLimits {
  qint64 maxEntryBytes = 512LL * 1024 * 1024;
  qint64 maxTotalBytes = 2LL * 1024 * 1024 * 1024;
  int maxEntries = 100000;
};

// Unpacks `archive` flat into `destination` (folder entries become folders). Refuses the whole
// archive, before writing anything, when an entry's path is absolute, has a drive letter, a ".."
// part, would land outside `destination` or bears the name of Update's package-folder mark, or
// when the sizes exceed `limits`. Any entry that
// cannot be read whole or written is a failure. `interrupted` is asked between chunks.
bool UnzipArchive(const QString& archive, const QString& destination, const UnzipLimits& limits = UnzipLimits(),
                  QString* why = nullptr, const std::function<bool()>& interrupted = nullptr);

// Readies `folder` for unpacking the package `baseName`: made, with Update's mark, when missing;
// when it is Update's package folder, the files directly in it go (sub-folders and the mark stay).
// False, touching nothing, when `folder` is anything else; false when a file could not be removed.
bool ClearUnzipDir(const QString& folder, const QString& baseName, QString* why = nullptr);

class CCompressClient : public QThread {
  Q_OBJECT
 public:
  explicit CCompressClient(QObject* parent = nullptr);
  ~CCompressClient() override;

  void setZipName(const QString& baseName);
  void setLimits(const UnzipLimits& limits);
  // Why the last unpacking failed (for the log).
  QString lastError() const;

 signals:
  void SignalFinishCompress();
  void SignalCompressFailed();

 protected:
  void run() override;

 private:
  void unpack();

  QString m_strZipName;
  UnzipLimits m_limits;
  mutable std::mutex m_errorMutex;  // written by the thread, read by the window
  QString m_error;
  // Taken last by the thread and by the destructor after wait(): QThread::wait() can return on a
  // flag read under Qt's own lock, a futex that ThreadSanitizer does not see, so without this the
  // thread's use of the object would look unordered against its destruction.
  std::mutex m_doneMutex;
};

}  // namespace Update
