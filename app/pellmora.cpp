#include "app/pellmora.h"

#include <wx/menu.h>

#include <algorithm>
#include <exception>

#include "app/choosers.h"
#include "common/output.h"
#include "config/stage_settings.h"
#include "pipeline/processing.h"
#include "pipeline/stage_workers.h"
#include "stages/stitch/stitch_folder.h"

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

wxString fromQt(const QString& text) {
  return wxString::FromUTF8(text.toUtf8().constData());
}

}  // namespace

Pellmora::Pellmora(wxWindow* parent, const wxString& title,
                   StageWorkers stageWorkers)
    : config(provideAndLoadConfiguration()),
      stackSettings(stackSettingsFrom(config)),
      archiveSettings(archiveSettingsFrom(config)) {
  // A CoreCount that cannot be read stops start-up before any worker runs.
  const int scanWorkers = coreCount(config);
  settings.qcPicture = qcPictureFrom(config);
  settings.accuratePlacement = accuratePlacement(config);
  workers_ = std::make_unique<Workers>();
  if (stageWorkers == StageWorkers::Start) startStageWorkers(scanWorkers);
  Create(parent, wxID_ANY, title, wxPoint(150, 150), wxSize(600, 600));
  myPanel = new wxPanel(this);
  buildMenuAndStatusBar();
  const Buttons buttons = buildControls();
  bindEvents(buttons);
  pool = std::make_unique<ImagePool>();
}

Pellmora::~Pellmora() {
  if (whenDestroyed) whenDestroyed();
}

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
  pellmora::startStageWorkers(*workers_, queues, operations, scanWorkers,
                              standardOutput());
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
  progressGauge->Hide();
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

  // The copies the workers read: set from the boxes now and on every change.
  const auto copyInto = [](wxCheckBox* box, std::atomic<bool>& copy) {
    copy = box->GetValue();
    box->Bind(wxEVT_CHECKBOX,
              [box, &copy](wxCommandEvent&) { copy = box->GetValue(); });
  };
  copyInto(maskBox, settings.maskImages);
  copyInto(verticalCore, settings.verticalCore);
  copyInto(stackImages, settings.stackImages);
  copyInto(archiveImages, settings.archiveImages);
}

void Pellmora::progressCallback(int /*status*/, int progress) {
  CallAfter([this, progress] {
    progressGauge->SetValue(std::clamp(progress, 0, 100));
  });
}

StageOutcome Pellmora::scanCore(const std::string& coreFolder) {
  return pellmora::scanCore(coreFolder, *pool, standardOutput());
}

FolderScan Pellmora::scanFolder(const std::string& stackFolder) {
  return pellmora::scanFolder(stackFolder, *pool);
}

void Pellmora::echo(const std::string& text) {
  pellmora::echo(text, standardOutput());
}

StageOutcome Pellmora::stitchFolder(const std::string& targetFolder,
                                    const PassOn& passOn) {
  return pellmora::stitchFolder(
             targetFolder, settings,
             [this](int status, int progress) {
               progressCallback(status, progress);
             },
             standardOutput(), passOn)
      .outcome;
}

StageOutcome Pellmora::stack(const std::string& folder, const PassOn& passOn) {
  return pellmora::stack(folder, stackSettings, passOn);
}

StageOutcome Pellmora::archive(const std::string& folder) {
  return pellmora::archive(folder, archiveSettings, standardOutput());
}

std::vector<std::string> Pellmora::get_all_file_paths(
    const std::string& folder) {
  return pellmora::get_all_file_paths(folder);
}

std::vector<std::string> Pellmora::listedFolders() const {
  std::vector<std::string> folders;
  for (unsigned int i = 0; i < cont->GetCount(); ++i) {
    folders.push_back(utf8(cont->GetString(i)));
  }
  return folders;
}

void Pellmora::OnTimeToClose(wxCommandEvent&) {
  printLine("Exiting.");
  Close();
}

void Pellmora::on_exit_button(wxCloseEvent&) { Destroy(); }

void Pellmora::on_add_button(wxCommandEvent&) {
  runHandler("Adding folders", [this] { selectFolders(); });
}

void Pellmora::selectFolders() {
  getExistingDirectories chooser;
  chooser.setDirectory(QString::fromStdString(browsePath(config)));
  if (runChooser(chooser) != QDialog::Accepted) return;
  wxArrayString chosen;
  for (const QString& path : chooser.selectedFiles()) chosen.Add(fromQt(path));
  cont->InsertItems(chosen, 0);
}

void Pellmora::on_scale_button(wxCommandEvent&) {
  runHandler("Selecting the scale image", [this] {
    getExistingFiles chooser;
    chooser.setDirectory(QString::fromStdString(browsePath(config)));
    if (runChooser(chooser) != QDialog::Accepted) return;
    const QStringList chosen = chooser.selectedFiles();
    if (chosen.isEmpty()) return;
    const wxString path = fromQt(chosen.first());
    settings.setScalePath(utf8(path));
    scaleControl->SetValue(path);
  });
}

void Pellmora::on_del_button(wxCommandEvent&) {
  wxArrayInt selected;
  cont->GetSelections(selected);
  std::sort(selected.begin(), selected.end());
  // From the highest index down, so the indices still to delete stay valid.
  for (auto index = selected.rbegin(); index != selected.rend(); ++index) {
    cont->Delete(static_cast<unsigned int>(*index));
  }
}

void Pellmora::on_clear_button(wxCommandEvent&) {
  while (cont->GetCount() != 0) cont->Delete(0);
}

void Pellmora::scanForProblems(wxCommandEvent&) {
  runHandler("Scan for Problems", [this] {
    queueForScan(listedFolders(), queues.ScanQueue, standardOutput());
  });
}

void Pellmora::startProcessing(wxCommandEvent&) {
  runHandler("Start Processing", [this] {
    progressGauge->Show();
    myPanel->Layout();
    queueForProcessing(listedFolders(), stackImages->GetValue(), queues,
                       standardOutput());
  });
}

}  // namespace pellmora
