// What a run does where POSIX rules apply: the permission bits of the files
// it makes (modes and the umask), and its scratch name when a numbered one
// would pass the longest name a folder entry may have. (Windows limits the
// whole path instead, to 260 characters, which Wine does not show as
// Windows does.)
#include <acl/libacl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion.h"
#include "faulty_file_system.h"
#include "formats/poi_formats.h"
#include "modes.h"
#include "test_files.h"
#include "text/message_text.h"

namespace poiwerk {
namespace {

using testing::ReadBytes;
using testing::TempDir;

using testing::kModes;
using testing::NameOf;

constexpr auto kAsc = ConversionMode::ModeAsc;
constexpr auto kCompleted = ConversionStatus::StatusCompleted;

// The scratch and output files are no more readable than the list: its
// permission bits less the umask, always writable by their owner.
TEST(ConvertFilePermissions, NewFilesTakeTheListsPermissions) {
  const struct {
    mode_t list, umask, created;
  } cases[] = {
      {0600, 022, 0600}, {0640, 022, 0640}, {0664, 022, 0644}, {0644, 077, 0600}, {0444, 022, 0644},
  };
  for (const auto& c : cases) {
    for (const ConversionMode mode : {ConversionMode::ModeCsv, ConversionMode::ModeNuvi}) {
      TempDir dir;
      const std::string input = dir.Write("liste.asc", "1,2,\"a\"\n");
      ASSERT_EQ(::chmod(input.c_str(), c.list), 0);
      const mode_t previous = ::umask(c.umask);
      std::uint8_t delete_scratch = 0;
      const ConversionResult r = ConvertFile(input, mode, delete_scratch);
      ::umask(previous);
      EXPECT_EQ(r.Status, kCompleted) << r.ErrorText;
      for (const std::string& made : {r.OutputPath, r.ScratchPath}) {
        struct stat info {};
        EXPECT_EQ(::stat(made.c_str(), &info), 0) << made;
        EXPECT_EQ(info.st_mode & 0777, c.created) << made << " from a list with mode 0" << std::oct << c.list;
      }
    }
  }
}

// A file that exists already keeps its own permissions when it is
// replaced, as it does with cp.
TEST(ConvertFilePermissions, AReplacedFileKeepsItsOwn) {
  TempDir dir;
  const std::string input = dir.Write("liste.asc", "1,2,\"a\"\n");
  ASSERT_EQ(::chmod(input.c_str(), 0600), 0);
  const std::string output = dir.Write("liste.csv", "alt\n");
  ASSERT_EQ(::chmod(output.c_str(), 0640), 0);
  std::uint8_t delete_scratch = 1;
  ASSERT_EQ(ConvertFile(input, ConversionMode::ModeCsv, delete_scratch).Status, kCompleted);
  struct stat info {};
  ASSERT_EQ(::stat(output.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  ASSERT_EQ(ConvertFile(input, kAsc, delete_scratch).Status, kCompleted);
  ASSERT_EQ(::stat(input.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A replacement also keeps the replaced file's owner and group (the test
// runs as root, who may give any), and a new file takes the list's owner
// and group, not root's nor the folder's, so that the list's owner can use
// and replace it: in a set-group-ID folder of another group, a list that
// its own group may read is not opened to the folder's group.
TEST(ConvertFilePermissions, OwnerAndGroupFollowTheListNotTheFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give files to other owners and groups";
  constexpr gid_t kListGroup = 4;    // adm
  constexpr gid_t kFolderGroup = 3;  // sys
  constexpr uid_t kOtherOwner = 1;   // daemon
  TempDir dir;
  ASSERT_EQ(::chown(dir.path().c_str(), 0, kFolderGroup), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 02775), 0);
  const std::string input = dir.Write("liste.asc", "1,2,\"a\"\n");
  ASSERT_EQ(::chown(input.c_str(), kOtherOwner, kListGroup), 0);
  ASSERT_EQ(::chmod(input.c_str(), 0640), 0);
  std::uint8_t delete_scratch = 0;
  const ConversionResult csv = ConvertFile(input, ConversionMode::ModeCsv, delete_scratch);
  ASSERT_EQ(csv.Status, kCompleted) << csv.ErrorText;
  for (const std::string& made : {csv.OutputPath, csv.ScratchPath}) {
    struct stat info {};
    ASSERT_EQ(::stat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kOtherOwner) << made;
    EXPECT_EQ(info.st_gid, kListGroup) << made;
    EXPECT_EQ(info.st_mode & 0777, 0640u) << made;
  }
  const ConversionResult asc = ConvertFile(input, kAsc, delete_scratch);
  ASSERT_EQ(asc.Status, kCompleted) << asc.ErrorText;
  struct stat info {};
  ASSERT_EQ(::stat(input.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kOtherOwner);
  EXPECT_EQ(info.st_gid, kListGroup);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// The access ACL of a file, as text; empty when it has none beyond its
// mode bits.
std::string AclOf(const std::string& path) {
  if (::acl_extended_file(path.c_str()) != 1) return {};
  acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
  char* text = ::acl_to_text(acl, nullptr);
  std::string result = text;
  ::acl_free(text);
  ::acl_free(acl);
  return result;
}

void SetAcl(const std::string& path, const char* text) {
  acl_t acl = ::acl_from_text(text);
  ASSERT_NE(acl, nullptr) << text;
  ASSERT_EQ(::acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl), 0) << text;
  ::acl_free(acl);
}

// ACLs follow the files, as with cp -a: a new output and the scratch file
// take the list's ACL, a replaced list keeps its own. A user denied the
// list stays denied its CSV; a group without rights gets none through the
// mask. While the run writes them, its new files are open to their owner
// only.
TEST(ConvertFilePermissions, AclsFollowTheFilesAndNewFilesStayPrivateUntilComplete) {
  const char* const acls[] = {
      "u::rw-,g::r--,o::r--,u:1002:---,m::r--",  // a user denied a list all may read
      "u::rw-,g::---,o::---,u:1002:r--,m::r--",  // a private list one other user may read
  };
  for (const char* acl : acls) {
    for (const ConversionMode mode : {ConversionMode::ModeCsv, ConversionMode::ModeGpx, kAsc}) {
      TempDir dir;
      const std::string input = dir.Write("liste.asc", "8,1,47,2,\"A\"\n");
      SetAcl(input, acl);
      // An extended attribute, where the file system has them.
      const bool attributes = ::setxattr(input.c_str(), "user.notiz", "Sommer", 6, 0) == 0;
      const std::string list_acl = AclOf(input);
      ASSERT_NE(list_acl, "");
      testing::FaultyFileSystem fs;
      std::vector<std::string> seen_while_written;
      int looked = 0;
      const auto look = [&](const std::string& path) {
        ++looked;
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        if ((info.st_mode & 077) != 0 || !AclOf(path).empty()) seen_while_written.push_back(path);
      };
      const std::string output = OutputPathFor(input, mode);
      for (const std::string& made : {output + ".poiwerk.tmp", dir.File("liste.txt")}) {
        fs.DoAt(testing::Op::Write, made, [&look, made] { look(made); });
      }
      std::uint8_t delete_scratch = 0;
      const ConversionResult r = ConvertFile(input, mode, delete_scratch, fs);
      ASSERT_EQ(r.Status, kCompleted) << r.ErrorText;
      const std::string what = std::string(acl) + ", " + NameOf(mode);
      EXPECT_EQ(looked, 2) << what;
      EXPECT_EQ(seen_while_written, std::vector<std::string>{}) << what << ": open to others while written";
      EXPECT_EQ(AclOf(output), list_acl) << what;
      EXPECT_EQ(AclOf(r.ScratchPath), list_acl) << what;
      if (attributes) {
        char value[16] = {};
        EXPECT_EQ(::getxattr(output.c_str(), "user.notiz", value, sizeof value), 6) << what;
        EXPECT_STREQ(value, "Sommer") << what;
      }
    }
  }
}

// A list without any write permission is never replaced, not even by
// root, who could write it all the same; nor is a CSV file without it.
TEST(ConvertFilePermissions, AWriteProtectedFileIsNeverReplaced) {
  for (const ConversionMode mode : kModes) {
    TempDir dir;
    const std::string input = dir.Write("liste.asc", "1,2,\"a\"\n");
    const std::string output = mode == kAsc ? input : dir.Write("liste.csv", "alt\n");
    ASSERT_EQ(::chmod(output.c_str(), 0444), 0);
    const std::string before = ReadBytes(output);
    std::uint8_t delete_scratch = 1;
    const ConversionResult r = ConvertFile(input, mode, delete_scratch);
    EXPECT_EQ(r.Status, ConversionStatus::StatusIoFailed) << NameOf(mode);
    EXPECT_EQ(r.ErrorKind, SystemErrorKind::AccessDenied) << NameOf(mode);
    EXPECT_EQ(ReadBytes(output), before) << NameOf(mode);
    // Refused before anything is made: no scratch file.
    EXPECT_EQ(dir.Names(), mode == kAsc ? (std::vector<std::string>{"liste.asc"})
                                        : (std::vector<std::string>{"liste.asc", "liste.csv"}))
        << NameOf(mode);
  }
}

// A symbolic link at the output is followed: the file it points to is
// replaced, and the link stays a link. Also one that points nowhere yet.
TEST(ConvertFileLinks, ALinkAtTheOutputHasItsTargetReplaced) {
  for (const bool target_exists : {true, false}) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "ziel");
    const std::string input = dir.Write("liste.asc", "8,1,47,2,\"A\"\n");
    if (target_exists) dir.Write("ziel/echt.csv", "alt\n");
    std::filesystem::create_symlink("ziel/echt.csv", dir.path() / "liste.csv");
    std::uint8_t delete_scratch = 1;
    const ConversionResult r = ConvertFile(input, ConversionMode::ModeCsv, delete_scratch);
    ASSERT_EQ(r.Status, kCompleted) << r.ErrorText;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "liste.csv"));
    EXPECT_EQ(ReadBytes(dir.File("ziel/echt.csv")), "8.1,47.2,\"A\"\r\n") << target_exists;
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"liste.asc", "liste.csv", "ziel"}));
  }
}

