/*
 * Picks one KML entry out of a ZIP held in the caller's File and hands out its points through a
 * KML reader that pulls inflated bytes on demand. A call of Next runs down through that reader,
 * EntryFile::Read, minizip and the callbacks to File::ReadAt, and the bytes come back up the same
 * way. The callbacks can return only bare numbers, so they leave the first file failure in the
 * shared ZipStream, and the upper layers ask there before they blame the ZIP. As the entry is
 * inflated piece by piece, points may already have been handed out when damage at its end shows.
 */
#include "readers/kmz_reader.h"

#include <unzip.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "readers/kml_reader.h"

namespace poiwerk::readers {

namespace {

// The kind None marks a refusal of the content, not a failure of the system; KmzReader::Next tells
// the two apart by it.
FsResult Refusal(std::string text) { return FsResult::Fail(std::move(text), SystemErrorKind::None); }

// The ZIP as minizip sees it: the file read at offsets, through the file
// layer; the name minizip passes is never opened.
struct ZipStream {
  File* file = nullptr;
  std::uint64_t position = 0;
  std::uint64_t size = 0;
  FsResult error;  // the first failure of the file layer
};

voidpf ZCALLBACK OpenZip(voidpf opaque, const void* /*name*/, int /*mode*/) { return opaque; }

// ReadAt may give fewer bytes than asked, so the loop goes on until the buffer is full or the file
// ends. After a failure the count stays short, and ZipError then tells minizip that this was no
// end of file.
uLong ZCALLBACK ReadZip(voidpf /*opaque*/, voidpf stream, void* buffer, uLong size) {
  auto& zip = *static_cast<ZipStream*>(stream);
  uLong total = 0;
  while (total < size) {
    std::size_t got = 0;
    FsResult read = zip.file->ReadAt(zip.position, static_cast<char*>(buffer) + total,
                                     static_cast<std::size_t>(size - total), got);
    if (!read.ok()) {
      if (zip.error.ok()) zip.error = std::move(read);
      break;
    }
    if (got == 0) break;
    total += static_cast<uLong>(got);
    zip.position += got;
  }
  return total;
}

uLong ZCALLBACK WriteZip(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellZip(voidpf /*opaque*/, voidpf stream) {
  return static_cast<ZipStream*>(stream)->position;
}

long ZCALLBACK SeekZip(voidpf /*opaque*/, voidpf stream, ZPOS64_T offset, int origin) {
  auto& zip = *static_cast<ZipStream*>(stream);
  std::uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      base = zip.position;
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      base = zip.size;
      break;
    default:
      return -1;
  }
  // Testing offset first keeps the subtraction from wrapping below zero. With size 100 and
  // position 90, a relative 10 gives 100 and is allowed; 20 fails because 90 > 80.
  if (offset > zip.size || base > zip.size - offset) return -1;  // nothing lies beyond the end
  zip.position = base + offset;
  return 0;
}

// The File belongs to the caller, so unzClose must not close it.
int ZCALLBACK CloseZip(voidpf, voidpf) { return 0; }

int ZCALLBACK ZipError(voidpf /*opaque*/, voidpf stream) {
  return static_cast<ZipStream*>(stream)->error.ok() ? 0 : 1;
}

// Names in a ZIP are compared without regard to the case of ASCII letters.
std::string Lowered(std::string_view name) {
  std::string lowered(name);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lowered;
}

bool EndsWithKml(std::string_view name) {
  // The size test comes first because size() - 4 would wrap for a shorter name and substr would
  // throw.
  return name.size() >= 4 && Lowered(name.substr(name.size() - 4)) == ".kml";
}

// The KML entry's inflated bytes as a file that is read from its start to
// its end, counted against the bound.
class EntryFile final : public File {
 public:
  EntryFile(unzFile zip, ZipStream& stream, std::uint64_t bound)
      : zip_(zip), stream_(stream), bound_(bound) {}

