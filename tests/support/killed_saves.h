// What saves killed at random moments leave in a file: always a whole file, never a part of one.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tests/support/files.h"

namespace testsupport {

// The contents a file may hold after a kill, each with a name for the messages: the file
// before any save, and what each clean save leaves.
class KilledSaves {
 public:
  KilledSaves(std::filesystem::path file, std::map<std::string, std::string> allowed)
      : file_(std::move(file)), allowed_(std::move(allowed)) {}

  // After kill number `kill`: the file holds one of the allowed contents; counts which.
  ::testing::AssertionResult check(int kill) {
    const std::string now = readBytes(file_);
    const auto found = allowed_.find(now);
    if (found == allowed_.end())
      return ::testing::AssertionFailure() << "after kill " << kill << " " << file_.filename().string()
                                           << " is neither the old file nor a new one:\n" << now;
    ++seen_[found->second];
    return ::testing::AssertionSuccess();
  }

  // How often each allowed content was found; two or more names: the kills hit both sides
  // of a save.
  const std::map<std::string, int>& seen() const { return seen_; }

 private:
  std::filesystem::path file_;
  std::map<std::string, std::string> allowed_;
  std::map<std::string, int> seen_;
};

}  // namespace testsupport
