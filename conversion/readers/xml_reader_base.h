// What the readers of GPX and KML share: Expat fed in blocks from the file,
// with its dangerous parts off and limits on what a hostile file can make
// it hold, and a short queue of the points that are complete.
//
// Refused, each with a German reason that names the line:
//   - any entity declaration (<!ENTITY ...>): Expat would expand an
//     internal one by itself, so the first stops the parse; parameter
//     entities and external entities are never read (no external DTD, no
//     handler for external entities);
//   - elements nested deeper than kMostXmlDepth, an element with more than
//     kMostXmlAttributes attributes;
//   - one piece of markup (a tag, a comment, a processing instruction) still
//     open after kMostPendingXmlBytes: Expat holds such a piece whole, so
//     this is what bounds its memory;
//   - anything that is not well-formed XML, and an encoding other than
//     UTF-8, UTF-16, ISO-8859-1, US-ASCII (Expat's own), Windows-1252 and
//     ISO-8859-15.
// A text the reader keeps (a name, a description, a group) is cut after
// kMostTextBytes bytes, at the end of a whole character; the rest of it is
// read and passed over.
//
// Elements count when they stand in the namespace of the document's first
// element or in none; an element of any other namespace (an app's
// extensions) is passed over with everything in it.
#pragma once

#include <expat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "readers/point_reader.h"

namespace poiwerk::readers::detail {

inline constexpr std::size_t kXmlBlockBytes = 64 * 1024;
inline constexpr int kMostXmlDepth = 256;
inline constexpr int kMostXmlAttributes = 256;
inline constexpr std::uint64_t kMostPendingXmlBytes = 1024 * 1024;
inline constexpr std::size_t kMostTextBytes = 64 * 1024;
// Points complete but not yet handed out: the parse pauses when this many
// wait, so a block full of small points does not pile up.
inline constexpr std::size_t kMostQueuedPoints = 64;

// Whether `text` is a decimal number as XML Schema writes one: a sign, digits
// with at most one point, no exponent, no blanks ("7.6", "-.5", "+8").
bool IsDecimalText(std::string_view text);

// `text` without the blanks, tabs and line ends XML has at either end.
std::string_view TrimXmlSpace(std::string_view text);

class XmlPointReader : public PointReader {
 public:
  bool Next(ReadPoint& point) final;
  bool failed() const final { return failed_; }
  const FsResult& error() const final { return error_; }
  const ReaderNotes& notes() const final { return notes_; }

  ~XmlPointReader() override;
  XmlPointReader(const XmlPointReader&) = delete;
  XmlPointReader& operator=(const XmlPointReader&) = delete;

 protected:
  // `format` names the format in a refusal ("GPX", "KML"); `root` is the
  // local name the document's first element must have.
  XmlPointReader(File& file, std::string_view format, std::string_view root);

  // An element of the document's namespace (or of none) opens: its local
  // name, and its attributes as Expat gives them (name, value, ..., null);
  // or the one opened last closes (Expat holds the end tags to their
  // elements, so the closing one needs no name). Not called for the first
  // element nor for anything inside an element of another namespace.
  virtual void OnStart(std::string_view name, const XML_Char** attributes) = 0;
  virtual void OnEnd() = 0;

  // The text of the document goes into `field` (after what it holds) until
  // StopCollecting, text of nested elements included, at most
  // kMostTextBytes.
  void Collect(std::string& field) { collecting_ = &field; }
  void StopCollecting() { collecting_ = nullptr; }

  // A complete point, to be handed out: swapped into the queue, so that no
  // text is copied or made anew; `point` is left with the texts of some
  // earlier point, which ClearPoint empties (keeping their room) before it
  // is filled again.
  void Emit(ReadPoint& point);
  static void ClearPoint(ReadPoint& point);
  // A place that could not be a point (without coordinates): counted, and
  // named while fewer than kMostNamedWithout are.
  void CountWithout(const std::string& name);

  ReaderNotes notes_;

 private:
  static void XMLCALL StartHandler(void* data, const XML_Char* name, const XML_Char** attributes);
  static void XMLCALL EndHandler(void* data, const XML_Char* name);
  static void XMLCALL TextHandler(void* data, const XML_Char* text, int length);
  static void XMLCALL EntityHandler(void* data, const XML_Char* name, int parameter, const XML_Char* value,
                                    int value_length, const XML_Char* base, const XML_Char* system_id,
                                    const XML_Char* public_id, const XML_Char* notation);

  // Parses the next block of the file (or goes on after a pause).
  void Advance();
  // Stops the parse with `reason`, followed by the current line.
  void Refuse(std::string_view reason);
  void Fail(FsResult error);
  static void SwapPoints(ReadPoint& a, ReadPoint& b);

  File& file_;
  std::string format_;
  std::string root_;
  XML_Parser parser_ = nullptr;
  // The points complete and not yet handed out: a ring of
  // kMostQueuedPoints, whose texts keep their room from point to point.
  std::array<ReadPoint, kMostQueuedPoints> queue_;
  std::size_t queue_first_ = 0;
  std::size_t queued_ = 0;
  std::string* collecting_ = nullptr;
  std::string namespace_;  // of the first element
  int depth_ = 0;
  int foreign_depth_ = 0;  // > 0 inside an element of another namespace
  std::uint64_t fed_ = 0;
  bool final_fed_ = false;
  bool done_ = false;
  bool failed_ = false;
  FsResult error_;
};

}  // namespace poiwerk::readers::detail
