#include "stages/stack/stack.h"

#include "stages/stack/launch_command.h"
#include "stages/stack/run_program.h"
#include "stages/stack/stack_script.h"
#include "stages/stack/template_substitution.h"
#include "stages/stack/text_file.h"

namespace pellmora {

void stack(const std::string& folder, const Configuration& config,
           StageQueue& stitchQueue) {
  const auto values = placeholderValues(folder, listStackFolders(folder));
  const std::string templateFile = config.get("Zerene", "TemplateFile");
  const std::string script =
      substituteTemplate(readTextFile(templateFile), values, templateFile);
  const std::string scriptPath = folder + "/stack.xml";
  writeTextFile(scriptPath, script);

  const std::string install =
      installFolder(config.get("Zerene", "Install", ""));
  const std::string pattern = config.get("Zerene", "LaunchPath");
#ifdef _WIN32
  runCommandLine(windowsCommandLine(pattern, install, scriptPath));
#else
  runProgram(launchArguments(pattern, install, scriptPath));
#endif
  stitchQueue.put(folder);
}

}  // namespace pellmora
