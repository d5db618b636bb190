// An environment variable of the test process, and so of the programs it
// starts, set for an object's lifetime; the earlier value, or its absence,
// comes back when the object goes. Not for tests that run threads which
// read the environment meanwhile.
#pragma once

#include <optional>
#include <string>

namespace pellmora {

// The variable's value, or nothing when it is not set.
std::optional<std::string> environmentValue(const std::string& name);

// Sets the variable to `value`, or removes it when there is no value.
void setEnvironmentValue(const std::string& name,
                         const std::optional<std::string>& value);

class EnvironmentVariable {
 public:
  EnvironmentVariable(std::string name, const std::optional<std::string>& value)
      : name_(std::move(name)), earlier_(environmentValue(name_)) {
    setEnvironmentValue(name_, value);
  }
  ~EnvironmentVariable() { setEnvironmentValue(name_, earlier_); }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> earlier_;
};

}  // namespace pellmora
