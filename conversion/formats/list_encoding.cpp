// The list's encoding, decided in constant memory from its blocks.
#include "formats/list_encoding.h"

#include <cstdint>
#include <cstring>

#include "pass/line_pass.h"

namespace poiwerk::detail {

std::string_view WithoutEncodingMark(std::string_view first_line) {
  if (first_line.substr(0, kUtf8Mark.size()) == kUtf8Mark) first_line.remove_prefix(kUtf8Mark.size());
  return first_line;
}

// Two checks run over the same bytes, the match of the mark and the UTF-8 test. Both keep their
// state in members, so a block may end in the middle of the mark or of a character.
void ListEncoding::Take(std::string_view block) {
  // The mark may come in pieces, as any bytes.
  constexpr std::size_t kNoMark = kUtf8Mark.size() + 1;
  for (std::size_t k = 0; k < block.size() && mark_seen_ < kUtf8Mark.size(); ++k) {
    // One mismatch sets the count to 4, past the mark's 3 bytes, which ends this loop for all
    // later blocks too.
    mark_seen_ = block[k] == kUtf8Mark[mark_seen_] ? mark_seen_ + 1 : kNoMark;
    marked_ = mark_seen_ == kUtf8Mark.size();
  }
  if (ended_ || !valid_) return;
  const std::size_t mark = block.find(kEndOfContent);
  if (mark != std::string_view::npos) {
    block = block.substr(0, mark);
    ended_ = true;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(block.data());
  const auto* const end = p + block.size();
  while (p != end) {
    if (continuation_ == 0) {
      // Plain ASCII eight bytes at a time: the usual list is mostly that.
      while (end - p >= 8) {
        std::uint64_t word;
        // Copied, since p may stand at any alignment: after a single byte the loop tries eight
        // again from there.
        std::memcpy(&word, p, 8);
        if ((word & 0x8080808080808080u) != 0) break;
        p += 8;
      }
      if (p == end) break;
      const unsigned char lead = *p++;
      if (lead < 0x80) continue;
      ascii_ = false;
      low_ = 0x80;
      high_ = 0xBF;
      // 0x80 to 0xC1 cannot lead: they are continuation bytes, or would start an overlong form.
      if (lead >= 0xC2 && lead <= 0xDF) {
        continuation_ = 1;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation_ = 2;
        if (lead == 0xE0) low_ = 0xA0;
        if (lead == 0xED) high_ = 0x9F;
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation_ = 3;
        if (lead == 0xF0) low_ = 0x90;
        if (lead == 0xF4) high_ = 0x8F;
      } else {
        valid_ = false;
        return;
      }
      continue;
    }
    const unsigned char next = *p++;
    if (next < low_ || next > high_) {
      valid_ = false;
      return;
    }
    // The narrowed range holds only for the byte right after the lead; later ones may be anything
    // from 0x80 to 0xBF.
    low_ = 0x80;
    high_ = 0xBF;
    --continuation_;
  }
}

// An empty list comes out as UTF-8, like plain ASCII.
TextEncoding ListEncoding::Result() const {
  // A sequence cut off by the end of the list makes it no UTF-8 either.
  return marked_ || (valid_ && continuation_ == 0) ? TextEncoding::Utf8 : TextEncoding::Windows1252;
}

TextEncoding EncodingOfText(std::string_view text) {
  ListEncoding encoding;
  encoding.Take(text);
  return encoding.Result();
}

// Needs i < text.size(). ASCII gives 0 too, so the caller must handle it beforehand; `allowed` is
// set only when the result is not 0.
std::size_t Utf8Sequence(std::string_view text, std::size_t i, bool& allowed) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  // Keeps the reads below inside the text when it ends within a sequence.
  if (text.size() - i < length) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  // U+FFFE and U+FFFF are no characters of XML.
  allowed = !(lead == 0xEF && byte(i + 1) == 0xBF && byte(i + 2) >= 0xBE);
  return length;
}

// Checks nothing, so the sequence must have passed Utf8Sequence or be one ASCII byte. E2 82 AC:
// the lead leaves 0x2, then 0x82, then 0x20AC, the euro sign.
char32_t DecodeUtf8(const char* at, std::size_t length) {
  const auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(at[k])); };
  if (length == 1) return byte(0);
  char32_t c = byte(0) & (length == 2 ? 0x1Fu : length == 3 ? 0x0Fu : 0x07u);
  for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (byte(k) & 0x3Fu);
  return c;
}

}  // namespace poiwerk::detail
