// The main window. It owns the configuration, the four stage queues and their
// workers, the pool of image workers and the controls. Controls are touched
// on the GUI thread only; workers read the check boxes and the scale image
// path from `settings`, which the GUI thread keeps equal to the controls, and
// report progress through progressCallback. What the stages tell of their
// work reaches `tally` on the GUI thread, which then shows it in the status
// bar, in the list entries and in the details line.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "pipeline/folder_offer.h"
#include "pipeline/run_tally.h"
#include "pipeline/shared_settings.h"
#include "pipeline/stage_outcome.h"
#include "pipeline/stage_queue.h"
#include "pipeline/workers.h"
#include "stages/archive/archive.h"
#include "stages/scan/problem_scan.h"
#include "stages/stack/stack.h"

namespace pellmora {

// Whether the constructor starts the stage workers. Tests hold them, so that
// what the buttons queue stays in the queues for them to look at.
enum class StageWorkers { Start, Hold };

class Pellmora : public wxFrame {
 public:
  // Loads the configuration from the working directory, starts the stage
  // workers, builds the controls and shows nothing yet. Throws ConfigError
  // when the configuration cannot be loaded or lacks Processing/CoreCount.
  Pellmora(wxWindow* parent, const wxString& title,
           StageWorkers stageWorkers = StageWorkers::Start);
  // Runs whenDestroyed first; then stops and joins the workers.
  ~Pellmora() override;

  // Adds a spacer of `pixelSpacing` along the sizer's own direction and 0
  // across it; nothing for a sizer of any other orientation.
  static void AddLinearSpacer(wxBoxSizer* boxsizer, int pixelSpacing);

  // Sets the gauge to `progress` (0 to 100) on the GUI thread; callable from
  // any thread. `status` is not used.
  void progressCallback(int status, int progress);

  // The scale image path; any thread.
  std::string scalePath() const { return settings.scalePath(); }

  // The stage operations the workers run on one core folder; each throws,
  // naming the folder or file, when it fails on that folder. The window
  // leaves their outcomes to the workers, which print the failures.
  // scanCore: prints the problem scan report of the folder's stack folders.
  StageOutcome scanCore(const std::string& coreFolder);
  // scanFolder: the problem images and image count of one stack folder.
  FolderScan scanFolder(const std::string& stackFolder);
  // echo: writes `text` and a line break to standard output in one write.
  void echo(const std::string& text);
  // stitchFolder: stitches the folder's images, then passes it on to the
  // archive stage when "Achive Images" is checked.
  StageOutcome stitchFolder(const std::string& targetFolder,
                            const PassOn& passOn);
  // stack: stacks the folder's stack folders, then passes it on to the
  // stitch stage.
  StageOutcome stack(const std::string& folder, const PassOn& passOn);
  // archive: writes the folder's tree into <ArchivePath>/<name>.zip.
  StageOutcome archive(const std::string& folder);
  // The paths of all files in the tree at `folder`, top down.
  std::vector<std::string> get_all_file_paths(const std::string& folder);

  // The listed core folders, top to bottom. GUI thread only.
  std::vector<std::string> listedFolders() const;

  // Lists `folders` from position `at` on, in their order. GUI thread only.
  void listFolders(const std::vector<std::string>& folders, unsigned at = 0);

  // Shows what `tally` knows: the status bar, every list entry's outcome and
  // the details of the selected entry. GUI thread only.
  void showTally();

  // Run first thing when the window is destroyed. The program ends the
  // process here, so that no busy worker is ever waited for.
  std::function<void()> whenDestroyed;

  Configuration config;
  // What the stack and archive stages use of the configuration.
  StackSettings stackSettings;
  ArchiveSettings archiveSettings;
  StageQueues queues;
  SharedSettings settings;

  wxPanel* myPanel = nullptr;
  wxListBox* cont = nullptr;
  wxTextCtrl* scaleControl = nullptr;
  wxGauge* progressGauge = nullptr;
  wxCheckBox* maskBox = nullptr;
  wxCheckBox* verticalCore = nullptr;
  wxCheckBox* stackImages = nullptr;
  wxCheckBox* archiveImages = nullptr;
  // The selected core's outcome, reasons and files; with none selected, what
  // the status bar says, whole.
  wxTextCtrl* details = nullptr;

  // What the window knows of the work queued from it; GUI thread only.
  RunTally tally;
  // Opens a done core's QC picture or folder (double click, or Enter on the
  // list); tests replace it.
  std::function<void(const std::string& path)> openPath;
  // Asks whether to list a chosen folder's core folders in its place.
  std::function<bool(const FolderOffer& offer)> askAboutFolderOfCores;

  // The image workers the scan shares; made last in the constructor.
  std::unique_ptr<ImagePool> pool;

 private:
  // The buttons are reached only through their event bindings.
  struct Buttons {
    wxButton* clearbutton;
    wxButton* addbutton;
    wxButton* delbutton;
    wxButton* selectScale;
    wxButton* scanForProblems;
    wxButton* startProcessing;
  };

  void startStageWorkers(int scanWorkers);
  void buildMenuAndStatusBar();
  Buttons buildControls();
  void bindEvents(const Buttons& buttons);

  void OnTimeToClose(wxCommandEvent& event);
  void on_add_button(wxCommandEvent& event);
  void on_del_button(wxCommandEvent& event);
  void on_clear_button(wxCommandEvent& event);
  void on_scale_button(wxCommandEvent& event);
  void on_exit_button(wxCloseEvent& event);
  void scanForProblems(wxCommandEvent& event);
  void startProcessing(wxCommandEvent& event);
  void selectFolders();
  // The chosen folders, each folder of cores replaced by its core folders
  // when the user says so.
  std::vector<std::string> offerCoreFolders(
      const std::vector<std::string>& chosen);
  void showDetails();
  void openListed(wxCommandEvent& event);
  // Runs `change` on the tally on the GUI thread, then shows it; any thread.
  void onTally(std::function<void(RunTally&)> change);

  // Declared last, so destroyed first: workers use everything above.
  std::unique_ptr<Workers> workers_;
};

}  // namespace pellmora
