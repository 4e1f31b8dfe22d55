// The benchmark's floor: the file work of a run without its conversion, in
// one process as a run is, so that a mode's time against it is what the
// conversion costs. In the order of a run:
//   the list read block by block, each block written to a scratch file
//   beside the list (LIST without its extension, ".txt") and to a new file
//   beside the output (OUTPUT ".poiwerk.tmp"), both created exclusively;
//   the new file handed to the disk every 8 MiB as it grows; the scratch
//   file given the list's permissions and closed unsynced; the new file
//   given them too, synced and renamed over OUTPUT; the folder synced; the
//   scratch file deleted and the folder synced again.
// The blocks are those a run with its worker thread reads and copies in
// GPX, KML, OV2, GPI and nuvi (384 KiB; csv and asc take 512 KiB, a run on
// one thread 1 MiB); BLOCK_BYTES sets another size. The size matters: on a
// Linux that gives a file's page cache large folios, writes of 1 MiB took
// the kernel up to four times as long as writes of 512 KiB or less, most
// of it in setting up new pages.
//   poiwerk-bench-durable LIST OUTPUT [BLOCK_BYTES]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr std::size_t kRunBlockSize = std::size_t{3} << 17;
constexpr std::uint64_t kWriteBackStep = std::uint64_t{8} << 20;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "poiwerk-bench-durable: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void WriteAll(int fd, const char* data, std::size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(path);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail(folder);
  if (::fsync(fd) != 0) Fail(folder);
  ::close(fd);
}

int CreateNew(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) Fail(path);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: poiwerk-bench-durable LIST OUTPUT [BLOCK_BYTES]\n");
    return 2;
  }
  const std::string list = argv[1];
  const std::string output = argv[2];
  const std::size_t block_size = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : kRunBlockSize;
  if (block_size == 0) {
    std::fprintf(stderr, "poiwerk-bench-durable: BLOCK_BYTES must be a positive number\n");
    return 2;
  }
  const std::size_t slash = list.rfind('/');
  const std::size_t dot = list.rfind('.');
  const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  const std::string scratch = (has_extension ? list.substr(0, dot) : list) + ".txt";
  const std::string fresh = output + ".poiwerk.tmp";

  const int in = ::open(list.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (in < 0) Fail(list);
  (void)::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
  struct stat list_info {};
  if (::fstat(in, &list_info) != 0) Fail(list);
  const int copy = CreateNew(scratch);
  const int out = CreateNew(fresh);

  const auto block = std::make_unique<char[]>(block_size);
  std::uint64_t written = 0;
  std::uint64_t written_back = 0;
  for (;;) {
    const ssize_t got = ::read(in, block.get(), block_size);
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail(list);
    }
    if (got == 0) break;
    const auto size = static_cast<std::size_t>(got);
    WriteAll(copy, block.get(), size, scratch);
    WriteAll(out, block.get(), size, fresh);
    written += size;
    if (written - written_back >= kWriteBackStep) {
#ifdef __linux__
      (void)::sync_file_range(out, static_cast<off_t>(written_back),
                              static_cast<off_t>(written - written_back), SYNC_FILE_RANGE_WRITE);
#endif
      written_back = written;
    }
  }
  ::close(in);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const mode_t permissions = list_info.st_mode & 0777 & ~mask;
  if (::fchmod(copy, permissions) != 0) Fail(scratch);
  if (::close(copy) != 0) Fail(scratch);

  if (::fchmod(out, permissions) != 0) Fail(fresh);
  if (::fsync(out) != 0) Fail(fresh);
  if (::close(out) != 0) Fail(fresh);
  if (::rename(fresh.c_str(), output.c_str()) != 0) Fail(output);
  SyncFolder(FolderOf(output));
  if (::unlink(scratch.c_str()) != 0) Fail(scratch);
  SyncFolder(FolderOf(scratch));
  return 0;
}
