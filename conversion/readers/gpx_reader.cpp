/*
 * Turns the waypoints of a GPX document into points by following start and end tags with a depth
 * counter instead of building a tree. OnStart opens a waypoint, takes its coordinates from the
 * attributes and directs the text of its children into the right string; OnEnd closes a field or,
 * at the waypoint's own end, trims the texts and either emits the point or counts it as one
 * without coordinates. Both rely on depth_, in_waypoint_ and field_, so each start needs its
 * matching end.
 */
#include "readers/gpx_reader.h"

#include <cstring>
#include <string>
#include <string_view>

#include "readers/xml_reader_base.h"

namespace poiwerk::readers {

namespace {

class GpxReader final : public detail::XmlPointReader {
 public:
  explicit GpxReader(File& file) : XmlPointReader(file, "GPX", "gpx") {}

 private:
  enum class Field { None, Name, Comment, Description, Type };

  void OnStart(std::string_view name, const XML_Char** attributes) override {
    ++depth_;
    if (in_waypoint_) {
      if (depth_ != 3 || field_ != Field::None) return;  // only the waypoint's own elements
      std::string* into = nullptr;
      if (name == "name") {
        field_ = Field::Name;
        into = &point_.name;
      } else if (name == "cmt") {
        field_ = Field::Comment;
        into = &comment_;
      } else if (name == "desc") {
        field_ = Field::Description;
        into = &point_.description;
      } else if (name == "type") {
        field_ = Field::Type;
        into = &point_.group;
      }
      if (into != nullptr) {
        into->clear();  // a second one of the kind takes the place of the first
        Collect(*into);
      }
      return;
    }
    if (name == "wpt" && depth_ == 2) {
      in_waypoint_ = true;
      ClearPoint(point_);
      comment_.clear();
      // The flags outlive a waypoint: without this reset a wpt lacking lat would pass on the
      // result of the one before.
      lon_valid_ = lat_valid_ = false;
      for (const XML_Char** attribute = attributes; *attribute != nullptr; attribute += 2) {
        const std::string_view value = detail::TrimXmlSpace(attribute[1]);
        if (std::strcmp(attribute[0], "lon") == 0) {
          point_.lon = value;
          lon_valid_ = detail::IsDecimalText(value);
        } else if (std::strcmp(attribute[0], "lat") == 0) {
          point_.lat = value;
          lat_valid_ = detail::IsDecimalText(value);
        }
      }
    } else if (name == "rtept" || name == "trkpt") {
      ++notes_.route_points;
    }
  }

  void OnEnd() override {
    // Counted down first, so the depth is now that of the parent: 2 when a child of the waypoint
    // has ended, 1 when the waypoint itself has.
    --depth_;
    if (!in_waypoint_) return;
    if (depth_ == 2 && field_ != Field::None) {
      StopCollecting();
      field_ = Field::None;
      return;
    }
    if (depth_ != 1) return;
    in_waypoint_ = false;
    Trim(point_.name);
    Trim(point_.group);
    Trim(comment_);
    Trim(point_.description);
    // Tested after trimming, so a cmt of blanks alone leaves desc in place.
    if (!comment_.empty()) point_.description.swap(comment_);
    if (lon_valid_ && lat_valid_) {
      Emit(point_);
    } else {
      CountWithout(point_.name);
    }
  }

  static void Trim(std::string& text) {
    const std::string_view trimmed = detail::TrimXmlSpace(text);
    if (trimmed.size() != text.size()) text = std::string(trimmed);
  }

  // Depth of the current element below the document's (which is 1).
  int depth_ = 1;
  bool in_waypoint_ = false;
  Field field_ = Field::None;
  ReadPoint point_;
  std::string comment_;
  bool lon_valid_ = false;
  bool lat_valid_ = false;
};

}  // namespace

std::unique_ptr<PointReader> MakeGpxReader(File& file) { return std::make_unique<GpxReader>(file); }

}  // namespace poiwerk::readers
