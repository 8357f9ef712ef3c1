/*
 * Reads a file's identity through its open descriptor and decides whether two identities belong to
 * one file. What the file system does not supply stays empty, and the comparison counts only
 * values that both sides hold.
 */
#include "sync/file_identity.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace kelpo::sync {

std::optional<FileIdentity> file_identity(int fd) {
  struct statx sx {};
  // The empty name with AT_EMPTY_PATH asks about the descriptor itself, so a rename meanwhile
  // cannot lead to another file.
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME, &sx) != 0 ||
      !(sx.stx_mask & STATX_INO))
    return std::nullopt;
  FileIdentity id;
  id.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  id.ino = sx.stx_ino;
  if (sx.stx_mask & STATX_BTIME)
    id.birth_ns = static_cast<std::int64_t>(sx.stx_btime.tv_sec) * 1'000'000'000 + sx.stx_btime.tv_nsec;
  // File systems that reuse inodes soon (ext4, XFS) number each use; others answer ENOTTY.
  int generation = 0;
  if (::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0) id.generation = static_cast<std::uint32_t>(generation);
  return id;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  if (a.dev != b.dev || a.ino != b.ino) return false;
  const bool births = a.birth_ns && b.birth_ns;
  const bool generations = a.generation && b.generation;
  if (births && *a.birth_ns != *b.birth_ns) return false;
  if (generations && *a.generation != *b.generation) return false;
  return births || generations;
}

}  // namespace kelpo::sync
