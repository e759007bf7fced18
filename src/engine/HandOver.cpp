/*
 * Keeps one process-wide hand-over record under recordLock. depositHandOver builds a new record
 * from a composition being replaced and swaps it in. takeHandedOverBlock and handedOverConstant
 * let the successor adopt blocks and read the replaced constants. letGoOfHandOver empties the
 * record. Whatever a record still holds when it is replaced or emptied is finalised and released
 * by letGo, outside the lock.
 */
#include "engine/HandOver.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "heap/ZelHeap.h"
#include "log/ZelLog.h"

namespace zel::engine::internal {

namespace {

struct Block {
    std::string node;
    const NodeClass *nodeClass;  // the runtime's class: it outlives the description
    void *instance;
    std::string finiLabel;
};

struct Value {
    const type::TypeModule *type;
    std::unique_ptr<SavedValue> bytes;
};

struct Record {
    std::vector<Block> blocks;
    std::vector<Value> values;
    std::map<std::string, std::map<std::string, std::string>> constants;  // node -> port -> constant
};

std::mutex recordLock;
Record record;

void letGo(Record &taken)
{
    for (Block &block : taken.blocks) {
        // Copied into a local because instanceFini takes the slot by pointer and may change it;
        // whatever it leaves there is what gets released under the block's fini label.
        void *instance = block.instance;
        ZEL_LOG("Node '%s' was carried over but no composition took its instance data; it is finalised.",
                block.node.c_str());
        if (block.nodeClass->instanceFini) block.nodeClass->instanceFini(&instance);
        ZelReleaseF(instance, "", 0, block.finiLabel.c_str());
    }
    for (Value &value : taken.values) value.type->release(value.bytes->get());
}

}  // namespace

// Without a type, the text is kept as it is, with null becoming empty. Otherwise it is parsed into
// a scratch slot and printed, and the value is then released and the slot freed, so only the
// printed string remains.
std::string normalisedConstant(const type::TypeModule *type, const char *text)
{
    if (!type) return text ? text : "";
    void *slot = allocateSlot(type->valueSize);
    type->makeFromString(text ? text : "", slot);
    type->retain(slot);
    char *printed = type->getString(slot);
    std::string out = printed ? printed : "";
    std::free(printed);
    type->release(slot);
    freeSlot(slot);
    return out;
}

void depositHandOver(Composition &c)
{
    Record next;
    for (auto &node : c.nodes) {
        // Constants are recorded for every node, spared or not. A port with no constant gets the
        // normalised empty text, and when several constants name the same port the last one wins.
        auto &constants = next.constants[node->entry->name];
        for (Port &port : node->inputs) {
            if (!port.type) continue;
            const char *text = "";
            for (const Constant &constant : node->entry->constants)
                if (std::strcmp(constant.port, port.name) == 0) text = constant.text;
            constants[port.name] = normalisedConstant(port.type, text);
        }
        if (!node->spared) continue;
        if (node->nodeClass->stateful && node->instance) {
            next.blocks.push_back({node->entry->name, node->nodeClass, node->instance, node->finiLabel});
            // Nulled so that the composition no longer holds the block; the record now owns it,
            // with its reference.
            node->instance = nullptr;
        }
        // The values change hands with the references the composition held.
        for (Port &port : node->inputs)
            if (port.type)
                next.values.push_back({port.type, std::make_unique<SavedValue>(port.value, port.type->valueSize)});
    }
    // Swapped under the lock, then the old record is let go outside it, so finalisers never run
    // while recordLock is held.
    Record previous;
    {
        std::lock_guard<std::mutex> lock(recordLock);
        previous = std::move(record);
        record = std::move(next);
    }
    letGo(previous);
}

bool takeHandedOverBlock(void *instance)
{
    std::lock_guard<std::mutex> lock(recordLock);
    for (auto block = record.blocks.begin(); block != record.blocks.end(); ++block)
        if (block->instance == instance) {
            // Removed so that a later letGo does not finalise a block that has been adopted.
            record.blocks.erase(block);
            return true;
        }
    return false;
}

std::optional<std::string> handedOverConstant(const std::string &node, const std::string &port)
{
    std::lock_guard<std::mutex> lock(recordLock);
    auto found = record.constants.find(node);
    if (found == record.constants.end()) return std::nullopt;
    auto constant = found->second.find(port);
    if (constant == found->second.end()) return std::nullopt;
    return constant->second;
}

void letGoOfHandOver()
{
    Record taken;
    {
        std::lock_guard<std::mutex> lock(recordLock);
        taken = std::move(record);
        record = Record{};
    }
    letGo(taken);
}

}  // namespace zel::engine::internal
