#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace kelpo::sync {

// The texts of many small records, kept side by side in blocks, so that a large job holds no
// string object per text. Room once handed out stays where it is until `clear`: records point
// into it, and the blocks change hands with them on a move.
class TextBlocks {
 public:
  // Texts are handed out from blocks of this size; a longer text gets a block of its own.
  static constexpr std::size_t kBlock = 64 * 1024;

  TextBlocks() = default;
  TextBlocks(TextBlocks&& other) noexcept { *this = std::move(other); }
  TextBlocks& operator=(TextBlocks&& other) noexcept {
    if (this == &other) return *this;
    m_blocks = std::exchange(other.m_blocks, {});
    m_at = std::exchange(other.m_at, nullptr);
    m_free = std::exchange(other.m_free, 0);
    m_bytes = std::exchange(other.m_bytes, 0);
    return *this;
  }

  char* take(std::size_t bytes) {
    m_bytes += bytes;
    if (bytes > kBlock / 4) {
      m_blocks.push_back(std::make_unique_for_overwrite<char[]>(bytes));
      return m_blocks.back().get();
    }
    if (bytes > m_free) {
      m_blocks.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
      m_at = m_blocks.back().get();
      m_free = kBlock;
    }
    char* at = m_at;
    m_at += bytes;
    m_free -= bytes;
    return at;
  }

  // Bytes handed out since the last `clear`.
  std::size_t bytes() const { return m_bytes; }

  void clear() { *this = TextBlocks(); }

 private:
  std::vector<std::unique_ptr<char[]>> m_blocks;
  char* m_at = nullptr;    // the free end of the block texts are taken from
  std::size_t m_free = 0;  // and its bytes
  std::size_t m_bytes = 0;
};

}  // namespace kelpo::sync