  FsResult Read(char* buffer, std::size_t capacity, std::size_t& got) override {
    got = 0;
    if (ended_) return FsResult::Ok();
    // Pieces of at most 1 MiB fit minizip's unsigned length and int result, and limit how far one
    // call can inflate past the bound before it is checked.
    const int read =
        unzReadCurrentFile(zip_, buffer, static_cast<unsigned>(std::min<std::size_t>(capacity, 1u << 20)));
    if (!stream_.error.ok()) return stream_.error;
    if (read < 0) return Refusal("KML-Datei im KMZ beschädigt: nicht zu entpacken");
    inflated_ += static_cast<std::uint64_t>(read);
    if (inflated_ > bound_) return TooLarge(bound_);
    // Zero bytes mean the entry's end, and minizip compares the CRC only when the entry is closed.
    // ended_ is set first, so a later Read never touches the closed entry.
    if (read == 0) {
      ended_ = true;
      const int closed = unzCloseCurrentFile(zip_);
      if (!stream_.error.ok()) return stream_.error;
      if (closed == UNZ_CRCERROR) return Refusal("KML-Datei im KMZ beschädigt: Prüfsumme falsch");
      if (closed != UNZ_OK) return Refusal("KML-Datei im KMZ beschädigt");
    }
    got = static_cast<std::size_t>(read);
    return FsResult::Ok();
  }

  // Static, so that Open can refuse by the directory's sizes with the same words before an
  // EntryFile exists.
  static FsResult TooLarge(std::uint64_t bound) {
    return Refusal("KML-Datei im KMZ würde entpackt größer als " + std::to_string(bound) +
                   " Bytes (höchstens 1 GiB und das " + std::to_string(kMostInflationRatio) +
                   "-fache ihrer gepackten Größe)");
  }

  FsResult Write(const char*, std::size_t) override { return Refusal("nur zum Lesen"); }
  FsResult WriteAt(std::uint64_t, const char*, std::size_t) override { return Refusal("nur zum Lesen"); }
  FsResult ReadAt(std::uint64_t, char*, std::size_t, std::size_t& got) override {
    got = 0;
    return Refusal("nur der Reihe nach zu lesen");
  }
  FsResult Sync() override { return FsResult::Ok(); }
  FsResult Close() override { return FsResult::Ok(); }
  FsResult Identify(FileIdentity& identity) override {
    // An inflated entry has no identity in the file system, so the caller gets a default-made one.
    identity = FileIdentity();
    return FsResult::Ok();
  }

 private:
  unzFile zip_;
  ZipStream& stream_;
  std::uint64_t bound_;
  std::uint64_t inflated_ = 0;
  bool ended_ = false;
};

class KmzReader final : public PointReader {
 public:
  explicit KmzReader(File& file) { stream_.file = &file; }
  // Users go before what they use: kml_ reads from entry_, entry_ inflates through zip_, and
  // unzClose still calls back into stream_, which as a member outlives this body.
  ~KmzReader() override {
    kml_.reset();
    entry_.reset();
    if (zip_ != nullptr) unzClose(zip_);
  }
  // minizip and entry_ hold the address of stream_, so a reader must stay where it was made.
  KmzReader(const KmzReader&) = delete;
  KmzReader& operator=(const KmzReader&) = delete;

  // The ZIP is opened at the first call, where a refusal can be reported through failed() and
  // error(). Past the failed_ test kml_ is set, because Open returns Ok only after making it; a
  // failure is final.
  bool Next(ReadPoint& point) override {
    if (!opened_) {
      opened_ = true;
      error_ = Open();
      failed_ = !error_.ok();
    }
    if (failed_) return false;
    if (kml_->Next(point)) return true;
    if (kml_->failed()) {
      failed_ = true;
      // The KML reader may pass on a refusal from EntryFile, which already begins with the prefix;
      // the test below keeps it from standing there twice.
      error_ = kml_->error();
      // The file layer's own failures stand as they are; the rest are the KML's.
      if (error_.kind == SystemErrorKind::None && error_.error.rfind("KML-Datei im KMZ", 0) != 0)
        error_.error = "KML-Datei im KMZ: " + error_.error;
    }
    return false;
  }
  bool failed() const override { return failed_; }
  const FsResult& error() const override { return error_; }
  const ReaderNotes& notes() const override { return kml_ ? kml_->notes() : no_notes_; }

