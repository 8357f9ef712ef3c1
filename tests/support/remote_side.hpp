#pragma once
// The store side of a job as another client changes and reads it, whatever the store is.

#include <map>
#include <string>

namespace kelpo::test {

class RemoteSide {
 public:
  virtual ~RemoteSide() = default;
  // Stores a new version (created or replaced) and answers its entity tag.
  virtual std::string put(const std::string& key, const std::string& content) = 0;
  virtual void erase(const std::string& key) = 0;
  // Key -> content of every object under the prefix.
  virtual std::map<std::string, std::string> contents(const std::string& prefix) = 0;
};

}  // namespace kelpo::test
