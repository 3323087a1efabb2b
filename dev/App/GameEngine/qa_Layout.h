// Persistent records declared once: a record type names its stored members, by
// attribute name and kind, in a descriptor, and LayoutImpl<T> gives it the
// operations every record has: into and out of a configuration tree, saved as CFG
// text, loaded from a file, printed to the log.
//
//   struct Settings : LayoutImpl<Settings> {
//       f32 volume;
//       static void describe(Descriptor &d) {
//           d.name = "settings";
//           d.add("volume", &Settings::volume);
//       }
//       void reset() override { volume = 1.0f; }
//   };
#pragma once

#include "Core/Base/Types.h"
#include "Core/Config/DataTree.h"
#include "Core/Containers/Array.h"
#include "Core/Text/AString.h"

class OutStream;

class Layout {
public:
    virtual ~Layout() {}
    // Adds the record's attributes (and a child node per sub-record) to `node`,
    // which must belong to `tree`.
    virtual bool to_tree(DataNode *node, DataTree *tree) = 0;
    // Writes the record as a CFG text file (relative paths in the per-user folder).
    virtual bool save(const char *path) = 0;
    // Every attribute present replaces its member; the others keep theirs.
    virtual bool from_tree(const DataNode *node) = 0;
    // Reads the first node named like the record, breadth-first from the root.
    virtual bool from_child(DataTree *tree) = 0;
    // Reads the record from a CFG or XML file; the record is untouched on failure.
    virtual bool load(const char *path) = 0;
    // One log line per member.
    virtual void print() = 0;
    virtual void reset() = 0;
};

namespace layout {

// The kinds of stored members, each written and read its own way.
void write_float(OutStream *out, const char *name, f32 value);
void write_unsigned(OutStream *out, const char *name, u32 value);
void write_bool(OutStream *out, const char *name, bool value);
// Escaped so that the reader takes back exactly this text, whatever it holds.
void write_text(OutStream *out, const char *name, const AString &value);
void write_open(OutStream *out, const char *name);
void write_close(OutStream *out);

// Reads of one attribute into a member; a missing attribute, or one of another
// type (logged), leaves the member as it is. A text member takes the attribute's
// text whatever it looks like ("OK", "007" and "-5" stay texts).
void read_float(const DataNode *node, const char *record, const char *name, f32 *member);
void read_unsigned(const DataNode *node, const char *record, const char *name, u32 *member);
void read_bool(const DataNode *node, const char *record, const char *name, bool *member);
void read_text(const DataNode *node, const char *name, AString *member);

bool put_float(DataTree *tree, i32 node, const char *name, f32 value);
bool put_bool(DataTree *tree, i32 node, const char *name, bool value);
bool put_text(DataTree *tree, i32 node, const char *name, const AString &value);

// The file parts of save and load.
OutStream *open_output(const char *path);
bool close_output(OutStream *out);
bool parse(const char *path, DataTree *tree);

} // namespace layout

