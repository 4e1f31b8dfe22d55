// GPX, KML, OV2 and GPI: the copy's blocks held back while the list's
// encoding is open, and passed on once it is known.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/poi_formats.h"
#include "run/block_sizes.h"

namespace poiwerk::detail {

// GPX, KML, OV2 and GPI read a list's text in its encoding, which the
// whole list decides (ListEncoding). Lines of ASCII alone read the same in
// either, so the copy's blocks go on to the line pass while the list has
// shown nothing else, and again once its encoding is known (in a list of
// Windows-1252 mostly at its first letter beyond ASCII). In between they
// are held back, up to kEncodingHoldBack bytes; those of a longer list whose
// encoding stays open to its end (UTF-8 without the mark) are read back
// from the scratch file once the copy is complete. The text modes take
// every block as it comes. `feed(lines, encoding)` takes the lines with the
// encoding to read them in from there on, where it is known.
class LinesInEncoding {
 public:
  explicit LinesInEncoding(detail::PoiWriter* writer) : writer_(writer) {}

  // Takes the copy's next block and hands `feed` what may go on now.
  template <class Feed>
  void Take(std::string_view block, Feed&& feed) {
    std::optional<detail::TextEncoding> encoding;
    if (writer_ != nullptr) {
      // Lines held back were converted by the time the block after them
      // was taken.
      if (!fed_.empty()) std::string().swap(fed_);
      encoding_.Take(block);
      if (read_back_) return;
      if (!encoding_.Known() && !encoding_.AsciiSoFar()) {
        Hold(block);
        return;
      }
      if (encoding_.Known()) encoding = encoding_.Result();
      FeedHeld(feed, encoding);
    }
    feed(block, encoding);
    passed_ += block.size();
  }

  // After the copy's last block: hands `feed` the lines held back, with the
  // list's encoding. True when those behind the first Passed() bytes are
  // still to be read back.
  template <class Feed>
  bool End(Feed&& feed) {
    if (writer_ == nullptr) return false;
    const detail::TextEncoding encoding = encoding_.Result();
    if (held_.empty()) {
      feed(std::string_view(), encoding);  // for what is read back
    } else {
      FeedHeld(feed, encoding);
    }
    return read_back_;
  }

  std::uint64_t Passed() const { return passed_; }

 private:
  void Hold(std::string_view block) {
    if (held_.size() + block.size() > kEncodingHoldBack) {
      read_back_ = true;
      std::string().swap(held_);
      return;
    }
    if (held_.empty()) held_.reserve(kEncodingHoldBack);
    held_.append(block);
  }

  // The lines held back stay (in fed_) until they are converted; held_ has
  // its room reserved, so the swap leaves its bytes where they are.
  template <class Feed>
  void FeedHeld(Feed&& feed, std::optional<detail::TextEncoding> encoding) {
    if (held_.empty()) return;
    feed(std::string_view(held_), encoding);
    passed_ += held_.size();
    fed_.swap(held_);
    std::string().swap(held_);
  }

  detail::PoiWriter* writer_;  // none for the text modes
  detail::ListEncoding encoding_;
  std::string held_;
  std::string fed_;
  bool read_back_ = false;
  std::uint64_t passed_ = 0;  // bytes fed so far
};

}  // namespace poiwerk::detail
