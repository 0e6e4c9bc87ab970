#pragma once
// A process-wide table of live objects, one per key, made on the first request for a key and kept
// until process exit. Tag separates tables that share object and key types.
#include <map>
#include <memory>
#include <mutex>

namespace Velmora {
namespace Tessel {

template <class Tag, class T, class Key>
class TSingletonFactory {
 public:
  // The object of key; when there is none, make() is called under the table's lock and its
  // result (when not null) is filed. make returns a new T* or null.
  template <class Make>
  static T* instance(const Key& key, Make make) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(key);
    if (it != t.objects.end()) return it->second.get();
    T* made = make();
    if (made) t.objects.emplace(key, std::unique_ptr<T>(made));
    return made;
  }
  static T* find(const Key& key) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(key);
    return it == t.objects.end() ? nullptr : it->second.get();
  }
  static size_t size() {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.objects.size();
  }

 private:
  struct Table {
    std::mutex mutex;
    std::map<Key, std::unique_ptr<T>> objects;
  };
  static Table& table() {
    static Table t;
    return t;
  }
};

}  // namespace Tessel
}  // namespace Velmora
