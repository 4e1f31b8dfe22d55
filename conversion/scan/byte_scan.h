// Byte searches on 16 bytes at a time where the processor has SSE2 (every
// x86-64), the search for a block's CRs on 64 at a time (CrFinder), with
// plain loops elsewhere. Results are the same either way.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

// A build may set POIWERK_HAVE_SSE2 to 0 to try the plain loops.
#ifndef POIWERK_HAVE_SSE2
#if defined(__SSE2__) || defined(_M_X64)
#define POIWERK_HAVE_SSE2 1
#else
#define POIWERK_HAVE_SSE2 0
#endif
#endif
#if POIWERK_HAVE_SSE2
#include <emmintrin.h>
#endif

namespace poiwerk::detail {

// Each search below takes kSteps: true (the default where SSE2 is there) for
// the 16-byte steps with the plain loop on the bytes they leave (or on a
// text shorter than a step), false for the plain loop alone. Tests compare
// the two.
inline constexpr bool kHaveSteps = POIWERK_HAVE_SSE2 != 0;

#if POIWERK_HAVE_SSE2
// A search in 16-byte steps over a text of at least 16 bytes, from `from`
// on: `hits_at(at)` gives the bits of the bytes at `at` to `at` + 15 that
// the search stops at. The last step takes the text's last 16 bytes, with
// the bits in front of where it stands masked off, so that no byte is left
// to a loop of its own. The first hit's position, npos when there is none.
template <class HitsAt>
inline std::size_t StepThrough(std::string_view text, std::size_t from, HitsAt&& hits_at) {
  std::size_t i = from;
  for (; i + 16 <= text.size(); i += 16) {
    if (const unsigned hits = hits_at(i); hits != 0)
      return i + static_cast<std::size_t>(std::countr_zero(hits));
  }
  if (i >= text.size()) return std::string_view::npos;
  const std::size_t last = text.size() - 16;
  const unsigned hits = hits_at(last) & (~0u << (i - last));
  return hits != 0 ? last + static_cast<std::size_t>(std::countr_zero(hits)) : std::string_view::npos;
}
#endif

// The position of the first of two blanks side by side, at or after `from`.
// A pair is a blank whose right neighbour is a blank too; blocks of 16 bytes
// overlap by one so that no pair falls between them.
template <bool kSteps = kHaveSteps>
inline std::size_t FindDoubleBlank(std::string_view text, std::size_t from) {
  std::size_t i = from;
#if POIWERK_HAVE_SSE2
  if (kSteps && text.size() >= 16) {
    const __m128i blank = _mm_set1_epi8(' ');
    const auto pairs_at = [&](std::size_t at) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
      const auto blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blank)));
      return blanks & (blanks >> 1) & 0x7FFFu;
    };
    for (; i + 16 <= text.size(); i += 15) {
      if (const unsigned pairs = pairs_at(i); pairs != 0)
        return i + static_cast<std::size_t>(std::countr_zero(pairs));
    }
    // The last 16 bytes, counting only pairs that start at i or later: the
    // ones in front were looked at already.
    const std::size_t last = text.size() - 16;
    unsigned pairs = pairs_at(last);
    if (i > last) pairs &= i - last < 16 ? ~0u << (i - last) : 0u;
    return pairs != 0 ? last + static_cast<std::size_t>(std::countr_zero(pairs)) : std::string_view::npos;
  }
#endif
  for (; i + 1 < text.size(); ++i) {
    if (text[i] == ' ' && text[i + 1] == ' ') return i;
  }
  return std::string_view::npos;
}

// Few bits are set (a line has a handful of commas): cheaper than a popcount
// call on processors built for without the instruction.
inline std::size_t CountBits(unsigned bits) {
  std::size_t count = 0;
  for (; bits != 0; bits &= bits - 1) ++count;
  return count;
}

// The position of the first double quote (npos when there is none) and, in
// `commas`, how many commas stand in front of it (in front of the end when
// there is no double quote).
template <bool kSteps = kHaveSteps>
inline std::size_t FindQuoteCountingCommas(std::string_view text, std::size_t& commas) {
  commas = 0;
  std::size_t i = 0;
#if POIWERK_HAVE_SSE2
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i comma = _mm_set1_epi8(',');
  for (; kSteps && i + 16 <= text.size(); i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const auto quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quote)));
    auto comma_bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, comma)));
    if (quotes != 0) {
      const int at = std::countr_zero(quotes);
      comma_bits &= (1u << at) - 1;
      commas += CountBits(comma_bits);
      return i + static_cast<std::size_t>(at);
    }
    commas += CountBits(comma_bits);
  }
