/*
 * Builds the main window and runs the image stages on worker threads behind it. Button handlers
 * put the listed folders into queues; workers take them and call back into the operations here.
 * These run off the GUI thread, so they touch the window by posting: a tally of the run is changed
 * on the GUI thread and then drawn into the status bar, the list and the details box. Workers read
 * the tick boxes through atomic copies. The configuration is read before the workers start, and
 * the image pool exists before a folder is queued.
 */
#include "app/pellmora.h"

#include <wx/menu.h>

#include <algorithm>
#include <chrono>
#include <exception>

#include "app/choosers.h"
#include "app/desktop_open.h"
#include "app/folder_question.h"
#include "common/output.h"
#include "config/stage_settings.h"
#include "pipeline/observed_operations.h"
#include "pipeline/processing.h"
#include "pipeline/stage_workers.h"
#include "stages/stitch/stitch_folder.h"
#include "stages/stitch/stitch_summary.h"

namespace pellmora {
namespace {

constexpr int kBorder = 10;

// Runs one event handler's work; a failure ends that handler only and is
// written to standard error, which the output window shows.
template <typename Work>
void runHandler(const char* handler, Work&& work) {
  try {
    work();
  } catch (const std::exception& failure) {
    printErrorLine(std::string(handler) + " failed: " + failure.what());
  } catch (...) {
    printErrorLine(std::string(handler) + " failed: unknown error");
  }
}

std::string utf8(const wxString& text) { return std::string(text.utf8_str()); }

// What a list entry shows: the folder, after its outcome once it has one,
// so that the outcome shows in the narrow list whatever the path's length.
wxString entryText(const std::string& folder, const std::string& outcome) {
  // With outcome "done" and folder "/c/1" this gives "done  —  /c/1"; without an outcome, "/c/1".
  return wxString::FromUTF8(outcome.empty() ? folder
                                            : outcome + "  —  " + folder);
}

std::chrono::steady_clock::time_point now() {
  return std::chrono::steady_clock::now();
}

// The temporary byte array lives to the end of the full expression, so the pointer stays valid
// while wx converts it.
wxString fromQt(const QString& text) {
  return wxString::FromUTF8(text.toUtf8().constData());
}

}  // namespace

// The frame base is default-constructed and the native window made later by Create(), so a
// configuration value that cannot be read here throws before a window exists.
Pellmora::Pellmora(wxWindow* parent, const wxString& title,
                   StageWorkers stageWorkers)
    : config(provideAndLoadConfiguration()),
      stackSettings(stackSettingsFrom(config)),
      archiveSettings(archiveSettingsFrom(config)) {
  // A CoreCount that cannot be read stops start-up before any worker runs.
  const int scanWorkers = coreCount(config);
  settings.qcPicture = qcPictureFrom(config);
  settings.accuratePlacement = accuratePlacement(config);
  tally = RunTally(settings.qcPicture);
  openPath = openOnTheDesktop;
  askAboutFolderOfCores = [this](const FolderOffer& offer) {
    return askToAddCoreFolders(this, offer);
  };
  workers_ = std::make_unique<Workers>();
  if (stageWorkers == StageWorkers::Start) startStageWorkers(scanWorkers);
  Create(parent, wxID_ANY, title, wxPoint(150, 150), wxSize(600, 600));
  myPanel = new wxPanel(this);
  buildMenuAndStatusBar();
  const Buttons buttons = buildControls();
  bindEvents(buttons);
  // Workers may already run, and scanCore() uses the pool; but folders are queued by button
  // handlers, which cannot run until construction is over.
  pool = std::make_unique<ImagePool>();
}

Pellmora::~Pellmora() {
  // Runs while the members are still alive. The action MyApp sets ends the process here, so the
  // queues, settings and pool are not destroyed under workers still using them.
  if (whenDestroyed) whenDestroyed();
}

// The operations and the events around them are handed to the workers. Each event copies its
// arguments into a change for the tally, because the references may be gone when the GUI thread
// applies it.
void Pellmora::startStageWorkers(int scanWorkers) {
  const StageOperations operations{
      [this](const std::string& folder) { return scanCore(folder); },
      [this](const std::string& folder, const PassOn& passOn) {
        return stack(folder, passOn);
      },
      [this](const std::string& folder, const PassOn& passOn) {
        return stitchFolder(folder, passOn);
      },
      [this](const std::string& folder) { return archive(folder); }};
  const StageEvents events{
      [this](Stage stage, const std::string& folder) {
        onTally([stage, folder](RunTally& t) { t.began(stage, folder); });
      },
      [this](Stage stage, const std::string& folder,
             const StageOutcome& outcome) {
        // now() is evaluated as the closure is made, so a busy GUI thread does not push the
        // recorded end back.
        onTally([stage, folder, outcome, at = now()](RunTally& t) {
          t.ended(stage, folder, outcome, at);
        });
      }};
  // Qualified because the member of the same name hides the free function; so it is with each
  // pellmora:: call below.
  pellmora::startStageWorkers(*workers_, queues,
                              observedOperations(operations, events),
                              scanWorkers, standardOutput());
}

void Pellmora::buildMenuAndStatusBar() {
  auto* fileMenu = new wxMenu();
  fileMenu->Append(wxID_EXIT, "E&xit\tAlt-X", "Exit this simple sample");
  Bind(wxEVT_MENU, &Pellmora::OnTimeToClose, this, wxID_EXIT);
  auto* menuBar = new wxMenuBar();
  menuBar->Append(fileMenu, "&File");
  SetMenuBar(menuBar);
  CreateStatusBar();
}

void Pellmora::AddLinearSpacer(wxBoxSizer* boxsizer, int pixelSpacing) {
  switch (boxsizer->GetOrientation()) {
    case wxHORIZONTAL:
      boxsizer->Add(pixelSpacing, 0);
      break;
    case wxVERTICAL:
      boxsizer->Add(0, pixelSpacing);
      break;
    default:
      break;
  }
}

Pellmora::Buttons Pellmora::buildControls() {
  // Created in keyboard (Tab) order, which differs from the layout order.
  Buttons buttons{};
  buttons.clearbutton = new wxButton(myPanel, wxID_ANY, "Clear All");
  buttons.addbutton = new wxButton(myPanel, wxID_ANY, "+");
  buttons.delbutton = new wxButton(myPanel, wxID_ANY, "-");
  cont = new wxListBox(myPanel, wxID_ANY, wxDefaultPosition, wxSize(200, 200),
                       0, nullptr, wxLB_EXTENDED);
  buttons.selectScale = new wxButton(myPanel, wxID_ANY, "Select Scale");
  scaleControl =
      new wxTextCtrl(myPanel, wxID_ANY, wxEmptyString, wxDefaultPosition,
                     wxSize(400, -1), wxTE_READONLY);
  buttons.scanForProblems =
      new wxButton(myPanel, wxID_ANY, "Scan for Problems");
  buttons.startProcessing = new wxButton(myPanel, wxID_ANY, "Start Processing");
  progressGauge = new wxGauge(myPanel, wxID_ANY, 100, wxDefaultPosition,
                              wxSize(100, -1), wxGA_HORIZONTAL);
  maskBox = new wxCheckBox(myPanel, wxID_ANY, "Mask Images");
  verticalCore = new wxCheckBox(myPanel, wxID_ANY, "Vertical Core");
  stackImages = new wxCheckBox(myPanel, wxID_ANY, "Stack Images");
  archiveImages = new wxCheckBox(myPanel, wxID_ANY, "Achive Images");
  details = new wxTextCtrl(myPanel, wxID_ANY, wxEmptyString, wxDefaultPosition,
                           wxSize(-1, 90), wxTE_MULTILINE | wxTE_READONLY);

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  AddLinearSpacer(sizer, 10);
  auto* panelCtrls_horzSizer = new wxBoxSizer(wxHORIZONTAL);
  auto* buttonSizer = new wxBoxSizer(wxVERTICAL);
  buttonSizer->Add(buttons.addbutton, 0, wxALL, kBorder);
  buttonSizer->Add(buttons.delbutton, 0, wxALL, kBorder);
  buttonSizer->Add(buttons.clearbutton, 0, wxALL, kBorder);
  panelCtrls_horzSizer->Add(buttonSizer);
  panelCtrls_horzSizer->Add(cont);
  sizer->Add(panelCtrls_horzSizer);
  auto* scale_horzSizer = new wxBoxSizer(wxHORIZONTAL);
  scale_horzSizer->Add(buttons.selectScale, 0, wxALL, kBorder);
  scale_horzSizer->Add(scaleControl, 0, wxALL, kBorder);
  sizer->Add(scale_horzSizer, 0, wxALL, kBorder);
  for (wxCheckBox* box : {maskBox, verticalCore, stackImages, archiveImages}) {
    sizer->Add(box, 0, wxALL, kBorder);
  }
  auto* button_horzSizer = new wxBoxSizer(wxHORIZONTAL);
  button_horzSizer->Add(buttons.scanForProblems, 0, wxALL, kBorder);
  button_horzSizer->Add(buttons.startProcessing, 0, wxALL, kBorder);
  button_horzSizer->Add(progressGauge, 0, wxALL, kBorder);
  sizer->Add(button_horzSizer, 0, wxALL, kBorder);
  sizer->Add(details, 0, wxEXPAND | wxALL, kBorder);
  // Hidden before the size is taken: a sizer gives a hidden window no room, and startProcessing()
  // lays the panel out again after showing it.
  progressGauge->Hide();
  // Both boxes are ticked before bindEvents() copies their values into the settings; SetValue()
  // sends no event that would update the copies later.
  stackImages->SetValue(true);
  archiveImages->SetValue(true);

  myPanel->SetSizerAndFit(sizer);
  myPanel->Layout();
  // The window opens at the controls' minimum size and cannot shrink below.
  const wxSize minimum = sizer->GetMinSize();
  SetClientSize(minimum);
  SetMinClientSize(minimum);
  return buttons;
}

void Pellmora::bindEvents(const Buttons& buttons) {
  buttons.clearbutton->Bind(wxEVT_BUTTON, &Pellmora::on_clear_button, this);
  buttons.addbutton->Bind(wxEVT_BUTTON, &Pellmora::on_add_button, this);
  buttons.delbutton->Bind(wxEVT_BUTTON, &Pellmora::on_del_button, this);
  buttons.selectScale->Bind(wxEVT_BUTTON, &Pellmora::on_scale_button, this);
  buttons.scanForProblems->Bind(wxEVT_BUTTON, &Pellmora::scanForProblems, this);
  buttons.startProcessing->Bind(wxEVT_BUTTON, &Pellmora::startProcessing, this);
  Bind(wxEVT_CLOSE_WINDOW, &Pellmora::on_exit_button, this);
  cont->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { showDetails(); });
  cont->Bind(wxEVT_LISTBOX_DCLICK, &Pellmora::openListed, this);

