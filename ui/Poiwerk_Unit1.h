// The main window: three conversion buttons, the completion text with the
// POI count, the line-count check, and the counters and flags of the module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QMenu>
#include <QStringList>

#include "files/file_system.h"
#include "vcl_layer.h"

namespace poiwerk {
struct ConversionResult;
enum class ConversionMode;
class LineObserver;
}  // namespace poiwerk
class LoaderWarningLine;
class RefusedLines;

class TForm1 : public vcl::Form {
  Q_OBJECT
 public:
  // The open-file dialog, the beep and the file system come from outside,
  // so that tests can put their own in their places.
  TForm1(vcl::OpenDialog& openDialog, vcl::Beeper& beeper,
         poiwerk::FileSystem& fileSystem = poiwerk::RealFileSystem());

  vcl::Label* Label8;
  vcl::Label* Label9;
  vcl::Panel* Panel1;
  vcl::Label* Label14;
  vcl::Label* Label10;
  vcl::Label* Label4;
  vcl::Image* Image3;
  vcl::Image* Image1;
  vcl::Image* Image2;
  vcl::SpeedButton* SpeedButtonCsv;
  vcl::SpeedButton* SpeedButtonNuvi;
  vcl::SpeedButton* SpeedButtonAsc;
  vcl::Label* Label5;
  vcl::Label* Label6;
  vcl::Label* Label7;
  vcl::Image* Image4;
  vcl::Image* Image7;
  vcl::Image* Image8;
  vcl::Label* Label2;
  vcl::Label* Label1;
  vcl::Label* Label3;
  vcl::Label* Label12;
  vcl::Label* Label11;
  vcl::Label* LabelFehler;
  vcl::Label* Label13;
  vcl::Label* LabelCounterIn;
  vcl::Label* LabelCounterOut;
  vcl::Label* Label15;
  vcl::Memo* MemoFertig;
  // The other formats: one button with a menu of GPX, KML, OV2 and GPI,
  // the GPI onto a Garmin device when one is plugged in, and an *.asc list
  // from a file of any of them. Its entries take every file the run reads;
  // a file dropped onto the button opens the menu for that file.
  vcl::Button* ButtonAndereGeraete;
  QMenu* MenuAndereGeraete;
  QAction* ActionGpiGeraet;
  QAction* ActionAscListe;
  vcl::OpenDialog& OpenDialog1;

  void FormCreate();
  void SpeedButtonCsvClick();
  void SpeedButtonNuviClick();
  void SpeedButtonAscClick();
  void Panel1Click();
  // One of the other formats (ModeGpx, ModeKml, ModeOv2, ModeGpi), chosen in the
  // menu of ButtonAndereGeraete: the usual open-file dialog, then the run;
  // with pointsPerPart, in parts of at most that many points (KML for
  // Google My Maps).
  void AndereGeraeteClick(poiwerk::ConversionMode mode, std::uint32_t pointsPerPart = 0);
  // The GPI straight onto the Garmin device found when the menu opened:
  // into its folder Garmin/POI, while the device is still there after the
  // dialog.
  void GpiAufGeraetClick();
  // An *.asc list from the chosen file, whatever it is: the flow of button 3
  // (with its confirmation, since the list may replace one of its name),
  // with the dialog of the menu's entries.
  void AscListeClick();
  // The line-count check: shows the error notice when ZeilenOut plus
  // ZeilenKommentar differs from ZeilenIn, and appends the POI count to
  // MemoFertig.
  void TestZeilen();

