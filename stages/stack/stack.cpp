#include "stages/stack/stack.h"

#include "stages/stack/launch_command.h"
#include "common/platform/run_program.h"
#include "stages/stack/stack_script.h"
#include "stages/stack/template_substitution.h"
#include "stages/stack/text_file.h"

namespace pellmora {

StageOutcome stack(const std::string& folder, const StackSettings& settings,
                   const PassOn& passOn) {
  const auto values = placeholderValues(folder, listStackFolders(folder));
  const std::string& templateFile = settings.templateFile.text();
  const std::string script =
      substituteTemplate(readTextFile(templateFile), values, templateFile);
  const std::string scriptPath = folder + "/stack.xml";
  writeTextFile(scriptPath, script);

  const std::string install = installFolder(settings.install.text());
  const std::string& pattern = settings.launchPath.text();
  platform::runProgram(launchArguments(pattern, install, scriptPath));
  passOn(folder);
  return StageOutcome::succeeded(true);
}

}  // namespace pellmora