#endif
  for (; i < text.size(); ++i) {
    if (text[i] == '"') return i;
    if (text[i] == ',') ++commas;
  }
  return std::string_view::npos;
}

// The position of the first double quote or comma at or after `from`, or npos.
template <bool kSteps = kHaveSteps>
inline std::size_t FindQuoteOrComma(std::string_view text, std::size_t from) {
#if POIWERK_HAVE_SSE2
  if (kSteps && text.size() >= 16) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i comma = _mm_set1_epi8(',');
    return StepThrough(text, from, [&](std::size_t at) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
      return static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, comma))));
    });
  }
#endif
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == '"' || text[i] == ',') return i;
  }
  return std::string_view::npos;
}

// The position of the first double quote at or after `from`, npos when
// there is none.
template <bool kSteps = kHaveSteps>
inline std::size_t FindQuote(std::string_view text, std::size_t from) {
#if POIWERK_HAVE_SSE2
  if (kSteps && text.size() >= 16) {
    const __m128i quote = _mm_set1_epi8('"');
    return StepThrough(text, from, [&](std::size_t at) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quote)));
    });
  }
#endif
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == '"') return i;
  }
  return std::string_view::npos;
}

// The position of the first byte at or after `from` that XML text cannot
// take as it is (npos when there is none): a byte outside ASCII, a control
// byte below a blank, or one of & < > ".
template <bool kSteps = kHaveSteps>
inline std::size_t FindXmlSpecial(std::string_view text, std::size_t from) {
#if POIWERK_HAVE_SSE2
  if (kSteps && text.size() >= 16) {
    // As signed bytes, those outside ASCII are negative: one comparison
    // finds them with the control bytes.
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i gt = _mm_set1_epi8('>');
    const __m128i quote = _mm_set1_epi8('"');
    return StepThrough(text, from, [&](std::size_t at) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
      const __m128i marks =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, amp), _mm_cmpeq_epi8(bytes, quote)),
                       _mm_or_si128(_mm_cmpeq_epi8(bytes, lt), _mm_cmpeq_epi8(bytes, gt)));
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(bytes, blank), marks)));
    });
  }
#endif
  for (std::size_t i = from; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x80 || c == '&' || c == '<' || c == '>' || c == '"') return i;
  }
  return std::string_view::npos;
}

// The position of the first byte at or after `from` that OV2's text may
// not take as it is (npos when there is none): a control byte, and every
// byte from 0x7F on; in a Windows-1252 text every byte from 0x7F to 0x9F.
// The caller's table decides on each byte found (most of 0x80 to 0x9F are
// characters in Windows-1252).
template <bool kSteps = kHaveSteps>
inline std::size_t FindWindows1252Stop(std::string_view text, std::size_t from, bool windows1252) {
#if POIWERK_HAVE_SSE2
  if (kSteps && text.size() >= 16) {
    const __m128i below_blank = _mm_set1_epi8(0x1F);
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i c1_span = _mm_set1_epi8(0x9F - 0x7F);
    return StepThrough(text, from, [&](std::size_t at) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
      // Unsigned x <= limit: min(x, limit) == x.
      const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, below_blank), bytes);
      const __m128i from_del = _mm_sub_epi8(bytes, del);
      const __m128i high = windows1252 ? _mm_cmpeq_epi8(_mm_min_epu8(from_del, c1_span), from_del)
                                       : _mm_cmpeq_epi8(_mm_max_epu8(bytes, del), bytes);
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, high)));
    });
  }
#endif
  for (std::size_t i = from; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || (c >= 0x7F && (!windows1252 || c <= 0x9F))) return i;
  }
  return std::string_view::npos;
}

// The CRs of one text in order, for a reader that goes through it line by
// line: where SSE2 is there the bits of 64 bytes at a time, read off one by
// one, so that a line of the usual length costs no search of its own.
template <bool kSteps = kHaveSteps>
class CrFinder {
 public:
  explicit CrFinder(std::string_view text) : text_(text) {}

