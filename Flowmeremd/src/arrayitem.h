#pragma once
// Objects that know their position in the one array of kind N that holds them, so that removal
// is constant time (the last element moves into the gap).
#include <cstddef>
#include <vector>

namespace Velmora {
namespace Flowmere {

template <int N>
class CArrayItem {
 public:
  virtual ~CArrayItem() {}
  int arrayPos() const { return m_pos; }

 private:
  template <class T, int M>
  friend class CItemArray;
  int m_pos = -1;
};

template <class T, int N>
class CItemArray {
 public:
  // False, and nothing changes, for an item already held: a second entry would outlive the one
  // removal its owner makes.
  bool append(T* item) {
    if (contains(item)) return false;
    static_cast<CArrayItem<N>*>(item)->m_pos = static_cast<int>(m_items.size());
    m_items.push_back(item);
    return true;
  }
  bool contains(const T* item) const {
    const int pos = static_cast<const CArrayItem<N>*>(item)->m_pos;
    return pos >= 0 && pos < static_cast<int>(m_items.size()) && m_items[pos] == item;
  }
  // Removes item by its own position; nothing for a position outside the array.
  void remove(T* item) {
    if (!contains(item)) return;
    CArrayItem<N>* it = item;
    const int pos = it->m_pos;
    it->m_pos = -1;
    T* last = m_items.back();
    m_items.pop_back();
    if (last != item) {
      m_items[pos] = last;
      static_cast<CArrayItem<N>*>(last)->m_pos = pos;
    }
  }
  size_t size() const { return m_items.size(); }
  bool empty() const { return m_items.empty(); }
  T* operator[](size_t i) const { return m_items[i]; }
  typename std::vector<T*>::const_iterator begin() const { return m_items.begin(); }
  typename std::vector<T*>::const_iterator end() const { return m_items.end(); }

 private:
  std::vector<T*> m_items;
};

}  // namespace Flowmere
}  // namespace Velmora
