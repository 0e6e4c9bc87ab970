#pragma once
// Per-stream optional algorithms and their parameters, and the registry of class factories by
// class name through which the stream's working objects are made.
#include <atomic>
#include <cstdint>

#include "Flowmere/Types.h"

namespace Velmora {
namespace Flowmere {

class CSharedOptions {
 public:
  explicit CSharedOptions(const UserInfo& info) : m_info(info) {}
  CSharedOptions(const CSharedOptions&) = delete;
  CSharedOptions& operator=(const CSharedOptions&) = delete;

  // Switches algorithm alg; a parameter is valid when param is not null and size is 4.
  bool setAlgorithm(int alg, int state, unsigned* param, int size);
  bool test(int alg) const {
    return alg >= 0 && alg < 64 && ((m_algorithms.load(std::memory_order_relaxed) >> alg) & 1) != 0;
  }
  uint64_t algorithms() const { return m_algorithms.load(std::memory_order_relaxed); }
  const UserInfo& userInfo() const { return m_info; }
  int estBwFd() const { return m_estBwFd.load(std::memory_order_relaxed); }
  unsigned linearStep() const { return m_linearStep.load(std::memory_order_relaxed); }
  unsigned pathMemory() const { return m_pathMemory.load(std::memory_order_relaxed); }
  unsigned smartRefLevel() const { return m_smartRefLevel.load(std::memory_order_relaxed); }
  unsigned svcFirstLevel() const { return m_svcFirstLevel; }
  unsigned minBitrateRatio() const { return m_minBitrateRatio.load(std::memory_order_relaxed); }
  void dump() const;

 private:
  // A valid parameter (not null, size 4) within lo..hi, else the warning line and false.
  bool readParam(const char* name, const unsigned* param, int size, unsigned lo, unsigned hi, unsigned& out) const;

  const UserInfo m_info;
  // Read without a lock on other threads (the adjuster's): single atomic words.
  std::atomic<uint64_t> m_algorithms{0};
  std::atomic<int> m_estBwFd{0};
  std::atomic<unsigned> m_linearStep{2};
  std::atomic<unsigned> m_pathMemory{10};
  std::atomic<unsigned> m_smartRefLevel{2};
  const unsigned m_svcFirstLevel = 3;
  std::atomic<unsigned> m_minBitrateRatio{50};
};

// 64 characters "1"/"0", bit 0 first.
void bitsText(uint64_t bits, char out[65]);

class ISimpleFactory {
 public:
  virtual ~ISimpleFactory() {}
  // Files this factory under name; false when the name is filed already.
  bool addFactory(const char* name);
  // Removes the name's entry, whichever factory it names.
  bool removeFactory(const char* name);
  static ISimpleFactory* findFactory(const char* name);
};

// A new object of class T from the factory filed under name; null when the name is not filed or
// names a factory of another class.
template <class T>
T* createObject(const char* name, void* arg) {
  auto* f = dynamic_cast<typename T::CFactory*>(ISimpleFactory::findFactory(name));
  return f ? f->create(arg) : nullptr;
}

// The one instance of a class's factory, filed under name (again, when the name was taken away).
template <class Factory>
bool ensureNamedFactory(const char* name) {
  static Factory factory;
  if (!ISimpleFactory::findFactory(name)) factory.addFactory(name);
  return ISimpleFactory::findFactory(name) != nullptr;
}

}  // namespace Flowmere
}  // namespace Velmora
