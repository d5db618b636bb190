/*
 * Turns the XML text of a stack script into a checked StackingScript and builds the file names of
 * the results. readStackingScript loads the file and passes the bytes to parseStackingScript,
 * which walks from the top element downwards and fills the struct as it goes. Faults in the
 * content end in fail, so their messages carry the script's path. The folder name field in the
 * output name is merely checked while parsing; outputFileName fills it in as a separate step.
 */
#include "stacker/stacking_script.h"

#include <cstdio>
#include <pugixml.hpp>

#include "common/path_text.h"
#include "common/platform/file.h"

namespace pellmora {
namespace {

constexpr std::string_view kFolderNameField = "{source folder name}";

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
  throw ScriptError("stack script " + path + ": " + reason);
}

// Structure is enforced here: the child must exist exactly once. The path serves the message
// alone.
pugi::xml_node onlyChild(const pugi::xml_node& parent, const char* name,
                         const std::string& path) {
  pugi::xml_node child = parent.child(name);
  if (!child) {
    fail(path, std::string("no <") + name + "> in <" + parent.name() + ">");
  }
  // next_sibling(name) passes over siblings of other names, so a duplicate is found even when it
  // does not follow directly.
  if (child.next_sibling(name)) {
    fail(path, std::string("more than one <") + name + "> in <" +
                   parent.name() + ">");
  }
  return child;
}

std::string requiredValue(const pugi::xml_node& task, const char* element,
                          const std::string& path) {
  const pugi::xml_attribute value =
      onlyChild(task, element, path).attribute("value");
  // An absent attribute and an empty one are refused alike.
  if (!value || value.value()[0] == '\0') {
    fail(path, std::string("<") + element + "> has no value");
  }
  return value.value();
}

bool switchValue(const pugi::xml_node& alignment, const char* name,
                 bool fallback, const std::string& path) {
  const pugi::xml_attribute attribute = alignment.attribute(name);
  if (!attribute) return fallback;
  const std::string text = attribute.value();
  if (text == "true") return true;
  if (text == "false") return false;
  // The comparison is exact, so "True" or "1" ends here. fail does not return, hence no return
  // value after it.
  fail(path, std::string("<Alignment ") + name + "=\"" + text +
                 "\"> is neither true nor false");
}

int qualityValue(const pugi::xml_node& format, const std::string& path) {
  const pugi::xml_attribute attribute = format.attribute("quality");
  if (!attribute) return 95;
  const std::string text = attribute.value();
  std::size_t used = 0;
  int quality = 0;
  try {
    // stoi stops at the first character it cannot use and reports how many it read: "9x" gives 9
    // with used = 1, which differs from the size 2 and is refused below. Text without a number and
    // numbers too large for int throw classes derived from logic_error; used = 0 then marks both
    // as bad.
    quality = std::stoi(text, &used);
  } catch (const std::logic_error&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || quality < 1 || quality > 100) {
    fail(path,
         "JPEG quality \"" + text + "\" is not a whole number from 1 to 100");
  }
  return quality;
}

void checkOutputName(const std::string& name, const std::string& path) {
  // Known fields are cut out of a copy, and any brace still there is refused. "{source folder
  // name}.jpg" leaves ".jpg" and passes; "{date}.jpg" stays whole and fails.
  std::string rest = name;
  for (std::size_t at;
       (at = rest.find(kFolderNameField)) != std::string::npos;) {
    rest.erase(at, kFolderNameField.size());
  }
  if (rest.find_first_of("{}") != std::string::npos) {
    fail(path, "output name \"" + name + "\" holds a field other than " +
                   std::string(kFolderNameField));
  }
  // Both separators are refused on every platform, so a script is judged the same way everywhere.
  if (name.find_first_of("/\\") != std::string::npos || name == "." ||
      name == "..") {
    fail(path, "output name \"" + name + "\" is not a plain file name");
  }
}

}  // namespace

StackingScript parseStackingScript(std::string_view text,
                                   const std::string& path) {
  pugi::xml_document document;
  // The size is passed along, so the text needs no terminating null. Empty text fails here too,
  // because pugixml demands a document element.
  const pugi::xml_parse_result parsed =
      document.load_buffer(text.data(), text.size());
  if (!parsed) {
    fail(path, std::string("not well-formed XML (") + parsed.description() +
                   " at byte " + std::to_string(parsed.offset) + ")");
  }
  const pugi::xml_node root = document.document_element();
  if (std::string_view(root.name()) != "StackingBatch") {
    fail(path, std::string("the top element is <") + root.name() +
                   ">, not <StackingBatch>");
  }
  const pugi::xml_node batch = onlyChild(root, "Batch", path);
  const pugi::xml_node task =
      onlyChild(onlyChild(batch, "Tasks", path), "Task", path);

  StackingScript script;
  // Nodes are light handles into document, so the one returned by onlyChild may end before the
  // loop does. No <Source> at all is accepted and leaves the list empty.
  for (const pugi::xml_node& source :
       onlyChild(batch, "Sources", path).children("Source")) {
    const std::string folder = source.attribute("value").value();
    if (folder.empty()) fail(path, "a <Source> has no value");
    script.sources.push_back(folder);
  }
  script.outputFolder = requiredValue(task, "OutputFolder", path);
  script.outputName = requiredValue(task, "OutputName", path);
  checkOutputName(script.outputName, path);
  // Optional, so looked up without onlyChild. If the element is there, its value must be "jpg";
  // leaving the value out is refused as well.
  if (const pugi::xml_node format = task.child("OutputFormat")) {
    const std::string kind = format.attribute("value").value();
    if (kind != "jpg") {
      fail(path, "output format \"" + kind + "\" is not jpg");
    }
    script.quality = qualityValue(format, path);
  }
  if (const pugi::xml_node alignment = task.child("Alignment")) {
    AlignmentSwitches& switches = script.alignment;
    // Each switch passes its current value as the fallback, so an attribute left out keeps the
    // struct's default: scale="false" alone gives shift on, rotate off, scale off.
    switches.shift = switchValue(alignment, "shift", switches.shift, path);
    switches.rotate = switchValue(alignment, "rotate", switches.rotate, path);
    switches.scale = switchValue(alignment, "scale", switches.scale, path);
  }
  return script;
}

StackingScript readStackingScript(const std::string& path) {
  // Binary mode keeps the bytes as they are on disk, so the offset in a parse error fits the file
  // on Windows too.
  const platform::Stream file(platform::openStream(pathFromUtf8(path), "rb"));
  if (!file) throw ScriptError("cannot read stack script " + path);
  std::string text;
  char buffer[65536];
  for (std::size_t count;
       (count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
    text.append(buffer, count);
  }
  // fread returns 0 at the end of the file and on an error alike; without this check a half-read
  // script would go to the parser.
  if (std::ferror(file.get())) {
    throw ScriptError("cannot read stack script " + path);
  }
  return parseStackingScript(text, path);
}

std::string outputFileName(const std::string& outputName,
                           const std::string& folderName) {
  std::string name = outputName;
  // The search resumes behind the inserted name, so a folder name that itself holds the field is
  // not expanded again and the loop ends. With "S{1}" put in at 0, it goes on at 4.
  for (std::size_t at = name.find(kFolderNameField); at != std::string::npos;
       at = name.find(kFolderNameField, at + folderName.size())) {
    name.replace(at, kFolderNameField.size(), folderName);
  }
  return name;
}

}  // namespace pellmora