template <class T> class LayoutImpl : public Layout {
public:
    template <class K> struct Field {
        K T::*member;
        const char *name; // a static text
    };

    // A member that is a record of its own (N derives from LayoutImpl<N>): stored as
    // a child node named after it.
    class SubStruct {
    public:
        explicit SubStruct(const char *node_name) : _node_name(node_name) {}
        virtual ~SubStruct() {}
        virtual void from_tree(const DataNode *node, T &owner) const = 0;
        virtual bool to_tree(const T &owner, i32 node, DataTree *tree) const = 0;
        virtual void write(const T &owner, OutStream *out) const = 0;
        virtual void print(const T &owner) const = 0;
        // The node name given, or the nested record's own name.
        virtual const char *name() const = 0;

    protected:
        const char *_node_name;
    };

    class Descriptor {
    public:
        Descriptor()
            : name(""), floats(mem_tmp()), unsigneds(mem_tmp()), bools(mem_tmp()), texts(mem_tmp()),
              subs(mem_tmp()) {}
        virtual ~Descriptor() {
            for (SubStruct *sub : subs)
                delete sub;
        }
        Descriptor(const Descriptor &) = delete;
        Descriptor &operator=(const Descriptor &) = delete;

        void add(const char *field, f32 T::*member) { floats.append(Field<f32>{member, field}); }
        void add(const char *field, u32 T::*member) { unsigneds.append(Field<u32>{member, field}); }
        void add(const char *field, bool T::*member) { bools.append(Field<bool>{member, field}); }
        void add(const char *field, AString T::*member) { texts.append(Field<AString>{member, field}); }
        // A sub-record; a null node name uses the record's own name.
        template <class N> void add(const char *node_name, N T::*member) {
            subs.append(new SubStructImpl<N>(node_name, member));
        }

        const char *name; // a static text: the record's node and block name
        Array<Field<f32>> floats;
        Array<Field<u32>> unsigneds;
        Array<Field<bool>> bools;
        Array<Field<AString>> texts;
        Array<SubStruct *> subs;
    };

    // Made on first use from T::describe and kept until the process ends.
    static const Descriptor &descriptor() {
        static const Described d;
        return d;
    }

    bool to_tree(DataNode *node, DataTree *tree) override {
        if (!tree)
            return false;
        const i32 id = tree->get_node_id(node);
        return id >= 0 && put(self(), id, tree);
    }

    bool save(const char *path) override {
        OutStream *out = layout::open_output(path);
        if (!out)
            return false;
        write(self(), out, descriptor().name);
        return layout::close_output(out);
    }

    bool from_tree(const DataNode *node) override {
        if (!node)
            return false;
        read(self(), node);
        return true;
    }

    bool from_child(DataTree *tree) override {
        if (!tree)
            return false;
        const DataNode *node = tree->find_node(descriptor().name);
        return node && from_tree(node);
    }

    bool load(const char *path) override {
        DataTree tree;
        return layout::parse(path, &tree) && from_child(&tree);
    }

    void print() override { print_members(self()); }

    // The member order of every operation: floats, unsigned, bools, texts, sub-records.
    static bool put(const T &r, i32 id, DataTree *tree) {
        const Descriptor &d = descriptor();
        bool ok = true;
        for (const Field<f32> &f : d.floats)
            ok = layout::put_float(tree, id, f.name, r.*f.member) && ok;
        for (const Field<u32> &f : d.unsigneds)
            ok = layout::put_float(tree, id, f.name, f32(r.*f.member)) && ok;
        for (const Field<bool> &f : d.bools)
            ok = layout::put_bool(tree, id, f.name, r.*f.member) && ok;
        for (const Field<AString> &f : d.texts)
            ok = layout::put_text(tree, id, f.name, r.*f.member) && ok;
        for (const SubStruct *sub : d.subs) {
            const i32 child = tree->add_node(id, sub->name());
            ok = child >= 0 && sub->to_tree(r, child, tree) && ok;
        }
        return ok;
    }

    static void read(T &r, const DataNode *node) {
        const Descriptor &d = descriptor();
        for (const Field<f32> &f : d.floats)
            layout::read_float(node, d.name, f.name, &(r.*f.member));
        for (const Field<u32> &f : d.unsigneds)
            layout::read_unsigned(node, d.name, f.name, &(r.*f.member));
        for (const Field<bool> &f : d.bools)
            layout::read_bool(node, d.name, f.name, &(r.*f.member));
        for (const Field<AString> &f : d.texts)
            layout::read_text(node, f.name, &(r.*f.member));
        for (const SubStruct *sub : d.subs)
            if (const DataNode *child = node->find_child(sub->name()))
                sub->from_tree(child, r);
    }

    static void write(const T &r, OutStream *out, const char *block) {
        const Descriptor &d = descriptor();
        layout::write_open(out, block);
        for (const Field<f32> &f : d.floats)
            layout::write_float(out, f.name, r.*f.member);
        for (const Field<u32> &f : d.unsigneds)
            layout::write_unsigned(out, f.name, r.*f.member);
        for (const Field<bool> &f : d.bools)
            layout::write_bool(out, f.name, r.*f.member);
        for (const Field<AString> &f : d.texts)
            layout::write_text(out, f.name, r.*f.member);
        for (const SubStruct *sub : d.subs)
            sub->write(r, out);
        layout::write_close(out);
    }

    static void print_members(const T &r);

private:
    template <class N> class SubStructImpl : public SubStruct {
    public:
        SubStructImpl(const char *node_name, N T::*member) : SubStruct(node_name), _member(member) {}
        void from_tree(const DataNode *node, T &owner) const override { LayoutImpl<N>::read(owner.*_member, node); }
        bool to_tree(const T &owner, i32 node, DataTree *tree) const override {
            return LayoutImpl<N>::put(owner.*_member, node, tree);
        }
        void write(const T &owner, OutStream *out) const override {
            LayoutImpl<N>::write(owner.*_member, out, name());
        }
        void print(const T &owner) const override { LayoutImpl<N>::print_members(owner.*_member); }
        const char *name() const override {
            return this->_node_name ? this->_node_name : LayoutImpl<N>::descriptor().name;
        }

    private:
        N T::*_member;
    };

    struct Described : Descriptor {
        Described() { T::describe(*this); }
    };

    T &self() { return static_cast<T &>(*this); }
};

namespace layout {
void print_float(const char *name, f32 value);
void print_unsigned(const char *name, u32 value);
void print_bool(const char *name, bool value);
void print_text(const char *name, const AString &value);
void print_sub(const char *name);
} // namespace layout

template <class T> void LayoutImpl<T>::print_members(const T &r) {
    const Descriptor &d = descriptor();
    for (const Field<f32> &f : d.floats)
        layout::print_float(f.name, r.*f.member);
    for (const Field<u32> &f : d.unsigneds)
        layout::print_unsigned(f.name, r.*f.member);
    for (const Field<bool> &f : d.bools)
        layout::print_bool(f.name, r.*f.member);
    for (const Field<AString> &f : d.texts)
        layout::print_text(f.name, r.*f.member);
    for (const SubStruct *sub : d.subs) {
        layout::print_sub(sub->name());
        sub->print(r);
    }
}
