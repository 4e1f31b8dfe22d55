// The conversion of one POI list file: the public face of the conversion library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace poiwerk {

class FileSystem;

// ModeGpx, ModeKml, ModeOv2 and ModeGpi write the same repaired POI lines as
// points for other devices: GPX 1.1, KML 2.2, TomTom's OV2 and Garmin's GPI
// (which a Garmin device reads from its folder Garmin/POI, without the
// maker's POI loader).
enum class ConversionMode { ModeCsv, ModeNuvi, ModeAsc, ModeGpx, ModeKml, ModeOv2, ModeGpi };

enum class ConversionStatus { StatusCompleted, StatusInputNotOpened, StatusIoFailed };

// The kind of system error that ended a run, from the platform's error code
// (errno, GetLastError), so that a caller can name the reason in its own words.
enum class SystemErrorKind {
  None,               // no system error, or one the run made itself
  EmptyPath,          // no path given
  NotFound,           // the file or a folder on its path does not exist
  NotAFolder,         // a part of the path is a file, not a folder
  AccessDenied,       // permission refused
  IsAFolder,          // a folder where a file must be
  NotAFile,           // a device, pipe or other entry that is not an ordinary file
  NameTooLong,        // the path or one of its names is too long
  InvalidName,        // a name Windows cannot take exactly as given (no UTF-8, a dot or blank at its end)
  Locked,             // another program holds the file
  InUseByAnotherRun,  // another conversion run holds the list
  DiskFull,           // no room left on the device or in the quota
  FileTooLarge,       // past the largest file size allowed
  ReadOnly,           // a file system mounted or marked read-only
  TooManyOpenFiles,
  DeviceError,       // the device reported an input/output error
  Interrupted,       // the run was asked to stop (a signal, Ctrl-C)
  ChangedMeanwhile,  // the list changed while the run read it; see KeptPath
  DeviceGone,        // the device's folder is no longer the volume it was
  Other,             // any other code: see SystemErrorCode
};

// An input of another format than a list (GPX, KML, KMZ, OV2, GPI) is read
// point by point, each point a line of a list; what its reader passed over
// as no point is told here. All zero for a list.
struct LeftOutByReader {
  // GPX: route and track points (rtept, trkpt).
  std::uint64_t RoutePoints = 0;
  // KML, KMZ: Placemarks without a Point (an address only, a line, a
  // polygon), and the names of the first 20 of them.
  std::uint64_t WithoutCoordinates = 0;
  std::vector<std::string> NamedWithoutCoordinates;
  // OV2: deleted records (type 0), which once held a point; the skippers
  // that index the points are no loss and are not counted.
  std::uint64_t RecordsPassedOver = 0;
};

// What a GPI holds besides its points (ModeGpi; the other modes do not
// look at it). The defaults give the list's own symbol, where it has one,
// and no proximity alert.
struct GpiOptions {
  // The BMP whose picture every point of the GPI shows on the device: a
  // path names it, as it is used (a byte string); empty takes the list's
  // own, LISTE.bmp beside LISTE.asc (the list's name without its last four
  // characters, ".bmp" in any case), where there is one.
  std::string SymbolPath;
  // A proximity alert of this many metres for every point (1 to 65535; 0:
  // none): the device warns that near. A point with a speed (a name ending
  // in @NN) keeps it in the same alert.
  std::uint32_t ProximityMetres = 0;
};

