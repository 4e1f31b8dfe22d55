// A real stick: an ext4 image mounted on a loop device, where the test runs
// as root and the kernel allows it (else the tests say why and skip). What
// a user pulling the stick or a prepared stick does to a run onto it.
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "conversion.h"
#include "device/garmin_device.h"
#include "faulty_file_system.h"
#include "gpi_reader.h"
#include "test_files.h"

namespace poiwerk {
namespace {

using testing::FaultyFileSystem;
using testing::Op;
using testing::ReadBytes;
using testing::TempDir;

// A stick of 8 MiB, mounted at <folder>/media/STICK while the object lives.
class LoopStick {
 public:
  LoopStick() : image_(folder_.File("stick.img")), mount_point_(folder_.path() / "media" / "STICK") {
    std::filesystem::create_directories(mount_point_);
    if (::geteuid() != 0) {
      why_not_ = "not root";
      return;
    }
    const std::string make = "truncate -s 8M '" + image_ + "' && mkfs.ext4 -q '" + image_ + "' 2>/dev/null";
    if (std::system(make.c_str()) != 0) {
      why_not_ = "no mkfs.ext4";
      return;
    }
    if (!Mount()) why_not_ = "the kernel refuses a loop mount here";
  }
  ~LoopStick() {
    if (mounted_) ::umount2(mount_point_.c_str(), MNT_DETACH);
  }
  LoopStick(const LoopStick&) = delete;
  LoopStick& operator=(const LoopStick&) = delete;

  // Empty when the stick is there.
  const std::string& why_not() const { return why_not_; }
  std::string folder() const { return mount_point_.string(); }
  const std::filesystem::path& mount_point() const { return mount_point_; }

  bool Mount() {
    const std::string mount = "mount -o loop '" + image_ + "' '" + mount_point_.string() + "' 2>/dev/null";
    mounted_ = std::system(mount.c_str()) == 0;
    return mounted_;
  }
  // As `umount -l`: gone from the folder at once, still there for whoever holds it open.
  void Unmount(bool lazily) {
    ASSERT_EQ(::umount2(mount_point_.c_str(), lazily ? MNT_DETACH : 0), 0);
    mounted_ = false;
  }

 private:
  TempDir folder_;
  std::string image_;
  std::filesystem::path mount_point_;
  bool mounted_ = false;
  std::string why_not_;
};

void MakeGarminFolder(const std::filesystem::path& device) {
  std::filesystem::create_directories(device / "Garmin" / "POI");
  testing::WriteBytes((device / "Garmin" / "GarminDevice.xml").string(), "<Device/>");
}

const char kList[] = "8.5,47.25,\"Am See\"\r\n9,48,\"Zwei\"\r\n";

TEST(GarminStick, ALinkOnTheStickToAFileOfTheUsersIsReplacedNotFollowed) {
  LoopStick stick;
  if (!stick.why_not().empty()) GTEST_SKIP() << stick.why_not();
  TempDir lists, home;
  MakeGarminFolder(stick.mount_point());
  const std::string bashrc = home.Write(".bashrc", "alias ll='ls -l'\n");
  const std::filesystem::path gpi = stick.mount_point() / "Garmin" / "POI" / "liste.gpi";
  std::filesystem::create_symlink(bashrc, gpi);
  std::uint8_t delete_scratch = 1;
  const ConversionResult r = ConvertFileOntoDevice(lists.Write("liste.asc", kList), stick.folder(),
                                                   delete_scratch, RealFileSystem());
  ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted) << r.ErrorText;
  EXPECT_EQ(ReadBytes(bashrc), "alias ll='ls -l'\n");
  EXPECT_FALSE(std::filesystem::is_symlink(gpi));
  EXPECT_EQ(testing::ReadGpi(ReadBytes(gpi.string())).error, "");
}

TEST(GarminStick, AStickUnmountedBeforeTheRunGetsNothingAndNorDoesTheDiskBelow) {
  LoopStick stick;
  if (!stick.why_not().empty()) GTEST_SKIP() << stick.why_not();
  TempDir lists;
  MakeGarminFolder(stick.mount_point());
  stick.Unmount(false);
  std::uint8_t delete_scratch = 1;
  const ConversionResult r = ConvertFileOntoDevice(lists.Write("liste.asc", kList), stick.folder(),
                                                   delete_scratch, RealFileSystem());
  EXPECT_EQ(r.Status, ConversionStatus::StatusIoFailed);
  EXPECT_EQ(r.ErrorText, stick.folder() + ": " + std::string(kDeviceGoneText));
  EXPECT_TRUE(std::filesystem::is_empty(stick.mount_point()));
  EXPECT_EQ(lists.Names(), std::vector<std::string>{"liste.asc"});
}

// Unmounted lazily once the run has the device's folder: the GPI still goes
// onto the stick, and nothing appears in the mount folder on the disk.
TEST(GarminStick, AStickUnmountedLazilyDuringTheRunKeepsItsFileOnTheStick) {
  LoopStick stick;
  if (!stick.why_not().empty()) GTEST_SKIP() << stick.why_not();
  TempDir lists;
  std::filesystem::create_directories(stick.mount_point() / "Garmin");
  FaultyFileSystem fs;
  const std::string garmin = (stick.mount_point() / "Garmin").string();
  fs.DoAt(Op::MakeFolder, garmin, [&] { stick.Unmount(true); });
  std::uint8_t delete_scratch = 1;
  const ConversionResult r =
      ConvertFileOntoDevice(lists.Write("liste.asc", kList), stick.folder(), delete_scratch, fs);
  ASSERT_EQ(r.Status, ConversionStatus::StatusCompleted) << r.ErrorText;
  EXPECT_TRUE(std::filesystem::is_empty(stick.mount_point()));
  ASSERT_TRUE(stick.Mount());
  const std::filesystem::path gpi = stick.mount_point() / "Garmin" / "POI" / "liste.gpi";
  ASSERT_TRUE(std::filesystem::exists(gpi));
  EXPECT_EQ(testing::ReadGpi(ReadBytes(gpi.string())).error, "");
}

}  // namespace
}  // namespace poiwerk
