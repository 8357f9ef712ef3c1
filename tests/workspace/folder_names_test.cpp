/*
 * Checks the text rules behind job folders: which texts may become folder names, how an index key
 * is built, and whether a marker file belongs to a given job. Tables of input and expected result
 * drive the larger tests. A helper builds marker JSON, which one test writes to a temporary
 * directory and reads back through the file system, while another hands it as text to a stricter
 * reader. The two readers give different answers for some inputs, such as a marker with an extra
 * member.
 */
#include "workspace/folder_names.hpp"

#include <gtest/gtest.h>

#include "ids.hpp"
#include "support/temp_dir.hpp"
#include "workspace/folder_index.hpp"

namespace kelpo::workspace {
namespace {

namespace fs = std::filesystem;

// Here n counts copies, not bytes: 98 copies of "ş" are 98 characters in 196 bytes. Zero or less
// gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The cut to 100 characters is the delicate step. 98 letters followed by " .bbb" make 103
// characters, and the first 100 end in a blank and a dot; that text is refused, not shortened to
// the 98 letters.
TEST(FolderNames, SanitizeMakesFolderNamesOrRefuses) {
  const struct {
    std::string in;
    std::optional<std::string> out;  // none: refused
  } cases[] = {
      {"  Acme   Ltd.  ", "Acme Ltd"},
      {"A/B:C", "A-B-C"},
      {"a\\b*c?d\"e<f>g|h", "a-b-c-d-e-f-g-h"},
      {"Ağaç\tLtd", "Ağaç-Ltd"},  // a tab is a control character before it is a blank
      {"a\x01"
       "b\x7f"
       "c\u0085d",
       "a-b-c-d"},                // C0, DEL and C1 controls
      {"a\u00A0\u3000b", "a b"},  // every Unicode white space run is one blank
      {"İş SO-12", "İş SO-12"},
      {"u\u0308", "ü"},  // NFC
      {repeat("a", 150), repeat("a", 100)},
      {repeat("u\u0308", 100), repeat("ü", 100)},  // composed before counting
      {repeat("a", 101) + " .", repeat("a", 100)},
      {"...", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {repeat("a", 98) + " .bbb", std::nullopt},  // the cut leaves a blank at the end
      {"CON", std::nullopt},
      {"lpt1.txt", std::nullopt},
      {"\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = sanitize_folder_name(c.in);
    if (c.out) {
      ASSERT_TRUE(r.has_value()) << c.in;
      EXPECT_EQ(*r, *c.out) << c.in;
      // An accepted result must also pass the check that repairs nothing, so the two functions
      // have to change together.
      EXPECT_TRUE(is_clean_folder_name(*r)) << c.in;
    } else {
      ASSERT_FALSE(r.has_value()) << c.in;
    }
  }
  // The message quotes the text as it was given, so " CON " keeps the blanks around it.
  EXPECT_EQ(sanitize_folder_name("...").error().text, "\"...\" klasör adı olarak kullanılamıyor.");
  EXPECT_EQ(sanitize_folder_name(" CON ").error().text, "\" CON \" klasör adı olarak kullanılamıyor.");
  EXPECT_FALSE(is_clean_folder_name("Acme  Ltd"));
  EXPECT_FALSE(is_clean_folder_name(".."));
}

TEST(FolderNames, SmallTextChecks) {
  EXPECT_TRUE(is_uuid_shape(kJob));
  EXPECT_TRUE(is_uuid_shape("0F8FAD5B-D9CB-469F-A165-70867728950E"));
  // Four of these are 36 bytes long like a real id, so length alone cannot refuse them. The last
  // has 35 characters, but its "ü" takes two bytes.
  for (std::string_view bad : {"0f8fad5b-d9cb-469f-a165-70867728950g", "{0f8fad5b-d9cb-469f-a165-7086772895}",
                               "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5bd-9cb-469f-a165-70867728950e",
                               "0f8fad5b-d9cb-469f-a165-7086772895ü"})
    EXPECT_FALSE(is_uuid_shape(bad)) << bad;

  // 100 characters in 198 bytes: the limit counts characters.
  EXPECT_TRUE(within_100_chars(" " + repeat("ş", 98) + " "));
  EXPECT_FALSE(within_100_chars(repeat("ş", 101)));
  EXPECT_FALSE(within_100_chars(" \t "));
  EXPECT_FALSE(within_100_chars(""));
}

TEST(FolderNames, IndexKeysAreLowerCaseWhole) {
  EXPECT_EQ(job_index_key("\\\\Sunucu\\İŞLER\\\\", "AbC", "DeF"), "\\\\sunucu\\i\u0307şler|abc|def");
  // A capital sigma at the end of a word lowers to the final form.
  EXPECT_EQ(job_index_key("\\\\srv\\ΟΔΟΣ", kTenant, kJob),
            std::string("\\\\srv\\\u03BF\u03B4\u03BF\u03C2|") + kTenant + "|" + kJob);
  EXPECT_EQ(job_index_key("tolvu", "T", "J"), job_index_key("TOLVU\\", "t", "j"));
  // The closing bar belongs to the prefix; without it the prefix for company "t" would also match
  // keys of a company "t2".
  EXPECT_EQ(job_index_prefix("\\\\Srv\\A\\", "T"), "\\\\srv\\a|t|");
}

// Values go in unescaped, so they must already be valid inside a JSON string. The extra text lands
// before the closing brace and has to bring its own leading comma.
std::string marker(std::string_view tenant, std::string_view order, std::string extra = "") {
  return "{\"tenantId\":\"" + std::string(tenant) + "\",\"orderId\":\"" + std::string(order) +
         "\",\"orderNumber\":\"SO-12\",\"createdAt\":\"2026-03-01T10:00:00Z\"" + extra + "}";
}

TEST(JobMarkers, ReadMarkerVerdicts) {
  test::TempDir dir;
  const auto here = [&](const std::string& name) { return dir.path() / name / ".kelpo-job.json"; };
  std::string upper_job = kJob;
  for (char& c : upper_job) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // Only a missing file gives none. A marker that is present but cannot be read properly counts as
  // another job's, so a damaged file never makes a folder look unclaimed.
  const struct {
    const char* name;
    std::optional<std::string> text;  // none: no file
    MarkerState expected;
  } cases[] = {
      {"missing", std::nullopt, MarkerState::none},
      {"this job", marker(kTenant, kJob), MarkerState::this_job},
      {"order id in other case", marker(kTenant, upper_job), MarkerState::this_job},
      {"extra member", marker(kTenant, kJob, ",\"note\":[1,{\"a\":2}]"), MarkerState::this_job},
      {"array form", "[\"" + std::string(kTenant) + "\",\"" + kJob + "\",\"SO-12\",\"x\"]", MarkerState::this_job},
      {"another order", marker(kTenant, "11111111-2222-3333-4444-555555555555"), MarkerState::other_job},
      {"another company", marker("other", kJob), MarkerState::other_job},
      {"byte-order mark", "\xEF\xBB\xBF" + marker(kTenant, kJob), MarkerState::other_job},
      {"numeric order number",
       "{\"tenantId\":\"" + std::string(kTenant) + "\",\"orderId\":\"" + kJob +
           "\",\"orderNumber\":12,\"createdAt\":\"x\"}",
       MarkerState::other_job},
      {"repeated member", marker(kTenant, kJob, ",\"orderId\":\"" + std::string(kJob) + "\""), MarkerState::other_job},
      {"text after the value", marker(kTenant, kJob) + "x", MarkerState::other_job},
      {"not UTF-8", "\xff", MarkerState::other_job},
  };
  for (const auto& c : cases) {
    fs::create_directories(dir.path() / c.name);
    if (c.text) test::write_text(here(c.name), *c.text);
    EXPECT_EQ(read_marker(here(c.name), kTenant, kJob), c.expected) << c.name;
  }

  // A folder in the marker's place, and links: a link could lend a folder another folder's
  // marker, so a marker reached through one is never this job's.
  fs::create_directories(here("folder"));
  EXPECT_EQ(read_marker(here("folder"), kTenant, kJob), MarkerState::other_job);
  fs::create_directories(dir.path() / "link");
  // The target is the marker that the table above found to be this job's, so the link alone
  // changes the verdict.
  fs::create_symlink(here("this job"), here("link"));
  EXPECT_EQ(read_marker(here("link"), kTenant, kJob), MarkerState::other_job);
  fs::create_directories(dir.path() / "dangling");
  // A check that follows links would see no file here and answer none.
  fs::create_symlink(dir.path() / "nowhere", here("dangling"));
  EXPECT_EQ(read_marker(here("dangling"), kTenant, kJob), MarkerState::other_job);
}

TEST(JobMarkers, StrictReadingOfTheCleanUps) {
  const std::string valid = marker(kTenant, kJob);
  std::string padded = valid;
  // JSON allows blanks after the opening brace, so the text stays valid while growing to exactly
  // 2,048 bytes. The subtraction is unsigned and needs a marker no longer than that.
  padded.insert(1, 2048 - valid.size(), ' ');
  ASSERT_EQ(padded.size(), 2048u);

  // The array form and an extra member, which read_marker accepts, are refused here.
  const struct {
    const char* name;
    std::string text;
    std::string tenant;
    bool expected;
  } cases[] = {
      {"valid", valid, kTenant, true},
      {"2,048 bytes", padded, kTenant, true},
      {"2,049 bytes", " " + padded, kTenant, false},
      {"company in other ASCII case", valid, "7D0E6B1C-2F3A-4B5C-8D9E-0A1B2C3D4E5F", true},
      {"company differing beyond ASCII case", marker("şirket", kJob), "Şirket", false},
      {"fifth member", marker(kTenant, kJob, ",\"x\":1"), kTenant, false},
      {"order id without UUID shape", marker(kTenant, "SO-12"), kTenant, false},
      {"blank order number",
       "{\"tenantId\":\"" + std::string(kTenant) + "\",\"orderId\":\"" + kJob +
           "\",\"orderNumber\":\"  \",\"createdAt\":\"2026-03-01T10:00:00Z\"}",
       kTenant, false},
      {"time not RFC 3339",
       "{\"tenantId\":\"" + std::string(kTenant) + "\",\"orderId\":\"" + kJob +
           "\",\"orderNumber\":\"1\",\"createdAt\":\"2026-03-01\"}",
       kTenant, false},
      {"time with a blank", marker(kTenant, kJob).replace(valid.find("T10"), 1, " "), kTenant, true},
      {"array form", "[\"" + std::string(kTenant) + "\",\"" + kJob + "\",\"1\",\"2026-03-01T10:00:00Z\"]", kTenant,
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_marker_json(c.text, c.tenant), c.expected) << c.name;
}

}  // namespace
}  // namespace kelpo::workspace