struct ConversionResult {
  ConversionStatus Status = ConversionStatus::StatusInputNotOpened;
  std::int32_t ZeilenIn = 0;
  std::int32_t ZeilenOut = 0;
  std::int32_t ZeilenKommentar = 0;
  std::string OutputPath;
  // ASCII apart from OutputPath (or the parts' paths) and a GPI's symbol's
  // file name, which it contains as they are.
  std::string CompletionText;
  std::string ErrorText;
  // Why a file operation failed, when one did (StatusInputNotOpened,
  // StatusIoFailed); SystemErrorCode is the platform's own number, 0 if none.
  SystemErrorKind ErrorKind = SystemErrorKind::None;
  int SystemErrorCode = 0;
  // The scratch file once it holds the whole normalised input (after the
  // normalising copy); empty before. After a completed run, whether it is
  // still on disk depends on DeleteScratch and on BytesLeftOut; after a
  // failed run it is named only when it stays on disk.
  std::string ScratchPath;
  // How many bytes of the input follow its first byte 26 and were therefore
  // not converted, when any of them is something other than a byte 26; 0
  // otherwise.
  std::uint64_t BytesLeftOut = 0;
  // Files found at the names of the run's own files, left there most likely
  // by an earlier run that was killed or failed (*.poiwerk.tmp beside the
  // output, a scratch name and its numbered forms, the copy of an old list,
  // *.alt); the run leaves them alone and takes the next free name. Names
  // with the folder as the list was given, not messages.
  std::vector<std::string> FoundLeftOver;
  // On a device: the new files that earlier runs left there for the same
  // output (a stick pulled during the run), removed by this run since no
  // run held them any more. Names, not messages.
  std::vector<std::string> RemovedLeftOver;
  // After a failure: files the run made and could not remove (the device
  // gone meanwhile), which stay where they are for the user to delete.
  std::vector<std::string> NotRemoved;
  // Why the scratch file was not deleted although the run meant to (its
  // name names another file by then); empty otherwise.
  std::string ScratchNote;
  // When the run replaced the list itself and the list held such bytes: a
  // copy of the list as it was, byte for byte. Empty otherwise.
  std::string BackupPath;
  // ChangedMeanwhile: where the run's complete output stays instead; the
  // list itself is left as it is now.
  std::string KeptPath;
  // ModeGpx, ModeKml, ModeOv2, ModeGpi: the POI lines (counted in ZeilenOut) that
  // are no points, their coordinates no numbers or out of range after the
  // repair; nothing of them is written. Points written: ZeilenOut less these.
  std::int32_t PointsLeftOut = 0;
  // A run in parts (ConvertFileInParts): the files written, in list order;
  // OutputPath is the first of them.
  std::vector<std::string> PartPaths;
  // A run in parts that failed or was stopped while it replaced the parts'
  // files, one after the other: the parts already in place, and those whose
  // files stay as they were (both in list order). Empty where no part's
  // file was replaced yet.
  std::vector<std::string> PartsReplaced;
  std::vector<std::string> PartsUnchanged;
  // A run in parts: files named like the parts above this run's count
  // (BASE-N.EXT, N greater, gaps and all), left by an earlier run with more
  // parts; never deleted, never replaced. By N, with the folder as the list
  // was given.
  std::vector<std::string> EarlierParts;
  // The list the run replaced (ModeAsc, or a list named like its CSV) had
  // another name as well, a hard link, which keeps the old list.
  bool ListHadSecondName = false;
  // The list was changed (written to, or saved over) while the run read it:
  // the output is of the list as it was read. A run that replaces the list
  // fails instead (ChangedMeanwhile); this is set there too.
  bool ListChangedWhileRead = false;
  // An input of another format: ZeilenIn and ZeilenOut count its points
  // (each one a POI line), ZeilenKommentar is 0, and no scratch file is
  // made (ScratchPath stays empty, DeleteScratch is not looked at).
  LeftOutByReader ReaderLeftOut;
  // ModeGpi: the BMP named as the points' symbol or found beside the list
  // (its path, as given or found), empty when there was none.
  std::string GpiSymbolPath;
  // ModeGpi: why that BMP did not go into the GPI (broken, compressed, too
  // large, not readable), a short phrase in German; the GPI is written
  // without a symbol. Empty when it went in, or there was none.
  std::string GpiSymbolRefusal;
  // ConvertFilesIntoOneGpi (which leaves the two above empty): each
  // list's symbol that went in, in the lists' order, empty for a list
  // without one (a GPI among the lists that keeps its own picture: its
  // path); and each BMP not taken, on one line: its path,
  // kSymbolRefusedText and why.
  std::vector<std::string> GpiSymbolPaths;
  std::vector<std::string> GpiSymbolRefusals;
};

// The text shown for an input that cannot be opened.
inline constexpr std::string_view kInputNotOpenedText = "Datei-E/A-Fehler";

