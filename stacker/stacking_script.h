// The stack script that the stack stage writes from stack_template.xml: the
// source folders to stack and one task saying where and how the results go.
//
//   <StackingBatch version="1">
//     <Batch stacks="2">
//       <Sources>
//         <Source value="/cores/C12/S0001"/> ...
//       </Sources>
//       <Tasks>
//         <Task method="DepthMap">
//           <OutputFolder value="/cores/C12/"/>
//           <OutputName value="{source folder name}.jpg"/>
//           <OutputFormat value="jpg" quality="95"/>
//           <Alignment shift="true" rotate="false" scale="true"/>
//         </Task>
//       </Tasks>
//     </Batch>
//   </StackingBatch>
//
// OutputFormat and Alignment may be left out (JPEG quality 95; shift and
// scale corrected). Attributes not named here are ignored.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pellmora {

// Which differences between the exposures of one position are corrected.
struct AlignmentSwitches {
  bool shift = true;
  bool rotate = false;
  bool scale = true;
};

struct StackingScript {
  std::vector<std::string> sources;  // stack folders, in script order
  std::string outputFolder;
  std::string outputName;  // a file name; "{source folder name}" is replaced
  int quality = 95;        // JPEG quality of the results, 1 to 100
  AlignmentSwitches alignment;
};

// A script that cannot be read or is not a stack script of this form; the
// message names the script file.
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads and checks the script at `path`. Throws ScriptError.
StackingScript readStackingScript(const std::string& path);

// Checks `text` as the script named `path`. Throws ScriptError.
StackingScript parseStackingScript(std::string_view text,
                                   const std::string& path);

// The name of the result for the stack folder named `folderName`.
std::string outputFileName(const std::string& outputName,
                           const std::string& folderName);

}  // namespace pellmora