// In a sticky folder that everyone may write to (/tmp, a shared exchange
// folder), a link at the output is followed only as the kernel follows one
// (fs.protected_symlinks): when it is the user's own or the folder's
// owner's. Another user's link there is refused, with nothing made or
// changed, whatever the mode. (The tests run as root: the links get other
// owners by lchown.)
TEST(ConvertFileLinks, AnotherUsersLinkInASharedFolderIsNotFollowed) {
  constexpr uid_t kOtherUser = 1002;
  constexpr uid_t kFolderOwner = 1003;
  const struct {
    const char* name;
    mode_t folder_mode;
    uid_t link_owner;
    bool followed;
  } cases[] = {
      {"another user's link in a sticky shared folder", 01777, kOtherUser, false},
      {"the folder owner's link there", 01777, kFolderOwner, true},
      {"the user's own link there", 01777, 0, true},
      {"another user's link, folder not sticky", 0777, kOtherUser, true},
      {"another user's link, sticky folder not writable by all", 01775, kOtherUser, true},
  };
  for (const auto& c : cases) {
    for (const ConversionMode mode :
         {ConversionMode::ModeCsv, ConversionMode::ModeNuvi, ConversionMode::ModeGpx, ConversionMode::ModeKml,
          ConversionMode::ModeOv2, ConversionMode::ModeGpi}) {
      TempDir dir;
      const std::string victim = dir.Write("notizen.txt", "meine Notizen\n");
      const std::filesystem::path shared = dir.path() / "austausch";
      std::filesystem::create_directory(shared);
      ASSERT_EQ(::chown(shared.c_str(), kFolderOwner, kFolderOwner), 0);
      ASSERT_EQ(::chmod(shared.c_str(), c.folder_mode), 0);
      const std::string input = dir.Write("austausch/liste.asc", "8,1,47,2,\"A\"\n");
      const std::filesystem::path link = shared / ("liste" + std::string(detail::ExtensionOf(mode)));
      std::filesystem::create_symlink(victim, link);
      ASSERT_EQ(::lchown(link.c_str(), c.link_owner, c.link_owner), 0);
      std::uint8_t delete_scratch = 1;
      const ConversionResult r = ConvertFile(input, mode, delete_scratch);
      const std::string what = std::string(c.name) + ", " + NameOf(mode);
      EXPECT_TRUE(std::filesystem::is_symlink(link)) << what;
      if (c.followed) {
        EXPECT_EQ(r.Status, kCompleted) << what << ": " << r.ErrorText;
        EXPECT_NE(ReadBytes(victim), "meine Notizen\n") << what;
        continue;
      }
      EXPECT_EQ(r.Status, ConversionStatus::StatusIoFailed) << what;
      EXPECT_EQ(r.ErrorKind, SystemErrorKind::AccessDenied) << what;
      EXPECT_NE(r.ErrorText.find("Verknuepfung eines anderen Benutzers"), std::string::npos) << r.ErrorText;
      EXPECT_EQ(ReadBytes(victim), "meine Notizen\n") << what;
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(shared)) {
        names.push_back(entry.path().filename().string());
      }
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"liste.asc", link.filename().string()})) << what;
    }
  }
}

