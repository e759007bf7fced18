/*
 * Loads a composition from a shared library. load reads the file and checks that its ELF headers
 * and loadable segments lie within it. It then writes a private copy under a unique name in a
 * folder made by makePrivateFolder, opens that copy with dlopen and deletes it at once. Finally it
 * asks the library's exported description function for the composition and checks its node classes
 * and description. Any failure returns null with the reason in `why`; a loaded module keeps the
 * library handle until it is destroyed.
 */
#include "CompositionModule.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "composition/CompositionModule.h"
#include "engine/Engine.h"
#include "node/NodeClasses.h"

namespace zel::host {

namespace {

std::string baseName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Why `bytes` is not a whole shared object of this machine's kind, or empty.
// The loader maps a file's segments without reading them, so a file cut
// short (a build still writing, a copy interrupted) may load, and the process
// would then die of SIGBUS on the first access past its end.
std::string incompleteObject(const std::string &bytes)
{
    Elf64_Ehdr header;
    // Too short even for the ELF header.
    if (bytes.size() < sizeof header) return "it is too short to be a shared library";
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return "it is not a shared library (no ELF header)";
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_type != ET_DYN)
        return "it is not a 64-bit shared library";
    // Written as `size <= length - offset` with the offset checked first, so a huge offset or size
    // cannot wrap around. Example: 1000 bytes, offset 900, size 200 → 200 > 100, so it is outside.
    const auto within = [&](uint64_t offset, uint64_t size) {
        return offset <= bytes.size() && size <= bytes.size() - offset;
    };
    // Entries are copied with the size of Elf64_Phdr, so a file using another entry size is
    // refused.
    if (header.e_phentsize != sizeof(Elf64_Phdr) ||
        !within(header.e_phoff, uint64_t(header.e_phnum) * sizeof(Elf64_Phdr)))
        return "it is cut short (its program headers are missing)";
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        // Only PT_LOAD segments are mapped from the file, and only their p_filesz bytes come from
        // it.
        if (segment.p_type == PT_LOAD && !within(segment.p_offset, segment.p_filesz))
            return "it is cut short (a segment ends past the end of the file)";
    }
    // An e_shoff of zero means the file has no section headers, so there is nothing to check.
    if (header.e_shoff && !within(header.e_shoff, uint64_t(header.e_shnum) * header.e_shentsize))
        return "it is cut short (its section headers are missing)";
    return "";
}

// Copies `from` to the new file `to` (owner only); false with `why` set.
bool copyFile(const std::string &from, const std::string &to, std::string *why)
{
    std::ifstream in(from, std::ios::binary);
    if (!in) {
        *why = "cannot be read (" + std::string(std::strerror(errno)) + ")";
        return false;
    }
    // The whole file is read once; the bytes that were checked are the bytes written to the copy.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (const std::string problem = incompleteObject(bytes); !problem.empty()) {
        *why = "cannot be loaded (" + problem + ")";
        return false;
    }
    // O_EXCL fails if the name already exists. The copy is readable by its owner only.
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = "cannot be copied to " + to + " (" + std::strerror(errno) + ")";
        return false;
    }
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // A write error or a zero-byte write stops the loop; the short copy is removed below.
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    ::close(fd);
    if (written != bytes.size()) {
        *why = "cannot be copied to " + to;
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> descriptionProblems(const engine::Description &description)
{
    std::vector<std::string> problems;
    for (const engine::NodeSpec &node : description.nodes)
        if (!node::isKnownNodeClass(node.nodeClass))
            problems.push_back(std::string("node '") + (node.name ? node.name : "") + "' is of a class (" +
                               (node.nodeClass && node.nodeClass->key ? node.nodeClass->key : "none") +
                               ") that this program does not have");
    // The engine's check reads the classes' ports: only for known classes.
    if (problems.empty()) problems = engine::checkDescription(description);
    return problems;
}

std::unique_ptr<CompositionModule> CompositionModule::load(const std::string &path, const std::string &privateFolder,
                                                           std::string *why)
{
    // Together with the process id, gives every load in the process its own copy name, so the
    // O_EXCL create never meets an earlier copy.
    static std::atomic<unsigned> serial{0};
    std::unique_ptr<CompositionModule> module(new CompositionModule);
    module->name_ = baseName(path);
    const std::string stem = withoutModuleSuffix(module->name_);
    const std::string copy = privateFolder + "/" + stem + "." + std::to_string(getpid()) + "." +
                             std::to_string(++serial) + ".so";
    if (!copyFile(path, copy, why)) return nullptr;
    module->copy_ = copy;

    // Clears any earlier message, so the one read after a failed dlopen belongs to this call.
    dlerror();
    // RTLD_NOW resolves every symbol now, so an unresolved one fails here rather than later;
    // RTLD_LOCAL keeps the library's symbols from later loads.
    module->handle_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The mapping outlives the file: deleted now, the copy is never left
    // behind, however the process ends.
    ::unlink(copy.c_str());
    if (!module->handle_) {
        const char *error = dlerror();
        *why = std::string("cannot be loaded (") + (error ? error : "unknown error") + ")";
        return nullptr;
    }
    auto describe = reinterpret_cast<ZelCompositionDescriptionFunction>(
        dlsym(module->handle_, compositionDescriptionSymbol));
    // Both a missing symbol and a null description end up in the check below.
    module->description_ = describe ? describe() : nullptr;
    if (!module->description_) {
        *why = std::string("holds no composition (it does not export ") + compositionDescriptionSymbol + ")";
        return nullptr;
    }
    const std::vector<std::string> problems = descriptionProblems(*module->description_);
    if (!problems.empty()) {
        *why = "holds a composition that cannot run here: " + problems.front();
        // Only the first problem is named: three problems give "…: <first> (and 2 more)".
        if (problems.size() > 1) *why += " (and " + std::to_string(problems.size() - 1) + " more)";
        return nullptr;
    }
    return module;
}

CompositionModule::~CompositionModule()
{
    // A module dropped by a failed load after dlopen is also closed here, as the unique_ptr is
    // destroyed.
    if (handle_) dlclose(handle_);
}

std::string withoutModuleSuffix(std::string path)
{
    // Strips ".so" only when something precedes it: "a.so" becomes "a", while ".so" stays as it
    // is.
    if (path.size() > 3 && path.compare(path.size() - 3, 3, ".so") == 0) path.resize(path.size() - 3);
    return path;
}

std::string makePrivateFolder()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/composition-host.XXXXXX";
    // mkdtemp fills in the XXXXXX in place and creates the folder for its owner only; an empty
    // result means it failed.
    if (!mkdtemp(pattern.data())) return "";
    return pattern;
}

}  // namespace zel::host