  // The copies the workers read: set from the boxes now and on every change.
  const auto copyInto = [](wxCheckBox* box, std::atomic<bool>& copy) {
    copy = box->GetValue();
    // The handler keeps a reference to the flag, so the settings object must stay in place for as
    // long as the boxes can send events.
    box->Bind(wxEVT_CHECKBOX,
              [box, &copy](wxCommandEvent&) { copy = box->GetValue(); });
  };
  copyInto(maskBox, settings.maskImages);
  copyInto(verticalCore, settings.verticalCore);
  copyInto(stackImages, settings.stackImages);
  copyInto(archiveImages, settings.archiveImages);
}

// Called during stitching on a worker, so the gauge is set through CallAfter() on the GUI thread.
// A value outside the gauge's range is clamped: 130 shows as 100, -5 as 0.
void Pellmora::progressCallback(int /*status*/, int progress) {
  CallAfter([this, progress] {
    progressGauge->SetValue(std::clamp(progress, 0, 100));
  });
}

StageOutcome Pellmora::scanCore(const std::string& coreFolder) {
  CoreScan scan = scanCoreFolder(coreFolder, *pool);
  pellmora::echo(scan.report, standardOutput());
  onTally([coreFolder, summary = std::move(scan.summary)](RunTally& t) {
    t.scanned(coreFolder, summary);
  });
  return StageOutcome::succeeded();
}