 private:
  FsResult Open() {
    FileIdentity identity;
    if (FsResult identified = stream_.file->Identify(identity); !identified.ok()) return identified;
    stream_.size = identity.size;
    zlib_filefunc64_def functions{};
    functions.zopen64_file = OpenZip;
    functions.zread_file = ReadZip;
    functions.zwrite_file = WriteZip;
    functions.ztell64_file = TellZip;
    functions.zseek64_file = SeekZip;
    functions.zclose_file = CloseZip;
    functions.zerror_file = ZipError;
    // minizip hands this pointer to OpenZip, which returns it as the stream, so the other
    // callbacks receive stream_.
    functions.opaque = &stream_;
    zip_ = unzOpen2_64("kmz", &functions);
    if (!stream_.error.ok()) return stream_.error;
    if (zip_ == nullptr) return Refusal("kein gültiges ZIP (KMZ)");

    // doc.kml at the top, else the first *.kml.
    bool found = false;
    ZPOS64_T first_kml = 0;
    bool have_first = false;
    int status = unzGoToFirstFile(zip_);
    for (; status == UNZ_OK; status = unzGoToNextFile(zip_)) {
      unz_file_info64 info{};
      char name[1024];
      if (unzGetCurrentFileInfo64(zip_, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
      if (info.size_filename >= sizeof name) continue;  // cut short: neither name
      const std::string_view entry(name, info.size_filename);
      // Only the full name counts: "DOC.KML" matches, while "files/doc.kml" is merely a candidate
      // for the first *.kml.
      if (Lowered(entry) == "doc.kml") {
        found = true;
        break;
      }
      if (!have_first && EndsWithKml(entry)) {
        have_first = true;
        // The directory position is kept and the walk goes on, since a doc.kml further back still
        // takes precedence.
        first_kml = unzGetOffset64(zip_);
      }
    }
    if (!stream_.error.ok()) return stream_.error;
    if (status != UNZ_OK && status != UNZ_END_OF_LIST_OF_FILE)
      return Refusal("ZIP-Verzeichnis des KMZ beschädigt");
    if (!found) {
      if (!have_first) return Refusal("KMZ ohne KML-Datei");
      if (unzSetOffset64(zip_, first_kml) != UNZ_OK) return Refusal("ZIP-Verzeichnis des KMZ beschädigt");
    }

    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
      return Refusal("ZIP-Verzeichnis des KMZ beschädigt");
    // Bit 0 of a ZIP entry's flags marks encryption.
    if ((info.flag & 1u) != 0) return Refusal("KML-Datei im KMZ verschlüsselt");
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
      return Refusal("KML-Datei im KMZ mit nicht unterstützter Kompression (Methode " +
                     std::to_string(info.compression_method) + ")");
    // Dividing instead of multiplying avoids an overflow with a huge stated size. 2,000 packed
    // bytes give a bound of 2,000,000; from 1,073,742 packed bytes on, the 1 GiB limit holds.
    const std::uint64_t by_ratio = info.compressed_size > kMostInflatedBytes / kMostInflationRatio
                                       ? kMostInflatedBytes
                                       : info.compressed_size * kMostInflationRatio;
    const std::uint64_t bound = std::min(kMostInflatedBytes, by_ratio);
    if (info.uncompressed_size > bound) return EntryFile::TooLarge(bound);
    if (unzOpenCurrentFile(zip_) != UNZ_OK) {
      if (!stream_.error.ok()) return stream_.error;
      return Refusal("KML-Datei im KMZ beschädigt");
    }
    entry_ = std::make_unique<EntryFile>(zip_, stream_, bound);
    kml_ = MakeKmlReader(*entry_);
    return FsResult::Ok();
  }

  ZipStream stream_;
  unzFile zip_ = nullptr;
  std::unique_ptr<EntryFile> entry_;
  std::unique_ptr<PointReader> kml_;
  bool opened_ = false;
  bool failed_ = false;
  FsResult error_;
  ReaderNotes no_notes_;
};

}  // namespace

// Nothing is read here, so even a file that is no ZIP is refused only at the first Next.
std::unique_ptr<PointReader> MakeKmzReader(File& file) { return std::make_unique<KmzReader>(file); }

}  // namespace poiwerk::readers
