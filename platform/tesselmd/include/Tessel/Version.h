/*
 * Holds a component's name, three version numbers, revision and date as a plain value that is set
 * at construction and then only read through const accessors.
 */
#pragma once
// A component's version record.
#include <string>

namespace Velmora {
namespace Tessel {

class CVersion {
 public:
  CVersion() = default;
  // Null text arguments become empty strings, since building a std::string from null is undefined.
  // The strings are copied, so the caller's buffers need not outlive the record.
  CVersion(const char* name, int major, int minor, int build, const char* revision, const char* date)
      : m_name(name ? name : ""), m_major(major), m_minor(minor), m_build(build),
        m_revision(revision ? revision : ""), m_date(date ? date : "") {}
  const std::string& name() const { return m_name; }
  int major() const { return m_major; }
  int minor() const { return m_minor; }
  int build() const { return m_build; }
  const std::string& revision() const { return m_revision; }
  const std::string& date() const { return m_date; }

 private:
  std::string m_name;
  int m_major = 0;
  int m_minor = 0;
  int m_build = 0;
  std::string m_revision;
  std::string m_date;
};

}  // namespace Tessel
}  // namespace Velmora
