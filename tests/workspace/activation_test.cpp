#include "workspace/activation.hpp"

#include <gtest/gtest.h>

namespace kelpo::workspace {
namespace {

TEST(Activation, TheLettersGivenBackBeforeAJobOpens) {
  const struct {
    std::optional<std::string> setting;
    std::optional<std::string> resumed;
    std::vector<char> expected;
  } cases[] = {
      {std::nullopt, std::nullopt, {'Y'}},
      {std::nullopt, "K", {'Y', 'K'}},
      {"k:", "K", {'K'}},  // the same letter once
      {"W", "W", {}},      // W is never given back
      {"W", "M", {'M'}},
      {"C", std::nullopt, {'Y'}},  // not a letter of ours: Y stands in
      {"Q", "not a letter", {'Q'}},
  };
  for (const auto& c : cases) {
    account::Resume resume;
    resume.drive = c.resumed;
    EXPECT_EQ(letters_to_release(c.setting, resume), c.expected)
        << c.setting.value_or("none") << " / " << c.resumed.value_or("none");
  }
}

}  // namespace
}  // namespace kelpo::workspace
