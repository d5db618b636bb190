// Lookups and "%" expansion. Nothing here writes to the configuration, so
// concurrent lookups need no lock.
#include "config/configuration.h"

#include "config/ini_text.h"

namespace pellmora {
namespace {

// Expansion gives up past this depth: the value asked for is level 1, and
// each referenced value that itself holds a "%" adds a level.
constexpr int kMaxExpansionDepth = 10;

}  // namespace

// With no sections stored, any lookup ends in sectionFor, which adds the reason to its message.
// That holds for get with a fallback too, as it looks for the section first.
Configuration Configuration::unreadable(const std::string& fileName,
                                        const std::string& reason) {
  Configuration config;
  config.fileName_ = fileName;
  config.unreadableReason_ = reason;
  return config;
}

// The parser keeps DEFAULT in defaults_, apart from sections_, so it is not found here.
bool Configuration::hasSection(const std::string& section) const {
  return sections_.find(section) != sections_.end();
}

// `key` serves the message alone. The result refers into this configuration and must not outlive
// it.
const Configuration::Section& Configuration::sectionFor(
    const std::string& section, const std::string& key) const {
  const auto found = sections_.find(section);
  if (found == sections_.end()) {
    std::string message = fileName_ + ": no section " +
                          ini::singleQuoted(section) + " (looking up key " +
                          ini::singleQuoted(key) + ")";
    if (!unreadableReason_.empty()) {
      message += "; the file could not be read: " + unreadableReason_;
    }
    throw ConfigError(message);
  }
  return found->second;
}

// The section's own value wins over DEFAULT, even when it is empty: "path =" in the section hides
// a path set in DEFAULT. The result points to the raw, unexpanded text, or is null when neither
// has the key.
const std::string* Configuration::find(const Section& section,
                                       std::string_view key) const {
  const std::string lowered = ini::lowerAscii(key);
  if (const auto own = section.find(lowered); own != section.end()) {
    return &own->second;
  }
  if (const auto fallback = defaults_.find(lowered);
      fallback != defaults_.end()) {
    return &fallback->second;
  }
  return nullptr;
}

std::string Configuration::get(const std::string& section,
                               const std::string& key) const {
  const Section& values = sectionFor(section, key);
  const std::string* raw = find(values, key);
  if (raw == nullptr) {
    throw ConfigError(fileName_ + ": section " + ini::singleQuoted(section) +
                      " has no key " + ini::singleQuoted(key) +
                      ", nor has DEFAULT");
  }
  std::string expanded;
  expand(values, *raw, 1, expanded, section, key);
  return expanded;
}

// The fallback stands in for an absent key and nothing else: an empty value is returned as empty,
// and a value with a bad reference still throws.
std::string Configuration::get(const std::string& section,
                               const std::string& key,
                               const std::string& fallback) const {
  const Section& values = sectionFor(section, key);
  const std::string* raw = find(values, key);
  if (raw == nullptr) return fallback;
  std::string expanded;
  expand(values, *raw, 1, expanded, section, key);
  return expanded;
}

// Appends the expansion of `text` to `out`, calling itself for referenced values that hold a "%".
// With root = /data, "%(root)s/50%%" gives "/data/50%". The names passed along stay those of the
// key first asked for, so a failure deep in a chain is reported against that key.
void Configuration::expand(const Section& section, std::string_view text,
                           int depth, std::string& out,
                           const std::string& sectionName,
                           const std::string& key) const {
  const auto failure = [&](const std::string& reason) {
    return ConfigError(fileName_ + ": section " +
                       ini::singleQuoted(sectionName) + " key " +
                       ini::singleQuoted(key) + ": " + reason);
  };
  // This is what ends a circular reference: with a = %(a)s the calls run through levels 1 to 10,
  // and the one at level 11 throws.
  if (depth > kMaxExpansionDepth) {
    throw failure("%(name)s references nest more than " +
                  std::to_string(kMaxExpansionDepth) +
                  " levels deep (is a reference circular?)");
  }
  while (!text.empty()) {
    const std::size_t percent = text.find('%');
    // Without a "%" the position is npos, and substr then takes all the remaining text.
    out += text.substr(0, percent);
    if (percent == std::string_view::npos) return;
    text.remove_prefix(percent);
    // Tested before "%(", and its output is not scanned again, so "%%(root)s" gives the literal
    // text "%(root)s".
    if (text.starts_with("%%")) {
      out += '%';
      text.remove_prefix(2);
      continue;
    }
    if (!text.starts_with("%(")) {
      throw failure("a '%' must be followed by '%' or '(' at " +
                    ini::singleQuoted(text) + " (a literal % is written %%)");
    }
    const std::size_t close = text.find(')', 2);
    // Position 2 means an empty name, "%()s". The size is tested before the next character is
    // read, so a text that ends at ")" is refused without reading past its end.
    if (close == std::string_view::npos || close == 2 ||
        close + 1 >= text.size() || text[close + 1] != 's') {
      throw failure("a '%(' is not closed by ')s' after a name at " +
                    ini::singleQuoted(text) + " (a literal % is written %%)");
    }
    const std::string_view name = text.substr(2, close - 2);
    // For "%(root)s" the ")" is at 6: the name is the 4 characters from 2, and 8 are dropped.
    // `name` stays valid, as only the view's start moves, not the characters.
    text.remove_prefix(close + 2);
    // The search starts again in the section asked for, even for a reference inside a DEFAULT
    // value. If DEFAULT has out = %(root)s/x and the section sets root = /b, the result is /b/x.
    const std::string* referenced = find(section, name);
    if (referenced == nullptr) {
      throw failure("%(" + std::string(name) + ")s names no key of section " +
                    ini::singleQuoted(sectionName) + " nor of DEFAULT");
    }
    if (referenced->find('%') == std::string::npos) {
      out += *referenced;
    } else {
      expand(section, *referenced, depth + 1, out, sectionName, key);
    }
  }
}

}  // namespace pellmora
