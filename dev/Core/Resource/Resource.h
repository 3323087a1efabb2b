// Named objects loaded from package records, and the pools that own them by kind.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashTab.h"
#include "Core/Text/HString.h"
#include "Core/Debug/Log.h"
#include "Core/Base/Types.h"

class InStream;

// Base of every resource kind. `name` is normally the full name
// ("package:own name"); `package` is the part before its first ':'.
class Resource {
public:
    // The name must hold a ':'.
    explicit Resource(const char *full_name);
    virtual ~Resource();
    Resource(const Resource &) = delete;
    Resource &operator=(const Resource &) = delete;

    // Describes the resource in the log; the base says nothing.
    virtual void info(int level);
    // Reads the record the stream stands at (its size word first).
    virtual bool _load(InStream *stream) = 0;
    // Re-creates data the resource lost (a reset device, for one).
    virtual bool _restore() = 0;
    virtual bool _unload() = 0;

    bool load(InStream *stream) { return _load(stream); }
    bool unload() { return _unload(); }

    u32 _reserved = 0;
    u32 mem_size_extra = 0; // memory a kind accounts apart from its data
    u32 mem_size = 0;       // the data the resource keeps
    HString name;
    HString package;
};

// One per resource class: creates, keeps and destroys the resources of that class.
class ResourcePool {
public:
    virtual ~ResourcePool() {}
    // The class name; its hash is the class id of the package records.
    virtual const HString *class_id() const = 0;
    // Creates a resource named `name` and loads it from the record the stream stands at.
    virtual bool load(const char *name, InStream *stream) = 0;
    virtual void destroy_resource(const HString *name) = 0;
    // Every resource whose `package` hash is package_hash.
    virtual void destroy_package(u32 package_hash) = 0;
    virtual void destroy_all() = 0;
    virtual Resource *find(u32 name_hash) = 0;
    virtual Resource *get(const HString *name) = 0;
    // Sets `out` to the live resources in key order; returns their count.
    virtual u32 list(Array<Resource *> *out) = 0;
    virtual void print_info(int level) = 0;
    // The resource the last successful load() made (the loader checks which
    // package it says it belongs to); null when the pool does not tell.
    virtual Resource *last_loaded() { return nullptr; }
};

// The pool of kind T: a table sorted by the hash of each resource's name. A kind
// supplies the specialisation of Create, which makes an empty resource (or null).
//
// A record that repeats a name takes the table entry over; the one it replaced
// stays alive (someone may hold it) until its package or the pool is emptied,
// and takes the entry back when the newer one goes first.
template <class T> class ResourcePoolImpl : public ResourcePool {
public:
    explicit ResourcePoolImpl(const char *class_name) : _class(class_name) {}
    ~ResourcePoolImpl() override { destroy_all(); }
    ResourcePoolImpl(const ResourcePoolImpl &) = delete;
    ResourcePoolImpl &operator=(const ResourcePoolImpl &) = delete;

    static T *Create(const char *name);

    const HString *class_id() const override { return &_class; }

    bool load(const char *name, InStream *stream) override {
        T *resource = Create(name);
        if (!resource)
            return false;
        if (!resource->load(stream)) {
            _destroy(resource);
            return false;
        }
        u32 key = resource->name.hash();
        T **held = _table.find(key);
        T *previous = held ? *held : nullptr;
        if (previous) {
            typename HashTab<T *>::Pair shadow;
            shadow.key = key;
            shadow.value = previous;
            u32 before = _shadowed.count();
            _shadowed.append(shadow);
            if (_shadowed.count() == before) {
                _destroy(resource); // no room to keep the older one: it keeps the entry
                return false;
            }
        }
        if (!_table.insert(key, resource)) {
            if (previous)
                _shadowed.erase(_shadowed.count() - 1);
            _destroy(resource);
            return false;
        }
        _last = resource;
        return true;
    }

    void destroy_resource(const HString *name) override {
        T **held = name ? _table.find(name->hash()) : nullptr;
        if (!held || !*held) {
            Log::warning("ResourceCache", "resource named \"%s\" not found, ignoring destroy_resource",
                         name ? name->text() : "");
            return;
        }
        // The name may be the resource's own: take its hash before the resource goes.
        u32 key = name->hash();
        _destroy(*held);
        if (!_promote(held, key))
            _table.erase(key);
    }

    void destroy_package(u32 package_hash) override { _destroy_where(true, package_hash); }
    void destroy_all() override { _destroy_where(false, 0); }

    T *find(u32 name_hash) override {
        T **held = _table.find(name_hash);
        return held ? *held : nullptr;
    }
    T *get(const HString *name) override { return name ? find(name->hash()) : nullptr; }

    u32 list(Array<Resource *> *out) override {
        u32 live = 0;
        for (const auto &pair : _table)
            if (pair.value)
                ++live;
        if (!out || !out->resize(live))
            return 0;
        u32 at = 0;
        for (const auto &pair : _table)
            if (pair.value)
                (*out)[at++] = pair.value;
        return live;
    }

    void print_info(int level) override {
        for (const auto &pair : _table)
            if (pair.value)
                pair.value->info(level);
    }

    Resource *last_loaded() override { return _last; }

    // Resources kept alive behind a newer one of the same name.
    u32 shadowed_count() const { return _shadowed.count(); }

private:
    void _destroy(T *resource) {
        if (resource == _last)
            _last = nullptr;
        resource->unload();
        delete resource;
    }

    // Hands the entry at `held` the newest resource kept behind it, if any.
    bool _promote(T **held, u32 key) {
        for (u32 i = _shadowed.count(); i-- > 0;) {
            if (_shadowed[i].key == key) {
                *held = _shadowed[i].value;
                _shadowed.erase(i);
                return true;
            }
        }
        return false;
    }

    void _destroy_where(bool by_package, u32 package_hash) {
        for (u32 i = _shadowed.count(); i-- > 0;) {
            T *resource = _shadowed[i].value;
            if (!by_package || resource->package.hash() == package_hash) {
                _shadowed.erase(i);
                _destroy(resource);
            }
        }
        for (auto &pair : _table) {
            if (pair.value && (!by_package || pair.value->package.hash() == package_hash)) {
                T *resource = pair.value;
                pair.value = nullptr;
                _destroy(resource);
                _promote(&pair.value, pair.key);
            }
        }
    }

    HString _class;
    HashTab<T *> _table;
    Array<typename HashTab<T *>::Pair> _shadowed;
    T *_last = nullptr;
};
