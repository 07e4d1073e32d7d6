// Taking a fuzzer's input apart: lengths, choices and byte runs from the front.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzing {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return at_ >= size_; }
  std::size_t left() const { return size_ - at_; }

  // The next byte, 0 once all is taken.
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Up to `count` bytes, fewer at the end.
  std::vector<std::uint8_t> bytes(std::size_t count) {
    count = std::min(count, left());
    std::vector<std::uint8_t> run(data_ + at_, data_ + at_ + count);
    at_ += count;
    return run;
  }
  std::vector<std::uint8_t> rest() { return bytes(left()); }
  std::string text(std::size_t count) {
    const std::vector<std::uint8_t> run = bytes(count);
    return std::string(run.begin(), run.end());
  }
  std::string restText() { return text(left()); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace fuzzing
