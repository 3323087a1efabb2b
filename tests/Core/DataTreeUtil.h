// Test helpers for configuration trees: a compact dump of a tree's structure and
// values, writing a tree to text and reading text back.
#pragma once

#include "LogCapture.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/IO/Stream.h"
#include "Core/IO/InMemStream.h"
#include "Core/IO/OutMemStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <pthread.h>
#include <string>
#include <vector>

namespace data_tree_test {

// "name:n=1.5" etc., with texts in brackets so blanks and quotes stay visible.
inline std::string dump_attribute(const DataAttribute *a) {
    char number[64];
    switch (a->type()) {
    case DataAttribute::typeNumber:
        snprintf(number, sizeof(number), "%.9g", double(static_cast<float>(*a)));
        return std::string(a->name()) + ":n=" + number;
    case DataAttribute::typeBool:
        return std::string(a->name()) + ":b=" + (static_cast<bool>(*a) ? "true" : "false");
    case DataAttribute::typeString:
        return std::string(a->name()) + ":s=[" + static_cast<const char *>(*a) + "]";
    default:
        return std::string(a->name()) + ":none";
    }
}

// node{attributes;children} for every node below `node`, recursively.
inline std::string dump_node(const DataNode *node) {
    std::string out = node->name();
    out += "{";
    bool first = true;
    for (const DataAttribute *a : node->attributes()) {
        out += first ? "" : ";";
        out += dump_attribute(a);
        first = false;
    }
    for (const DataNode *child : node->children()) {
        out += first ? "" : ";";
        out += dump_node(child);
        first = false;
    }
    return out + "}";
}

// The root's content without the root itself ("" for an empty tree).
inline std::string dump(const DataTree &tree) {
    const DataNode *root = tree.root();
    if (!root)
        return "<empty>";
    std::string out = dump_node(root);
    return out.substr(2, out.size() - 3); // drop "/{" and "}"
}

typedef bool (DataTree::*Writer)(OutStream *) const;

inline std::string write(const DataTree &tree, Writer writer, bool *result = nullptr, size_t room = 1 << 20) {
    std::vector<char> block(room);
    OutMemStream stream(block.data(), u32(block.size()));
    bool ok = (tree.*writer)(&stream);
    if (result)
        *result = ok;
    return std::string(block.data(), stream.cur_pos());
}

inline std::string write_cfg(const DataTree &tree, bool *result = nullptr) {
    return write(tree, &DataTree::write_lcfg, result);
}
inline std::string write_xml(const DataTree &tree, bool *result = nullptr) {
    return write(tree, &DataTree::write_xml, result);
}

// Through a memory stream, as a file would come.
inline bool parse(const std::string &text, DataTree &tree) {
    static DataParser parser;
    InMemStream stream(text.data(), u32(text.size()));
    return parser.parse_stream(&stream, &tree);
}

inline std::vector<CapturedLine> &logged() { return CaptureLogOutput::lines(); }

inline std::string logged_text() { return CaptureLogOutput::all_text(); }

inline size_t count_level(char level) {
    size_t n = 0;
    for (const CapturedLine &line : logged())
        n += line.level == level;
    return n;
}

// The text of every error line logged so far, in order.
inline std::string logged_errors() {
    std::string out;
    for (const CapturedLine &line : logged())
        if (line.level == 'E')
            out += line.text;
    return out;
}

// Under the root, a node "texts" with the string attributes t0, t1... holding `texts`.
inline void add_texts(DataTree &tree, const char *const *texts, size_t count) {
    tree.add_root();
    i32 node = tree.add_node(0, "texts");
    for (size_t i = 0; i < count; ++i)
        tree.add_attribute(node, ("t" + std::to_string(i)).c_str())->set_string(texts[i]);
}

// Runs `work` on a thread with a small stack (256 KiB): work that recursed once
// per level of a deep tree or text would overflow it and crash the test.
inline void run_on_small_stack(const std::function<void()> &work) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    auto body = [](void *arg) -> void * {
        (*static_cast<const std::function<void()> *>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()> *>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// Captures the log for the test and drops it afterwards.
class LogTest : public testing::Test {
protected:
    void SetUp() override { CaptureLogOutput::install(); }
    void TearDown() override { Log::close(); }
};

} // namespace data_tree_test