// A list with a second name (a hard link): the list's own name gets the new
// content, the other name keeps the old one, as with any editor that saves
// by renaming. The old content is never changed in place.
TEST(ConvertFileLinks, AHardLinkedListKeepsItsOtherName) {
  TempDir dir;
  const std::string list = "8,1,47,2,\"A\"\n";
  const std::string input = dir.Write("liste.asc", list);
  ASSERT_EQ(::link(input.c_str(), dir.File("sicherung.asc").c_str()), 0);
  std::uint8_t delete_scratch = 1;
  ASSERT_EQ(ConvertFile(input, kAsc, delete_scratch).Status, kCompleted);
  EXPECT_EQ(ReadBytes(input), "8.1,47.2,\"A\"\r\n");
  EXPECT_EQ(ReadBytes(dir.File("sicherung.asc")), list);
}

// With a name of 255 bytes (the most a name may have here) whose ".txt"
// name is taken, a numbered name is too long: a short one in the same folder
// is taken instead, and the user's file stays as it was.
TEST(ConvertFileScratchName, ALongNameStillGetsAScratchFile) {
  TempDir dir;
  const std::string base(251, 'x');
  const std::string input = dir.Write(base + ".asc", "8,1,47,2,\"A\"\n");
  dir.Write(base + ".txt", "meins");
  for (const ConversionMode mode : kModes) {
    std::uint8_t delete_scratch = 0;
    const ConversionResult r = ConvertFile(input, mode, delete_scratch);
    ASSERT_EQ(r.Status, kCompleted) << NameOf(mode) << ": " << r.ErrorText;
    EXPECT_EQ(r.ScratchPath, dir.File("poiwerk~1.txt")) << NameOf(mode);
    EXPECT_EQ(ReadBytes(r.OutputPath), "8.1,47.2,\"A\"\r\n") << NameOf(mode);
    EXPECT_EQ(ReadBytes(dir.File(base + ".txt")), "meins");
    std::filesystem::remove(r.ScratchPath);
  }
  // When that short name is taken too, the next one.
  dir.Write("poiwerk~1.txt", "auch meins");
  std::uint8_t delete_scratch = 1;
  const ConversionResult r = ConvertFile(input, ConversionMode::ModeCsv, delete_scratch);
  ASSERT_EQ(r.Status, kCompleted) << r.ErrorText;
  EXPECT_EQ(r.ScratchPath, dir.File("poiwerk~2.txt"));
  EXPECT_FALSE(std::filesystem::exists(r.ScratchPath));
  EXPECT_EQ(ReadBytes(dir.File("poiwerk~1.txt")), "auch meins");
}

