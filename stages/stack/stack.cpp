/*
 * Takes one core folder through the stack stage: its subfolder names become placeholder values,
 * these fill the template, the result becomes stack.xml, and the launch command is built around
 * that path and run. A step that throws leaves before passOn, so the next stage gets a folder only
 * after a skip or a completed run.
 */
#include "stages/stack/stack.h"

#include "common/folder_contents.h"
#include "common/platform/run_program.h"
#include "stages/stack/launch_command.h"
#include "stages/stack/stack_script.h"
#include "stages/stack/template_substitution.h"
#include "stages/stack/text_file.h"

namespace pellmora {
namespace {

// No subfolder at all, or subfolders that are core folders themselves: none
// holds an image, but their own subfolders do.
bool holdsNoStackFolders(const std::string& folder,
                         const std::vector<std::string>& stackFolders) {
  if (stackFolders.empty()) return true;
  const FolderContents contents = folderContents(folder);
  // Subfolders of neither kind, such as empty ones, give false, so their folder is stacked.
  return contents.imageFolders.empty() && !contents.coreFolders.empty();
}

}  // namespace

StageOutcome stack(const std::string& folder, const StackSettings& settings,
                   const PassOn& passOn, const StackProgress& progress) {
  const std::vector<std::string> stackFolders = listStackFolders(folder);
  if (holdsNoStackFolders(folder, stackFolders)) {
    passOn(folder);
    return {StageOutcome::Status::Skipped, kNoStackFolders, true};
  }
  const auto values = placeholderValues(folder, stackFolders);
  const std::string& templateFile = settings.templateFile.text();
  const std::string script =
      substituteTemplate(readTextFile(templateFile), values, templateFile);
  const std::string scriptPath = folder + "/stack.xml";
  writeTextFile(scriptPath, script);

  const std::string install = installFolder(settings.install.text());
  const std::string& pattern = settings.launchPath.text();
  {
    // The block ends the watch before the folder is passed on, and also when the launch throws.
    const StackWatch watch(folder, static_cast<int>(stackFolders.size()),
                           progress);
    platform::runProgram(launchArguments(pattern, install, scriptPath));
  }
  passOn(folder);
  return StageOutcome::succeeded(true);
}

}  // namespace pellmora