FolderScan Pellmora::scanFolder(const std::string& stackFolder) {
  return pellmora::scanFolder(stackFolder, *pool);
}

void Pellmora::echo(const std::string& text) {
  pellmora::echo(text, standardOutput());
}

StageOutcome Pellmora::stitchFolder(const std::string& targetFolder,
                                    const PassOn& passOn) {
  const PairDone pairDone = [this, targetFolder](int done, int pairs,
                                                 const PairResult& pair) {
    // Shows the pair now in work: with 5 pairs and 2 done it says 3 of 5, and after the last it
    // stays at 5 of 5. A failure note still names the finished one, here pair 2.
    StageProgress progress{std::min(done + 1, pairs), pairs, ""};
    if (!pair.stitched) {
      progress.note =
          "pair " + std::to_string(done) + " failed: " + pair.failure;
    }
    onTally([targetFolder, progress](RunTally& t) {
      t.progressed(Stage::Stitch, targetFolder, progress);
    });
  };
  const FolderStitch done = pellmora::stitchFolder(
      targetFolder, settings,
      [this](int status, int progress) { progressCallback(status, progress); },
      standardOutput(), passOn, pairDone);
  // summarise() runs here on the worker as the closure is made, leaving the GUI thread just the
  // store.
  onTally([targetFolder, summary = summarise(targetFolder, done)](RunTally& t) {
    t.stitched(targetFolder, summary);
  });
  return done.outcome;
}

