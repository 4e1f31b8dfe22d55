// What the map shows of a list: read as `poiwerk-cli check` reads it.
#include <QDir>

#include <algorithm>

#include "files/file_system.h"
#include "hints/list_hints.h"
#include "map_window.h"
#include "pass/line_report.h"
#include "text/message_text.h"

namespace {

class MapObserver final : public poiwerk::LineObserver {
 public:
  explicit MapObserver(MapData& data) : data_(data) {}
  void LineChanged(const poiwerk::LineChange&) override {}
  void PointRead(const poiwerk::ListPoint& point) override {
    data_.points.Add(point.Longitude, point.Latitude, point.Line, point.Name);
  }
  void LineRefused(const poiwerk::LineRefusal& refusal) override {
    ++data_.refused;
    Keep(refused_, refusal.Line, QString::fromStdString(poiwerk::RefusalReasons(refusal)));
    // A line with its place but refused for another reason (no quoted
    // name) is drawn too, in red.
    if ((refusal.Problems & poiwerk::kCoordinateProblems) != 0) return;
    poiwerk::ListPoint point;
    poiwerk::ReadPointOf(poiwerk::ReadLoaderFields(refusal.Text), point);
    data_.points.Add(point.Longitude, point.Latitude, refusal.Line, point.Name);
    data_.points.Mark(refusal.Line);
  }
  void HintFound(const poiwerk::ListHint& hint) override {
    ++data_.hints;
    data_.points.Mark(hint.Line);
    Keep(hints_, hint.Line, QStringLiteral("Hinweis: ") + QString::fromStdString(poiwerk::HintText(hint)));
  }
  // The refusals and hints kept, in line order, the refusal of a line
  // before its hints.
  void Finish() {
    std::vector<MapFinding> all;
    all.reserve(refused_.size() + hints_.size());
    std::merge(refused_.begin(), refused_.end(), hints_.begin(), hints_.end(), std::back_inserter(all),
               [](const MapFinding& a, const MapFinding& b) { return a.line < b.line; });
    if (all.size() > MapData::kFindingsKept) all.resize(MapData::kFindingsKept);
    data_.findingsLeft = data_.refused + data_.hints - all.size();
    data_.findings = std::move(all);
  }

 private:
  static void Keep(std::vector<MapFinding>& kept, std::uint64_t line, const QString& why) {
    if (kept.size() < MapData::kFindingsKept)
      kept.push_back({line, QStringLiteral("Zeile %1: ").arg(line) + why});
  }
  MapData& data_;
  std::vector<MapFinding> refused_;
  std::vector<MapFinding> hints_;
};

}  // namespace

std::optional<MapData> ReadMapData(const std::string& path, poiwerk::FileSystem& fs, QString* error) {
  MapData data;
  MapObserver observer(data);
  const poiwerk::CheckResult result = poiwerk::CheckFile(path, fs, observer);
  if (result.Status != poiwerk::ConversionStatus::StatusCompleted) {
    // The list and why, in the words poiwerk-cli gives (the run's own text
    // where no system error is behind it).
    std::string why = poiwerk::ReasonText(result.ErrorKind, result.SystemErrorCode);
    if (why.empty()) why = poiwerk::MessageText(result.ErrorText);
    if (error != nullptr)
      *error = QDir::toNativeSeparators(QString::fromStdString(poiwerk::MessageText(path))) +
               QStringLiteral(": ") + QString::fromStdString(why);
    return std::nullopt;
  }
  observer.Finish();
  return data;
}
