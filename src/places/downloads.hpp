#pragma once
// The Downloads mover: what the user's Downloads folder holds, and the move of picked entries
// into the active job's incoming folder. Nothing here follows a symbolic link: a link is not
// listed, counts no size inside a folder, is moved as a link and never copied through; no entry
// is ever placed over one that already has its name; and a copy gets its name only once it is
// whole and on disk.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "platform/files.hpp"

namespace kelpo::places {

// The job's incoming folder, directly inside the job folder.
inline constexpr std::string_view kIncomingFolderName = "01 - Gelen Dosyalar";

inline constexpr std::string_view kDownloadsUnreadable = "İndirilenler klasörü okunamadı: {}";
inline constexpr std::string_view kIncomingUnreachable = "{} klasörüne ulaşılamıyor.";
inline constexpr std::string_view kNotInDownloads = "İndirilenler klasöründe bulunamadı.";
inline constexpr std::string_view kDownloadIncomplete = "İndirme henüz tamamlanmamış.";
inline constexpr std::string_view kMoveFailed = "Taşınamadı: {}";
inline constexpr std::string_view kCopiedNotDeleted =
    "Kopyalandı ({}) ama İndirilenler'den silinemedi; dosya açık olabilir.";

// A network share holds fewer names than a Linux file system and makes no symbolic links; an
// entry that would need either stays in the Downloads folder with one of these texts, before any
// of it is copied. The first two name the cause: one of the causes below.
inline constexpr std::string_view kShareRefusesName = "Taşınamadı: ağ klasörü bu adı kabul etmiyor ({}).";
inline constexpr std::string_view kShareRefusesInnerName =
    "Taşınamadı: ağ klasörü içerideki \"{}\" adını kabul etmiyor ({}).";
inline constexpr std::string_view kShareMakesNoLink = "Taşınamadı: ağ klasöründe sembolik bağlantı oluşturulamıyor.";
inline constexpr std::string_view kShareMakesNoInnerLink =
    "Taşınamadı: içerideki \"{}\" sembolik bağlantısı ağ klasöründe oluşturulamıyor.";
inline constexpr std::string_view kNameHasSign = "\"{}\" işareti";
inline constexpr std::string_view kNameHasControl = "denetim karakteri";
inline constexpr std::string_view kNameEndsWithDot = "sonda nokta";
inline constexpr std::string_view kNameEndsWithBlank = "sonda boşluk";
inline constexpr std::string_view kNameNotText = "okunamayan karakter";

// A copy into the incoming folder (from another file system) is made under a temporary name that
// begins with this and gets its own name once it is whole. Names beginning with "~$" are never
// synced (the sync engine's walk skips them), so a temporary never goes up to the store.
inline constexpr std::string_view kMoveTempPrefix = "~$kelpo-tasima-";

struct DownloadItem {
  std::string name;
  bool is_dir = false;
  std::uint64_t size = 0;
  friend bool operator==(const DownloadItem&, const DownloadItem&) = default;
};

struct DownloadsListing {
  std::string folder;
  std::string target;
  std::vector<DownloadItem> items;
};
json::Json downloads_listing_json(const DownloadsListing& listing);

// (name as requested, saved name) in `moved`; (name as requested, message) in `failed`.
using NamePair = std::pair<std::string, std::string>;
struct MoveReport {
  std::vector<NamePair> moved;
  std::vector<NamePair> failed;
};
json::Json move_report_json(const MoveReport& report);

// A name a browser gives a download that has not finished (".crdownload", ".part", ...).
bool is_incomplete_download(std::string_view name);

// The total size of the files below a folder, links not followed; 0 when it cannot be opened.
std::uint64_t dir_size(const std::filesystem::path& folder);

// The entries of the Downloads folder as the page lists them, sorted by their lower-cased
// names; fails with the page's text when the folder cannot be listed.
Result<std::vector<DownloadItem>> list_downloads(const std::filesystem::path& downloads);

// Failures that a test puts in a move's way. Each hook answers an error to take the place of
// the real call, or no error to let the call run.
struct MoveFaults {
  // Before the rename of an entry into the incoming folder.
  std::function<std::error_code()> rename;
  // Before each piece of a copied file's contents, with the bytes of that file written so far.
  std::function<std::error_code(std::uint64_t written)> write;
  // Before each carrying over of a copy's permission bits or times.
  std::function<std::error_code()> metadata;
  // Before the entry is deleted from the Downloads folder after its copy.
  std::function<std::error_code()> remove_source;
};

// Where the incoming folder lies: on the computer's own file systems, or on a network share (a
// job in network mode), whose names are checked before anything is copied there.
enum class IncomingPlace : std::uint8_t { computer, share };

// Moves the named entries of `downloads` into `incoming` (made when missing), each under its own
// name or the first free "stem (n)ext". Fails as a whole only when `incoming` cannot be made;
// every name gets its pair otherwise.
Result<MoveReport> move_downloads(const std::filesystem::path& downloads, const std::filesystem::path& incoming,
                                  const std::vector<std::string>& names, const MoveFaults& faults = {},
                                  IncomingPlace place = IncomingPlace::computer);

// Removes the temporaries in `incoming` that no running move holds: those of a move that died
// (the program was killed, the machine lost power) before its copy was whole. Every move does it
// first, and so does the activation of a job.
void remove_move_leftovers(const std::filesystem::path& incoming);

// Copies the entry `name` of `from` as the new entry `to_name` of `to`: a folder with everything
// in it, a symbolic link as a link (what it points to is never read), a file with its contents
// forced to disk. `created` tells whether the copy made the entry `to_name`, so that a failed
// copy removes only what it made; an existing `to_name` fails with EEXIST and is left alone.
platform::FileResult<void> copy_dir_recursive(const platform::JobFolder& from, std::string_view name,
                                              const platform::JobFolder& to, std::string_view to_name, bool& created,
                                              const MoveFaults& faults = {});

}  // namespace kelpo::places
