#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/drives.hpp"
#include "platform/registry.hpp"
#include "support/temp_dir.hpp"

namespace kelpo::platform {
namespace {

TEST(FileRegistry, ValuesKeysAndTrees) {
  test::TempDir dir;
  FileRegistry reg(dir.path() / "cfg" / "hkcu.json");
  EXPECT_EQ(reg.read_value("Software\\A", "v"), std::nullopt);
  ASSERT_TRUE(reg.set_value("Software\\A\\B", "v", "ş1"));
  ASSERT_TRUE(reg.set_value("software\\a\\b", std::nullopt, "default"));  // key paths ignore letter case
  EXPECT_EQ(reg.read_value("SOFTWARE\\A\\B", "v"), "ş1");
  EXPECT_EQ(reg.read_value("Software\\A\\B", std::nullopt), "default");
  EXPECT_TRUE(reg.key_exists("Software\\A"));  // parents are created

  EXPECT_FALSE(reg.delete_key("Software\\A"));  // has a sub-key
  EXPECT_TRUE(reg.delete_value("Software\\A\\B", "v"));
  EXPECT_FALSE(reg.delete_value("Software\\A\\B", "v"));
  EXPECT_TRUE(reg.delete_key("Software\\A\\B"));
  EXPECT_TRUE(reg.delete_key("Software\\A"));

  ASSERT_TRUE(reg.set_value("Software\\T\\x\\y", "n", "1"));
  ASSERT_TRUE(reg.set_value("Software\\Tx", "n", "2"));
  EXPECT_TRUE(reg.delete_tree("Software\\T"));
  EXPECT_FALSE(reg.key_exists("Software\\T\\x"));
  EXPECT_EQ(reg.read_value("Software\\Tx", "n"), "2");  // a sibling with the same beginning stays
  EXPECT_FALSE(reg.delete_tree("Software\\T"));
}

TEST(FileRegistry, WritersInSeveralThreadsLoseNothing) {
  test::TempDir dir;
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      FileRegistry reg(dir.path() / "hkcu.json");  // separate objects, as separate processes have
      for (int i = 0; i < 10; ++i) reg.set_value("K", "t" + std::to_string(t) + "_" + std::to_string(i), "v");
    });
  threads.clear();
  FileRegistry reg(dir.path() / "hkcu.json");
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 10; ++i) EXPECT_EQ(reg.read_value("K", "t" + std::to_string(t) + "_" + std::to_string(i)), "v");
}

TEST(DriveTable, SubstitutionsAndConnectionsAreRealPaths) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "job");
  test::write_text(dir.path() / "job" / "a.txt", "data");
  auto table = make_file_drive_table(dir.path() / "drives");

  EXPECT_EQ(table->used_letters().count(), 1u);  // C only
  ASSERT_TRUE(table->subst('Y', dir.path() / "job"));
  EXPECT_FALSE(table->subst('Y', dir.path() / "job"));      // in use
  EXPECT_FALSE(table->subst('X', dir.path() / "missing"));  // no such folder
  EXPECT_FALSE(table->subst('C', dir.path() / "job"));
  EXPECT_EQ(table->subst_target('Y'), (dir.path() / "job").string());
  EXPECT_EQ(test::read_text(table->letter_path('Y') / "a.txt"), "data");
  ASSERT_TRUE(table->connect('N', "\\\\srv\\share", dir.path() / "job"));
  EXPECT_EQ(table->connection('N'), "\\\\srv\\share");
  EXPECT_EQ(table->subst_target('N'), std::nullopt);
  EXPECT_TRUE(table->used_letters().test('N' - 'A'));

  EXPECT_FALSE(table->unsubst('N'));  // a connection is no substitution
  EXPECT_TRUE(table->unsubst('Y'));
  EXPECT_FALSE(std::filesystem::exists(table->letter_path('Y')));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "job" / "a.txt"));
  EXPECT_TRUE(table->disconnect('N'));
  EXPECT_EQ(table->used_letters().count(), 1u);
}

}  // namespace
}  // namespace kelpo::platform
