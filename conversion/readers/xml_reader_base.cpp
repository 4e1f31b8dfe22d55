/*
 * Pulls points out of an XML document a block at a time: Next hands out finished points and, when
 * none wait, has Advance feed Expat another block of the file. Expat calls the static handlers,
 * which keep track of depth and foreign namespaces and pass what counts on to OnStart and OnEnd of
 * the deriving reader; that reader collects texts and gives complete points to Emit. A full ring
 * pauses the parse, and Advance resumes it once Next has emptied the ring. The first failure
 * sticks: it ends the parse, and later ones are ignored.
 */
#include "readers/xml_reader_base.h"

#include <array>
#include <cstring>
#include <utility>

#include "text/message_text.h"

namespace poiwerk::readers::detail {

namespace {

// Separates a namespace from the local name in what Expat hands over; a
// line feed cannot stand in a namespace name as written.
constexpr XML_Char kNamespaceSeparator = '\n';

// Exactly the four characters XML counts as white space; the locale plays no part, and a form feed
// or a no-break space is not among them.
bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Folds only A to Z, so "CP1252" equals "cp1252" whatever the locale; bytes outside ASCII must
// match exactly.
bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The two single-byte encodings beyond Expat's own that GPX and KML files
// of older programs declare.
int XMLCALL UnknownEncoding(void* /*data*/, const XML_Char* name, XML_Encoding* info) {
  static constexpr std::array<int, 32> kWindows1252High = {
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  // Expat calls this for a declared encoding it does not know itself. XML_STATUS_ERROR ends the
  // parse with XML_ERROR_UNKNOWN_ENCODING, which XmlErrorText puts into words.
  const std::string_view encoding(name);
  const bool windows1252 = SameAscii(encoding, "windows-1252") || SameAscii(encoding, "cp1252");
  const bool latin9 = SameAscii(encoding, "iso-8859-15") || SameAscii(encoding, "latin-9");
  if (!windows1252 && !latin9) return XML_STATUS_ERROR;
  // The map gives the code point of each byte. Every byte standing for itself is ISO-8859-1, from
  // which both encodings differ in a few places only; Expat also needs the ASCII bytes to map to
  // themselves.
  for (int byte = 0; byte < 256; ++byte) info->map[byte] = byte;
  if (windows1252) {
    // The table covers 0x80 to 0x9F: byte 0x80 takes entry 0 (0x20AC), byte 0x9F entry 31
    // (0x0178). Bytes without a character become 0xFFFD, so that they do not end the parse as -1
    // would.
    for (int byte = 0x80; byte < 0xA0; ++byte)
      info->map[byte] = kWindows1252High[static_cast<std::size_t>(byte - 0x80)];
  } else {
    info->map[0xA4] = 0x20AC;
    info->map[0xA6] = 0x0160;
    info->map[0xA8] = 0x0161;
    info->map[0xB4] = 0x017D;
    info->map[0xB8] = 0x017E;
    info->map[0xBC] = 0x0152;
    info->map[0xBD] = 0x0153;
    info->map[0xBE] = 0x0178;
  }
  // No map entry announces a sequence of several bytes, so Expat needs no convert function, and
  // there is no data to release.
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  return XML_STATUS_OK;
}

// Expat's reasons, in German where a user may meet them.
std::string XmlErrorText(XML_Error code) {
  switch (code) {
    case XML_ERROR_NO_ELEMENTS:
      return "kein Element, oder die Datei endet vor dem Schluss ihrer Elemente";
    case XML_ERROR_SYNTAX:
      return "Syntaxfehler";
    case XML_ERROR_INVALID_TOKEN:
      return "ungültiges Zeichen oder ungültige Markierung";
    case XML_ERROR_UNCLOSED_TOKEN:
    case XML_ERROR_PARTIAL_CHAR:
      return "die Datei endet mitten in einer Markierung";
    case XML_ERROR_TAG_MISMATCH:
      return "das End-Tag passt nicht zum offenen Element";
    case XML_ERROR_DUPLICATE_ATTRIBUTE:
      return "ein Attribut steht doppelt";
    case XML_ERROR_JUNK_AFTER_DOC_ELEMENT:
      return "Inhalt nach dem Ende des Dokuments";
    case XML_ERROR_UNDEFINED_ENTITY:
      return "unbekannte Entität (nur &amp; &lt; &gt; &quot; &apos; und Zeichennummern gelten)";
    case XML_ERROR_UNKNOWN_ENCODING:
      return "unbekannte Zeichenkodierung";
    case XML_ERROR_INCORRECT_ENCODING:
      return "die Bytes passen nicht zur angegebenen Zeichenkodierung";
    case XML_ERROR_BAD_CHAR_REF:
      return "ungültige Zeichennummer";
    case XML_ERROR_UNBOUND_PREFIX:
      return "ein Namensraum-Präfix ohne Deklaration";
    case XML_ERROR_NO_MEMORY:
      return "kein Speicher";
    default:
      return XML_ErrorString(code);
  }
}

// Splits at the last separator: "ns\nwpt" gives "ns" and "wpt", a bare "wpt" an empty namespace
// and "wpt". Both views point into Expat's own memory, so whatever outlives the handler call must
// be copied.
std::pair<std::string_view, std::string_view> SplitName(const XML_Char* name) {
  const std::string_view whole(name);
  const std::size_t at = whole.rfind(kNamespaceSeparator);
  if (at == std::string_view::npos) return {{}, whole};
  return {whole.substr(0, at), whole.substr(at + 1)};
}

}  // namespace

// The flag for digits turns away "", "-" and "."; the one for the point ends "1.2.3" at its second
// point. "5." passes, "7,6" does not.
bool IsDecimalText(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool digits = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      digits = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits;
}

// The result is a view into the caller's text and lives no longer than that; a text of white space
// alone becomes empty.
std::string_view TrimXmlSpace(std::string_view text) {
  while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
  return text;
}

XmlPointReader::XmlPointReader(File& file, std::string_view format, std::string_view root)
    : file_(file), format_(format), root_(root) {
  parser_ = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
  // The constructor does not throw: the reader starts out failed, so Next returns false before
  // Advance could touch the null parser.
  if (parser_ == nullptr) {
    Fail(FsResult::Fail("kein Speicher für den XML-Leser", SystemErrorKind::None));
    return;
  }
  // No parameter entities, so no external DTD either; no handler for
  // external entities, which is the only way Expat reads anything beyond
  // the bytes it is given; the first entity declaration stops the parse.
  XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
  // The static handlers get the reader back from this pointer, so the object must stay at its
  // address as long as the parser lives.
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, StartHandler, EndHandler);
  XML_SetCharacterDataHandler(parser_, TextHandler);
  XML_SetEntityDeclHandler(parser_, EntityHandler);
  XML_SetUnknownEncodingHandler(parser_, UnknownEncoding, nullptr);
}

XmlPointReader::~XmlPointReader() {
  if (parser_ != nullptr) XML_ParserFree(parser_);
}

// Points queued before a failure are still handed out, so failed() may already be true while Next
// returns true. False means the end or a failure; failed() tells which. It loops because a block
// may complete no point at all.
bool XmlPointReader::Next(ReadPoint& point) {
  while (queued_ == 0) {
    if (failed_ || done_) return false;
    Advance();
  }
  // The caller's old texts go into the ring, to be filled again there.
  SwapPoints(point, queue_[queue_first_]);
  queue_first_ = (queue_first_ + 1) % kMostQueuedPoints;
  --queued_;
  return true;
}

void XmlPointReader::Advance() {
  // A paused parser still has unread bytes of the last block and must be resumed before it takes
  // new ones.
  XML_ParsingStatus status;
  XML_GetParsingStatus(parser_, &status);
  XML_Status result;
  if (status.parsing == XML_SUSPENDED) {
    result = XML_ResumeParser(parser_);
  } else {
    // The file is read straight into Expat's own buffer, which saves a copy of each block.
    void* buffer = XML_GetBuffer(parser_, static_cast<int>(kXmlBlockBytes));
    if (buffer == nullptr) {
      Fail(FsResult::Fail("kein Speicher für den XML-Leser", SystemErrorKind::None));
      return;
    }
    std::size_t got = 0;
    FsResult read = file_.Read(static_cast<char*>(buffer), kXmlBlockBytes, got);
    if (!read.ok()) {
      Fail(std::move(read));
      return;
    }
    fed_ += got;
    // A read of no bytes is the end of the file. Expat must be told so with a final, empty call,
    // as only then does it report elements left open.
    final_fed_ = got == 0;
    result = XML_ParseBuffer(parser_, static_cast<int>(got), final_fed_ ? XML_TRUE : XML_FALSE);
  }
  if (failed_) return;  // refused by a handler
  if (result == XML_STATUS_ERROR) {
    const XML_Error code = XML_GetErrorCode(parser_);
    Fail(FsResult::Fail("kein gültiges XML in Zeile " + std::to_string(XML_GetCurrentLineNumber(parser_)) +
                            ": " + XmlErrorText(code),
                        SystemErrorKind::None));
    return;
  }
  // Even after the final block a pause is not the end: the rest of the buffer may hold more
  // points, so done_ waits until a resumed parse runs through.
  if (result == XML_STATUS_SUSPENDED) return;
  if (final_fed_) {
    done_ = true;
    return;
  }
  // Where the piece of markup begins that Expat is still holding.
  const XML_Index begun = XML_GetCurrentByteIndex(parser_);
  // With 196608 bytes fed and the open piece beginning at 131072, 65536 are held. Without a known
  // position everything fed counts. The test comes after a block is parsed, so a piece can pass
  // the limit by up to one block before it is refused.
  const std::uint64_t held = begun < 0 ? fed_ : fed_ - static_cast<std::uint64_t>(begun);
  if (held > kMostPendingXmlBytes) {
    Fail(FsResult::Fail(
        "XML-Baustein ab Zeile " + std::to_string(XML_GetCurrentLineNumber(parser_)) + " länger als 1 MiB",
        SystemErrorKind::None));
  }
}

// For use inside a handler. The reason is kept as given, so the handlers put the line number into
// it themselves.
void XmlPointReader::Refuse(std::string_view reason) {
  if (failed_) return;
  Fail(FsResult::Fail(std::string(reason), SystemErrorKind::None));
  // XML_FALSE makes the stop final. Expat may still deliver a few calls after it, which is why the
  // handlers look at failed_ before they do anything.
  XML_StopParser(parser_, XML_FALSE);
}

// Keeps the first error: the parse error that Expat returns after a refusal must not replace the
// refusal's own reason.
void XmlPointReader::Fail(FsResult error) {
  if (failed_) return;
  failed_ = true;
  error_ = std::move(error);
}

void XmlPointReader::Emit(ReadPoint& point) {
  // The free slot lies behind the last waiting point, round the end of the ring: first 62 and 3
  // queued give 65 % 64, slot 1.
  SwapPoints(point, queue_[(queue_first_ + queued_) % kMostQueuedPoints]);
  // XML_TRUE makes this a pause. Without it the 65th point would land on the slot of the oldest
  // one waiting.
  if (++queued_ >= kMostQueuedPoints) XML_StopParser(parser_, XML_TRUE);
}

// Goes text by text, so a text added to ReadPoint must be added here and in ClearPoint, or it
// stays behind in the wrong point.
void XmlPointReader::SwapPoints(ReadPoint& a, ReadPoint& b) {
  a.lon.swap(b.lon);
  a.lat.swap(b.lat);
  a.name.swap(b.name);
  a.description.swap(b.description);
  a.group.swap(b.group);
}

void XmlPointReader::ClearPoint(ReadPoint& point) {
  point.lon.clear();
  point.lat.clear();
  point.name.clear();
  point.description.clear();
  point.group.clear();
}

void XmlPointReader::CountWithout(const std::string& name) {
  ++notes_.without_coordinates;
  if (notes_.named_without.size() < kMostNamedWithout) notes_.named_without.push_back(name);
}

void XMLCALL XmlPointReader::StartHandler(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& self = *static_cast<XmlPointReader*>(data);
  if (self.failed_) return;
  const auto line = [&] { return std::to_string(XML_GetCurrentLineNumber(self.parser_)); };
  // Counts foreign elements too, since they nest in Expat just the same. The first element is
  // level 1; level 257 is refused.
  if (++self.depth_ > kMostXmlDepth) {
    self.Refuse("XML in Zeile " + line() + " tiefer als " + std::to_string(kMostXmlDepth) +
                " Ebenen verschachtelt");
    return;
  }
  int count = 0;
  // Names and values alternate up to a null, so each step of two is one attribute.
  for (const XML_Char** attribute = attributes; *attribute != nullptr; attribute += 2) ++count;
  if (count > kMostXmlAttributes) {
    self.Refuse("XML-Element in Zeile " + line() + " mit mehr als " + std::to_string(kMostXmlAttributes) +
                " Attributen");
    return;
  }
  const auto [space, local] = SplitName(name);
  // Only the local name of the first element is checked; its namespace, whichever it is, becomes
  // the one later elements are measured by.
  if (self.depth_ == 1) {
    if (local != self.root_) {
      self.Refuse("keine " + self.format_ + "-Datei: das erste Element ist <" +
                  MessageText(local.substr(0, 40)) + ">");
      return;
    }
    self.namespace_ = space;
    return;
  }
  // Once inside a foreign element everything counts as foreign, even elements of the document's
  // own namespace, so that EndHandler finds the matching end by counting down to 0.
  if (self.foreign_depth_ > 0 || (!space.empty() && space != self.namespace_)) {
    ++self.foreign_depth_;
    return;
  }
  self.OnStart(local, attributes);
}

void XMLCALL XmlPointReader::EndHandler(void* data, const XML_Char* /*name*/) {
  auto& self = *static_cast<XmlPointReader*>(data);
  if (self.failed_) return;
  // Undoes StartHandler's count for foreign elements as well. At 0 the first element has closed,
  // for which OnStart was not called, so OnEnd is not either.
  --self.depth_;
  if (self.depth_ == 0) return;
  if (self.foreign_depth_ > 0) {
    --self.foreign_depth_;
    return;
  }
  self.OnEnd();
}

// Expat may deliver one text in several pieces, so each is appended to what the field holds.
void XMLCALL XmlPointReader::TextHandler(void* data, const XML_Char* text, int length) {
  auto& self = *static_cast<XmlPointReader*>(data);
  if (self.failed_ || self.collecting_ == nullptr || self.foreign_depth_ > 0) return;
  std::string& field = *self.collecting_;
  if (field.size() >= kMostTextBytes) return;
  std::size_t take = static_cast<std::size_t>(length);
  const std::size_t room = kMostTextBytes - field.size();
  if (take > room) {
    // Cut before a character whose bytes would not all fit; the field then
    // counts as full.
    take = room;
    while (take > 0 && (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80) --take;
    // The cut may leave the field a few bytes short of the limit: with room for 1 byte and a
    // character of 2, nothing is added. Collecting ends here, or a later short piece would slip in
    // behind the gap.
    field.append(text, take);
    self.collecting_ = nullptr;
    return;
  }
  field.append(text, take);
}

void XMLCALL XmlPointReader::EntityHandler(void* data, const XML_Char* /*name*/, int /*parameter*/,
                                           const XML_Char* /*value*/, int /*value_length*/,
                                           const XML_Char* /*base*/, const XML_Char* /*system_id*/,
                                           const XML_Char* /*public_id*/, const XML_Char* /*notation*/) {
  // Refuses whatever kind of entity is declared, so none of the details Expat passes along is
  // looked at.
  auto& self = *static_cast<XmlPointReader*>(data);
  self.Refuse("Entitätsdeklaration in Zeile " + std::to_string(XML_GetCurrentLineNumber(self.parser_)) +
              ": XML mit eigenen Entitäten wird nicht gelesen");
}

}  // namespace poiwerk::readers::detail
