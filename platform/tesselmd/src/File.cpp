/*
 * Offers directory clean-up and path queries over std::filesystem, reporting failure through the
 * return value where error codes are used.
 */
#include "Tessel/File.h"

#include <filesystem>
#include <system_error>

namespace Velmora {
namespace Tessel {
namespace fs = std::filesystem;

bool CFile::removeDirectoryRecursively(const char* path, bool removeSelf) {
  if (path == nullptr || !*path) return false;
  std::error_code ec;
  // symlink_status does not follow links, so a link to a directory is refused rather than emptied.
  if (!fs::is_directory(fs::symlink_status(path, ec))) return false;
  bool ok = true;
  for (const auto& e : fs::directory_iterator(path, ec)) {
    fs::remove_all(e.path(), ec);
    // One failed entry does not stop the loop, but it keeps the directory itself from being
    // removed.
    if (ec) ok = false;
  }
  if (ec) ok = false;
  if (removeSelf && ok) ok = fs::remove(path, ec) && !ec;
  return ok;
}

bool CFile::exists(const char* path) {
  std::error_code ec;
  return path && fs::exists(path, ec);
}

bool CFile::isDirectory(const char* path) {
  std::error_code ec;
  return path && fs::is_directory(path, ec);
}

}  // namespace Tessel
}  // namespace Velmora