StageOutcome Pellmora::stack(const std::string& folder, const PassOn& passOn) {
  return pellmora::stack(
      folder, stackSettings, passOn,
      [this, folder](int position, int positions) {
        onTally([folder, position, positions](RunTally& t) {
          t.progressed(Stage::Stack, folder, {position, positions, ""});
        });
      });
}

StageOutcome Pellmora::archive(const std::string& folder) {
  return pellmora::archive(folder, archiveSettings, standardOutput());
}

std::vector<std::string> Pellmora::get_all_file_paths(
    const std::string& folder) {
  return pellmora::get_all_file_paths(folder);
}

// Index i of the result is entry i of the list box, which showTally(), showDetails() and
// openListed() rely on. Reads a control, so it is for the GUI thread.
std::vector<std::string> Pellmora::listedFolders() const {
  std::vector<std::string> folders;
  for (unsigned int i = 0; i < cont->GetCount(); ++i) {
    // An entry shows its outcome after the path it holds.
    const auto* path =
        static_cast<wxStringClientData*>(cont->GetClientObject(i));
    folders.push_back(utf8(path->GetData()));
  }
  return folders;
}

void Pellmora::listFolders(const std::vector<std::string>& folders,
                           unsigned at) {
  // Entries keep the order of `folders`: three folders with `at` 2 become entries 2, 3 and 4. The
  // list box owns the client data and deletes it with the entry. A folder given twice gets two
  // entries.
  for (const std::string& folder : folders) {
    cont->Insert(entryText(folder, tally.outcome(folder)), at++,
                 new wxStringClientData(wxString::FromUTF8(folder)));
  }
}

// The way for workers to change the tally. Every access to it happens on the GUI thread, which is
// why it needs no lock, and changes posted by one worker apply in the order posted.
void Pellmora::onTally(std::function<void(RunTally&)> change) {
  CallAfter([this, change = std::move(change)] {
    change(tally);
    showTally();
  });
}

void Pellmora::showTally() {
  SetStatusText(wxString::FromUTF8(tally.status()));
  const std::vector<std::string> folders = listedFolders();
  for (unsigned int i = 0; i < folders.size(); ++i) {
    const wxString text = entryText(folders[i], tally.outcome(folders[i]));
    if (cont->GetString(i) != text) cont->SetString(i, text);
  }
  showDetails();
}

void Pellmora::showDetails() {
  wxArrayInt selected;
  cont->GetSelections(selected);
  if (selected.IsEmpty()) {
    // The status bar cuts a long summary short; here it is whole.
    details->ChangeValue(wxString::FromUTF8(tally.status()));
    return;
  }
  // Sorted so that the topmost entry is described: with 4 and 1 selected, that is 1.
  std::sort(selected.begin(), selected.end());
  const std::string folder =
      listedFolders().at(static_cast<std::size_t>(selected[0]));
  details->ChangeValue(wxString::FromUTF8(tally.details(folder)));
}

void Pellmora::openListed(wxCommandEvent& event) {
  runHandler("Opening the core", [this, &event] {
    const int entry = event.GetSelection();
    // wx gives a negative index when no entry was hit; cast to size_t it would be huge and make
    // at() throw.
    if (entry < 0) return;
    const std::string path =
        tally.toOpen(listedFolders().at(static_cast<std::size_t>(entry)));
    if (!path.empty()) openPath(path);
  });
}

