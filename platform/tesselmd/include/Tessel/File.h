#pragma once
// File-system helpers of the core-services library.
namespace Velmora {
namespace Tessel {

class CFile {
 public:
  // Removes everything inside path, and path itself when removeSelf; false on any failure.
  static bool removeDirectoryRecursively(const char* path, bool removeSelf);
  static bool exists(const char* path);
  static bool isDirectory(const char* path);
};

}  // namespace Tessel
}  // namespace Velmora