 private:
  void RunCsvConversion(poiwerk::ConversionMode mode);
  // Button 3's flow with `filter` in the dialog.
  void RunAscConversion(const char* filter);
  // Shows the menu's device entry when exactly one Garmin is plugged in.
  void FindGarminDevice();
  std::string deviceFolder_;  // that device's folder
  // Whether deviceFolder_ is still among the devices plugged in.
  bool DeviceStillPluggedIn();
  // The open-file dialog with `filter` (Delphi style), or the dropped file;
  // `several`: the user may choose several files at once.
  void ChooseInputFile(const char* filter, bool several = false);
  // The files chosen, as the library takes their names.
  std::vector<std::string> ChosenFiles() const;
  // The several lists chosen for one GPI (ChosenFiles) into one file named
  // after the first: beside it, or onto the device at `device`.
  poiwerk::ConversionResult ConvertIntoOneGpi(const std::string& device);
  poiwerk::ConversionResult Convert(poiwerk::ConversionMode mode, poiwerk::LineObserver* observer = nullptr);
  // Shows a failed run's error and returns true; false for a completed run.
  // `device`: for a run onto a device, its folder as the error names it.
  bool ReportFailedRun(const poiwerk::ConversionResult& result, const std::string& device = {});
  void ShowCompletion(const poiwerk::ConversionResult& result);
  // Shows the loader warning of `refused` on its line above MemoFertig,
  // naming as many runs of line numbers as fit, or hides it when no line
  // was refused; `output` is the file the run wrote.
  void ShowLoaderWarning(const RefusedLines& refused, const std::string& input, const std::string& output);
  // Shows a note on the warning's line (no click), or hides it when empty.
  void ShowNote(const std::string& note);
  void LoaderWarningClick();
  // The line under button 3's "Fertig" when the replaced list held content
  // behind a byte 26: where the list as it was is kept. Empty otherwise.
  static std::string KeptListNote(const poiwerk::ConversionResult& result);
  // What the run on `list` says beyond its result, a line each: the files
  // an earlier, killed run left, and after a failure the complete scratch
  // copy that stays. Empty when there is nothing to say.
  static QString RunNotes(const poiwerk::ConversionResult& result, const std::string& list);
  // Appends RunNotes to MemoFertig, under the POI count.
  void ShowRunNotes(const poiwerk::ConversionResult& result);
  // A path of the file system as the window shows it.
  static QString ShownPath(const std::string& path);
  // The error box's text for a run that failed on `list` (or on `device`).
  static QString FailureText(const poiwerk::ConversionResult& result, const std::string& list,
                             const std::string& device);
  // `path` with the system's own separators.
  static std::string WithNativeSeparators(std::string path);

  // Runs a button's click handler with a dropped list in place of the
  // dialog's answer.
  void RunDropped(const QString& file, const vcl::Handler& click);
  std::optional<QString> droppedFile_;  // while a dropped list's flow runs
  // Opens the menu of the other formats for a file dropped onto its
  // button: the entry picked runs on that file instead of the dialog's.
  void OpenMenuForDropped(const QString& file);
  // Runs a menu entry's click handler, on the dropped file when the menu
  // was opened for one.
  void RunMenuEntry(const vcl::Handler& click);
  std::optional<QString> menuFile_;  // while the menu is open for a dropped file

  // Not of the design: the warning when the written file holds lines that a
  // POI loader would refuse, on a line of its own between Label15 and the
  // memo, and what a click on it shows.
  LoaderWarningLine* LabelLoaderWarning = nullptr;
  QString loaderDetailsHeading_;
  QStringList loaderDetails_;
  // Not of the design either: "Karte: hier klicken" in the memo's box after
  // a run, and the list it maps (for asc the new list). Hidden from the
  // next run's start on.
  LoaderWarningLine* LabelKarte = nullptr;
  std::string mapList_;
  void ShowMap(const std::string& list);
  void MapClick(QWidget* owner);

  vcl::Beeper& beeper_;
  poiwerk::FileSystem& fileSystem_;
};

extern TForm1* Form1;
extern std::int32_t ZeilenIn;
extern std::int32_t ZeilenOut;
extern std::int32_t ZeilenKommentar;
extern std::uint8_t OverwriteConfirmed;
extern std::uint8_t DeleteScratch;
