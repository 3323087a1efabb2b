// The member reads, writes and prints of the record binding, shared by every record
// type, and its file handling.
#include "App/GameEngine/qa_Layout.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/Settings.h"
#include "Core/Config/DataText.h"
#include "Core/Debug/Log.h"
#include "Core/IO/FileSystem.h"
#include "Core/IO/Stream.h"

#include <cmath>

namespace {

const char *const Category = "Layout";

const char *type_name(u32 type) {
    switch (type) {
    case DataAttribute::typeNumber: return "number";
    case DataAttribute::typeBool: return "bool";
    case DataAttribute::typeString: return "string";
    default: return "value without a type";
    }
}

// The attribute when it has the wanted type; one of another type is left alone
// with a line, so a hand-edited file never stops the program.
const DataAttribute *typed(const DataNode *node, const char *record, const char *name, u32 type) {
    const DataAttribute *a = node ? node->find_attribute(name) : nullptr;
    if (!a || a->type() == type)
        return a;
    Log::warning(Category, "\"%s\" of \"%s\" is a %s, not a %s: kept as it was\n", name, record,
                 type_name(a->type()), type_name(type));
    return nullptr;
}

} // namespace

namespace layout {

void write_open(OutStream *out, const char *name) { out->printf("%s\n{\n", name); }

void write_close(OutStream *out) { out->printf("}\n"); }

void write_float(OutStream *out, const char *name, f32 value) { out->printf("%s:n=%f\n", name, f64(value)); }

void write_unsigned(OutStream *out, const char *name, u32 value) { out->printf("%s:n=%u\n", name, value); }

void write_bool(OutStream *out, const char *name, bool value) {
    out->printf("%s:b=%s\n", name, value ? "true" : "false");
}

void write_text(OutStream *out, const char *name, const AString &value) {
    out->printf("%s:s=\"", name);
    // Piece by piece, so no text is cut at the formatted write's limit.
    data_text::cfg_put_quoted(value.text(), [out](const char *piece, u32 length) { out->write_bytes(piece, length); });
    out->printf("\"\n");
}

void read_float(const DataNode *node, const char *record, const char *name, f32 *member) {
    if (const DataAttribute *a = typed(node, record, name, DataAttribute::typeNumber))
        *member = static_cast<f32>(*a);
}

void read_unsigned(const DataNode *node, const char *record, const char *name, u32 *member) {
    const DataAttribute *a = typed(node, record, name, DataAttribute::typeNumber);
    if (!a)
        return;
    // Toward zero, then the low 32 bits: 2.9 gives 2, -1 gives 4294967295. The tree's
    // float rounds values near the top up to 2^32, written so: those come back as the
    // largest value, not as 0, so a stored value never changes on its next read.
    const f64 v = std::trunc(f64(static_cast<f32>(*a)));
    i64 whole = 0;
    if (v >= 4294967295.0)
        whole = 0xFFFFFFFFll;
    else if (v <= -9.2e18)
        whole = INT64_MIN;
    else if (v == v)
        whole = i64(v);
    *member = u32(u64(whole));
}

void read_bool(const DataNode *node, const char *record, const char *name, bool *member) {
    if (const DataAttribute *a = typed(node, record, name, DataAttribute::typeBool))
        *member = static_cast<bool>(*a);
}

void read_text(const DataNode *node, const char *name, AString *member) {
    const DataAttribute *a = node ? node->find_attribute(name) : nullptr;
    if (!a)
        return;
    // A reader types "OK" or "-5" as a bool or a number; as a text it is what was written.
    char buffer[DataAttribute::TextFormSize];
    member->set(a->text_form(buffer));
}

bool put_float(DataTree *tree, i32 node, const char *name, f32 value) {
    DataAttribute *a = tree->add_attribute(node, name);
    if (a)
        a->set_number(value);
    return a != nullptr;
}

bool put_bool(DataTree *tree, i32 node, const char *name, bool value) {
    DataAttribute *a = tree->add_attribute(node, name);
    if (a)
        a->set_bool(value);
    return a != nullptr;
}

bool put_text(DataTree *tree, i32 node, const char *name, const AString &value) {
    DataAttribute *a = tree->add_attribute(node, name);
    return a && a->set_string(value.text(), value.length());
}

OutStream *open_output(const char *path) { return FileSystem::Instance()->open_output(path ? path : ""); }

bool close_output(OutStream *out) { return FileSystem::Instance()->close(out); }

bool parse(const char *path, DataTree *tree) {
    tree->clear();
    tree->add_root();
    // Texts that look like numbers or bools stay texts for read_text.
    DataParser parser;
    parser.set_keep_texts(true);
    // The records are the player's files: bounded as every one of them is.
    settings::bound_players_file(&parser, settings::LargestFile);
    return path && parser.parse(path, tree);
}

void print_float(const char *name, f32 value) { Log::print("%s = %f\n", name, f64(value)); }

void print_unsigned(const char *name, u32 value) { Log::print("%s = %u\n", name, value); }

void print_bool(const char *name, bool value) { Log::print("%s = %s\n", name, value ? "true" : "false"); }

void print_text(const char *name, const AString &value) { Log::print("%s=\"%s\"\n", name, value.text()); }

void print_sub(const char *name) { Log::print("%s :\n", name); }

} // namespace layout
