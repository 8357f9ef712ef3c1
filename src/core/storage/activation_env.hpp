#pragma once
// What job activation reads and reaches, bound to the application: the commands that make a job
// active (activation itself, the storage switch) share it.

#include "core/seam/app.hpp"
#include "workspace/activation.hpp"

namespace kelpo::core {

// Activation reads the settings afresh at each use.
workspace::ActivationEnv activation_env(App& app);

}  // namespace kelpo::core