void Pellmora::OnTimeToClose(wxCommandEvent&) {
  printLine("Exiting.");
  Close();
}

// Destroy() deletes the frame once pending events are handled, and the destructor then calls
// whenDestroyed.
void Pellmora::on_exit_button(wxCloseEvent&) { Destroy(); }

void Pellmora::on_add_button(wxCommandEvent&) {
  runHandler("Adding folders", [this] { selectFolders(); });
}

void Pellmora::selectFolders() {
  getExistingDirectories chooser;
  chooser.setDirectory(QString::fromStdString(browsePath(config)));
  if (runChooser(chooser) != QDialog::Accepted) return;
  std::vector<std::string> chosen;
  for (const QString& path : chooser.selectedFiles()) {
    chosen.push_back(utf8(fromQt(path)));
  }
  listFolders(offerCoreFolders(chosen));
}

// Gives the folders to list. Without an offer these are the chosen ones unchanged; with one, the
// user's answer goes to listed(), which makes the list for yes and for no.
std::vector<std::string> Pellmora::offerCoreFolders(
    const std::vector<std::string>& chosen) {
  const std::optional<FolderOffer> offer =
      folderOffer(chosen, stackImages->GetValue());
  if (!offer) return chosen;
  SetStatusText(offer->offered == 1
                    ? "A chosen folder holds no .jpg images of its own"
                    : "Chosen folders hold no .jpg images of their own");
  const bool add = askAboutFolderOfCores(*offer);
  SetStatusText(add ? "Listed their core folders in place of the folders of "
                      "cores"
                    : "");
  return offer->listed(add);
}

void Pellmora::on_scale_button(wxCommandEvent&) {
  runHandler("Selecting the scale image", [this] {
    getExistingFiles chooser;
    chooser.setDirectory(QString::fromStdString(browsePath(config)));
    if (runChooser(chooser) != QDialog::Accepted) return;
    const QStringList chosen = chooser.selectedFiles();
    if (chosen.isEmpty()) return;
    const wxString path = fromQt(chosen.first());
    // The stitch stage is given the settings; the text box is read-only and just shows the path.
    // Of several chosen files the first counts.
    settings.setScalePath(utf8(path));
    scaleControl->SetValue(path);
  });
}

// Neither queues nor tally are touched, so a folder already queued stays queued after its entry is
// gone.
void Pellmora::on_del_button(wxCommandEvent&) {
  wxArrayInt selected;
  cont->GetSelections(selected);
  std::sort(selected.begin(), selected.end());
  // From the highest index down, so the indices still to delete stay valid.
  for (auto index = selected.rbegin(); index != selected.rend(); ++index) {
    // With 1, 3 and 4 selected, deleting 1 first would turn 3 into 2.
    cont->Delete(static_cast<unsigned int>(*index));
  }
}

void Pellmora::on_clear_button(wxCommandEvent&) {
  while (cont->GetCount() != 0) cont->Delete(0);
}

void Pellmora::scanForProblems(wxCommandEvent&) {
  runHandler("Scan for Problems", [this] {
    const std::vector<std::string> folders = listedFolders();
    // A worker may take a folder before the tally marks it queued. Its events wait for the GUI
    // thread until this handler returns, so the tally still hears of the queueing before the
    // start.
    queueForScan(folders, queues.ScanQueue, standardOutput());
    tally.queued(folders, Stage::Scan, now());
    showTally();
  });
}

void Pellmora::startProcessing(wxCommandEvent&) {
  runHandler("Start Processing", [this] {
    progressGauge->Show();
    myPanel->Layout();
    const bool stacking = stackImages->GetValue();
    // Folder by folder, so that the tally holds the folders queued before
    // one that cannot be listed.
    for (const std::string& folder : listedFolders()) {
      // If queueing the second of three folders throws, the first stays queued and shown,
      // runHandler() reports the failure and the third is not queued.
      queueForProcessing({folder}, stacking, queues, standardOutput());
      tally.queued({folder}, stacking ? Stage::Stack : Stage::Stitch, now());
      showTally();
    }
  });
}

}  // namespace pellmora