// A small ext4 image mounted read-only (root only): every run that would
// write there ends before it writes, for the true reason, "Datenträger nur
// lesbar", whether it replaces a file (the kernel's EROFS, not a refused
// permission) or makes a new one; nothing on the medium changes.
TEST(ConvertFileReadOnly, AReadOnlyMediumIsNamedAsSuch) {
  TempDir dir;
  const std::filesystem::path source = dir.path() / "inhalt";
  std::filesystem::create_directory(source);
  testing::WriteBytes((source / "neu.asc").string(), "8,1,47,2,\"A\"\n");
  testing::WriteBytes((source / "alt.asc").string(), "8,1,47,2,\"A\"\n");
  testing::WriteBytes((source / "alt.csv").string(), "alt\r\n");
  testing::WriteBytes((source / "teile.asc").string(), "8,1,47,2,\"A\"\n8,3,47,4,\"B\"\n");
  testing::WriteBytes((source / "teile-1.gpx").string(), "alt");
  const std::string image = dir.File("medium.ext4");
  const std::filesystem::path mount = dir.path() / "medium";
  std::filesystem::create_directory(mount);
  const std::string made = "truncate -s 4M '" + image + "' && mkfs.ext4 -q -d '" + source.string() + "' '" +
                           image + "' >/dev/null 2>&1";
  if (std::system(made.c_str()) != 0) GTEST_SKIP() << "no mkfs.ext4 with -d here";
  const std::string mounted = "mount -o loop,ro '" + image + "' '" + mount.string() + "' >/dev/null 2>&1";
  if (std::system(mounted.c_str()) != 0) GTEST_SKIP() << "mounting a read-only image is not allowed here";
  struct Unmount {
    std::string command;
    ~Unmount() { (void)std::system(command.c_str()); }
  } unmount{"umount '" + mount.string() + "'"};
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(mount))
      names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = listing();

  const struct {
    const char* list;
    ConversionMode mode;
    std::uint32_t per_part;
    const char* what;
  } cases[] = {
      {"neu.asc", ConversionMode::ModeCsv, 0, "a new output"},
      {"alt.asc", ConversionMode::ModeCsv, 0, "an output replaced"},
      {"alt.asc", kAsc, 0, "the list replaced"},
      {"teile.asc", ConversionMode::ModeGpx, 1, "a part replaced"},
  };
  for (const auto& c : cases) {
    const std::string list = (mount / c.list).string();
    std::uint8_t delete_scratch = 1;
    const ConversionResult r = ConvertFileInParts(list, c.mode, c.per_part, delete_scratch, RealFileSystem());
    EXPECT_EQ(r.Status, ConversionStatus::StatusIoFailed) << c.what;
    EXPECT_EQ(r.ErrorKind, SystemErrorKind::ReadOnly) << c.what << ": " << r.ErrorText;
    EXPECT_EQ(ReasonText(r.ErrorKind, r.SystemErrorCode), "Datenträger nur lesbar") << c.what;
    EXPECT_EQ(listing(), before) << c.what;
  }
  EXPECT_EQ(ReadBytes((mount / "alt.csv").string()), "alt\r\n");
}

}  // namespace
}  // namespace poiwerk