  // The position of the first CR at or after `from` (which never goes back
  // from one call to the next, and is at most the text's size), or npos.
  std::size_t Next(std::size_t from) {
#if POIWERK_HAVE_SSE2
    if constexpr (kSteps) {
      for (;;) {
        if (have_bits_ && from < chunk_ + 64) {
          const std::uint64_t left = bits_ & (~std::uint64_t{0} << (from - chunk_));
          if (left != 0) return chunk_ + static_cast<std::size_t>(std::countr_zero(left));
          from = chunk_ + 64;
        }
        if (text_.size() - from < 64) break;
        chunk_ = from;
        bits_ = CrBits(text_.data() + from);
        have_bits_ = true;
      }
    }
#endif
    for (std::size_t i = from; i < text_.size(); ++i) {
      if (text_[i] == '\r') return i;
    }
    return std::string_view::npos;
  }

 private:
#if POIWERK_HAVE_SSE2
  static std::uint64_t CrBits(const char* at) {
    const __m128i cr = _mm_set1_epi8('\r');
    std::uint64_t bits = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
      bits |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)))} << (16 * k);
    }
    return bits;
  }
#endif

  std::string_view text_;
  std::size_t chunk_ = 0;   // where the 64 bytes of bits_ start
  std::uint64_t bits_ = 0;  // their CRs
  bool have_bits_ = false;
};

// The position behind the second comma of `text`, behind its only comma, or
// 0 when it has none. The commas of a POI line's coordinates stand within
// its first few bytes: a step of 16 bytes mostly finds both.
template <bool kSteps = kHaveSteps>
inline std::size_t BehindSecondComma(std::string_view text) {
  std::size_t behind = 0;
  bool one_seen = false;
  std::size_t i = 0;
#if POIWERK_HAVE_SSE2
  const __m128i comma = _mm_set1_epi8(',');
  for (; kSteps && i + 16 <= text.size(); i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    auto commas = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, comma)));
    for (; commas != 0; commas &= commas - 1) {
      behind = i + static_cast<std::size_t>(std::countr_zero(commas)) + 1;
      if (one_seen) return behind;
      one_seen = true;
    }
  }
#endif
  for (; i < text.size(); ++i) {
    if (text[i] != ',') continue;
    behind = i + 1;
    if (one_seen) return behind;
    one_seen = true;
  }
  return behind;
}

// The position of the last blank in front of `end` in `text`, or npos. The
// blank that ends a word is mostly a few bytes back: one step of 16 bytes
// mostly finds it.
template <bool kSteps = kHaveSteps>
inline std::size_t FindLastBlankBefore(std::string_view text, std::size_t end) {
  std::size_t i = end;
#if POIWERK_HAVE_SSE2
  const __m128i blank = _mm_set1_epi8(' ');
  for (; kSteps && i >= 16; i -= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i - 16));
    const auto blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blank)));
    if (blanks != 0) return i - 16 + static_cast<std::size_t>(31 - std::countl_zero(blanks));
  }
#endif
  while (i > 0) {
    if (text[--i] == ' ') return i;
  }
  return std::string_view::npos;
}

// What the SIMD line copiers below return besides a line's length.
inline constexpr std::size_t kRepairChanges =
    std::string_view::npos;                                           // the line is not the repair's to leave
inline constexpr std::size_t kPlainRulesDecide = kRepairChanges - 1;  // the text ended first

#if POIWERK_HAVE_SSE2
namespace sse2 {

inline __m128i Load(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
inline void Store(char* at, __m128i bytes) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes); }
inline unsigned Bits(__m128i hits) { return static_cast<unsigned>(_mm_movemask_epi8(hits)); }
// The bits of the bytes in front of the first set bit of `ends` (all 16
// when none is set).
inline unsigned InFront(unsigned ends) { return ends != 0 ? (1u << std::countr_zero(ends)) - 1 : 0xFFFFu; }

// Copies the line at the front of [line, end) to `to`, 16 bytes at a time,
// and returns its length (the position of its CR). Bytes behind the CR may
// be written too, up to 16 bytes past the line's end. A comment line: any
// bytes up to the CR.
inline std::size_t CopyCommentLine(const char* line, const char* end, char* to) {
  const __m128i cr = _mm_set1_epi8('\r');
  for (std::size_t i = 0; i + 16 <= static_cast<std::size_t>(end - line); i += 16) {
    const __m128i bytes = Load(line + i);
    Store(to + i, bytes);
    if (const unsigned crs = Bits(_mm_cmpeq_epi8(bytes, cr)); crs != 0)
      return i + static_cast<std::size_t>(std::countr_zero(crs));
  }
  return kPlainRulesDecide;
}

