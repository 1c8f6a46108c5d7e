// What a loadable module shows the kernel.
#pragma once

#pragma GCC visibility push(default)
namespace platform {

// Exported under the name "parameter_" + its own; the loader sets `*value` before init_module runs.
struct ModuleParameter {
    int* value;
    const char* description;
};

}  // namespace platform
#pragma GCC visibility pop

#define MODULE_EXPORT extern "C" [[gnu::visibility("default")]]

#define MODULE_PARAMETER(name, description) \
    MODULE_EXPORT const platform::ModuleParameter parameter_##name { &name, description }

MODULE_EXPORT int init_module();
MODULE_EXPORT void cleanup_module();
