#pragma once
// What job activation reads and reaches, bound to the application: the commands that make a job
// active (activation itself, the storage switch) share it.

#include "core/app.hpp"
#include "workspace/activation.hpp"

namespace kelpo::core {

// The settings file's values that activation reads (defaults without a data folder).
workspace::ActivationSettings activation_settings(const platform::DataFolder& data);
workspace::ActivationEnv activation_env(App& app);

}  // namespace kelpo::core