// The same for a POI line, as long as the coordinate repair leaves it as it
// is: no two blanks side by side, and no double quote or at most two commas
// in front of the first one; kRepairChanges otherwise. Each step looks at 32
// bytes, as two halves of 16; a blank at the end of a step that has a blank
// behind it at the start of the next is a pair too. Bytes behind the CR may
// be written up to 32 bytes past the line's end.
inline std::size_t CopyUnrepairedLine(const char* line, const char* end, char* to) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i comma = _mm_set1_epi8(',');
  const auto size = static_cast<std::size_t>(end - line);
  // The bits of the bytes equal to `what` among the 32 of a step.
  const auto bits = [](__m128i low, __m128i high, __m128i what) {
    return Bits(_mm_cmpeq_epi8(low, what)) | (Bits(_mm_cmpeq_epi8(high, what)) << 16);
  };
  std::size_t commas = 0;      // in front of the first double quote
  bool quoted = false;         // the first double quote is behind us
  unsigned blank_carried = 0;  // the last byte of the step before was a blank
  for (std::size_t i = 0;; i += 32) {
    if (i + 32 > size) return kPlainRulesDecide;
    const __m128i low = Load(line + i);
    const __m128i high = Load(line + i + 16);
    Store(to + i, low);
    Store(to + i + 16, high);
    const unsigned blanks = bits(low, high, blank);
    // A pair whose first blank closed the step before: it stands in front
    // of everything of this one.
    if ((blanks & blank_carried) != 0) return kRepairChanges;
    blank_carried = blanks >> 31;
    const unsigned pairs = blanks & (blanks >> 1);
    unsigned ends = bits(low, high, cr) | pairs;
    if (!quoted) {
      const unsigned quotes = bits(low, high, quote);
      const unsigned comma_bits = bits(low, high, comma);
      const unsigned first_quote = quotes & (0u - quotes);  // lowest set bit, or 0
      const unsigned before_quote = first_quote != 0 ? first_quote - 1 : ~0u;
      const unsigned ends_in_front = ends & before_quote;
      if (ends_in_front != 0) {
        const auto at = static_cast<std::size_t>(std::countr_zero(ends_in_front));
        return line[i + at] == '\r' ? i + at : kRepairChanges;
      }
      commas += CountBits(comma_bits & before_quote);
      if (first_quote == 0) continue;
      if (commas > 2) return kRepairChanges;
      quoted = true;
      ends &= ~(first_quote | before_quote);  // only what stands behind the quote
    }
    if (ends != 0) {
      const auto at = static_cast<std::size_t>(std::countr_zero(ends));
      return line[i + at] == '\r' ? i + at : kRepairChanges;
    }
  }
}

}  // namespace sse2
#endif

// Copies [src, end) to dst without TAB and NUL bytes and with a CR in front
// of every LF; returns the end of what was written. dst needs room for twice
// the input plus 16 bytes. left_out(at) hears of every TAB and NUL byte, with
// the place in dst where it would have gone.
template <bool kSteps = kHaveSteps, class LeftOut>
inline char* CopyNormalisedBytes(const char* src, const char* end, char* dst, LeftOut&& left_out) {
#if POIWERK_HAVE_SSE2
  // LF, TAB and NUL are among the bytes up to 10; so are the bytes 1 to 8,
  // which are copied as they are. Two operations find them all.
  const __m128i ten = _mm_set1_epi8(10);
  while (kSteps && end - src >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, ten), bytes);
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(low));
    // Stored whole; only the part in front of the first low byte counts.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), bytes);
    if (mask == 0) {
      src += 16;
      dst += 16;
      continue;
    }
    const auto before = static_cast<std::size_t>(std::countr_zero(mask));
    src += before;
    dst += before;
    if (*src == '\n') {
      *dst++ = '\r';
      *dst++ = '\n';
    } else if (*src == '\t' || *src == '\0') {
      left_out(static_cast<const char*>(dst));  // left out
    } else {
      *dst++ = *src;
    }
    ++src;
  }
#endif
  for (; src != end; ++src) {
    if (*src == '\n') *dst++ = '\r';
    if (*src != '\t' && *src != '\0') {
      *dst++ = *src;
    } else {
      left_out(static_cast<const char*>(dst));
    }
  }
  return dst;
}

template <bool kSteps = kHaveSteps>
inline char* CopyNormalisedBytes(const char* src, const char* end, char* dst) {
  return CopyNormalisedBytes<kSteps>(src, end, dst, [](const char*) {});
}

}  // namespace poiwerk::detail