// Converts the list at InputPath (a byte string, used unchanged) into the
// mode's output file beside it. Synchronous; never throws for file errors:
// every failure comes back in the result, with all files closed.
// DeleteScratch: 1 lets the run delete its scratch file; a failed deletion
// sets it to 0, and nothing in the library sets it back.
// The run locks its input (and in ModeAsc the file it replaces) from its
// first step to its last; when another run holds either, it ends at once
// like an input that cannot be opened, with ErrorKind InUseByAnotherRun,
// having touched nothing.
// No file is ever rewritten in place: the output is written to a new file
// beside it, synced to disk and renamed over the old one (a symbolic link at
// the output path is followed, and its target replaced). Until that rename,
// any failure, exception or interruption leaves every existing file as it
// was and removes the new one. A list that the run replaces (ModeAsc, or an
// input named like its CSV output) is replaced only while it is still the
// file the run read, unchanged.
// `Gpi`: what a GPI holds besides its points (ModeGpi only).
ConversionResult ConvertFile(std::string_view InputPath, ConversionMode Mode, std::uint8_t& DeleteScratch,
                             FileSystem& fs, const GpiOptions& Gpi = {});

class LineObserver;

// Google My Maps takes at most this many points in one layer, and one
// imported file is one layer.
inline constexpr std::uint32_t kMyMapsLayerPoints = 2000;

// ConvertFile in ModeGpx, ModeKml, ModeOv2 or ModeGpi for a service that takes only
// so many points at a time: the points in parts of at most PointsPerPart,
// in list order, each a complete file of its own, BASE-1.EXT, BASE-2.EXT,
// ... (BASE and EXT as OutputPathFor has them), none lost; a list without
// points gives one part without points. Each part replaces its file as the
// output of ConvertFile does, once the whole list is converted. A file of
// an earlier run with more parts stays as it is. PointsPerPart 0 (and the
// text modes) write one file as ConvertFile does. With an observer, as
// ConvertFile with one (line_report.h). `Gpi` as for ConvertFile; each
// part of a GPI holds the same symbol and alerts.
ConversionResult ConvertFileInParts(std::string_view InputPath, ConversionMode Mode,
                                    std::uint32_t PointsPerPart, std::uint8_t& DeleteScratch, FileSystem& fs,
                                    LineObserver* observer = nullptr, const GpiOptions& Gpi = {});

// Several lists into one GPI at OutputPath, each list a category of its
// own named after it (GpiCategoryNameOf), in the order given, each with its
// own symbol and alerts as ConvertFile makes them of `Gpi` (a SymbolPath
// there gives every list the same symbol). Each list is taken as
// ConvertFile takes it (repaired and checked line by line; an input of
// another format, a GPI too, by its reader) and through the same safe
// replacement: every list is opened and locked first, then converted into
// the one new file, one list after the other, never more of a list in
// memory than a run of that list alone holds; any failure leaves every
// file as it was. Two lists whose categories would bear the same name are
// refused before any list is opened (StatusInputNotOpened). A list that
// cannot be opened or that another run holds ends the run the same way, its
// path in ErrorText. The result counts the lines and points of all lists.
ConversionResult ConvertFilesIntoOneGpi(const std::vector<std::string>& InputPaths,
                                        std::string_view OutputPath, std::uint8_t& DeleteScratch,
                                        FileSystem& fs, const GpiOptions& Gpi = {});

// The name of a list's category in a GPI: the list's file name less its
// folder and its last four characters, less an "@" and the digits behind
// it at its end (the speed of a list of speed cameras, FR_Radar@50).
std::string GpiCategoryNameOf(std::string_view InputPath);

// The path of part `number` (from 1) of a run in parts.
std::string PartPathFor(std::string_view InputPath, ConversionMode Mode, std::uint32_t number);

// The output path of a run: InputPath less its last four characters (all of
// them when it is shorter), followed by ".asc" in ModeAsc, ".gpx", ".kml",
// ".ov2" or ".gpi" in the modes of those formats, and ".csv" else.
std::string OutputPathFor(std::string_view InputPath, ConversionMode Mode);

// The same on the operating system's file system.
ConversionResult ConvertFile(std::string_view InputPath, ConversionMode Mode, std::uint8_t& DeleteScratch);

// Per-line routines: a line without line end in, a new line out.
std::string RepairCoordinates(std::string_view line);
std::string SplitForNuvi660(std::string_view line);

// Estimated width of a byte string on the nuvi 660's display, in display units.
double TextWidth(std::string_view text);

}  // namespace poiwerk
