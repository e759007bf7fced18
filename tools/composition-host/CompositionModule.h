#pragma once
// A composition module loaded by the host: a private copy of the module file
// (the loader hands back the image it already has for a path it has loaded,
// and a mapped file that a build overwrites in place would crash the
// process), deleted as soon as it is loaded, and its description, checked
// before anything runs it.
#include <memory>
#include <string>
#include <vector>

#include "engine/Description.h"

namespace zel::host {

// What keeps a description from running in this program: the engine's
// consistency problems and node classes this program does not have.
std::vector<std::string> descriptionProblems(const engine::Description &description);

class CompositionModule {
public:
    // Copies `path` into `privateFolder`, loads the copy and checks the
    // description it exports. nullptr, with `why` set, when the file cannot
    // be read or loaded, exports no composition, or its description fails
    // the check; nothing stays loaded or copied then.
    static std::unique_ptr<CompositionModule> load(const std::string &path, const std::string &privateFolder,
                                                   std::string *why);
    // Unloads the module. Nothing of the module (its description) may be in
    // use any more.
    ~CompositionModule();
    CompositionModule(const CompositionModule &) = delete;
    CompositionModule &operator=(const CompositionModule &) = delete;

    const engine::Description &description() const { return *description_; }
    // The module's file name (without folder), as the user knows it.
    const std::string &name() const { return name_; }
    // Where the private copy was (mapped, no longer a file).
    const std::string &privateCopy() const { return copy_; }

private:
    CompositionModule() = default;
    void *handle_ = nullptr;
    const engine::Description *description_ = nullptr;
    std::string name_;
    std::string copy_;
};

// `path` without a trailing ".so" (the module's name for its difference file
// and its private copies).
std::string withoutModuleSuffix(std::string path);

// Makes a folder only this user can enter, for private copies of modules
// ($TMPDIR or /tmp). Empty on failure.
std::string makePrivateFolder();

}  // namespace zel::host
