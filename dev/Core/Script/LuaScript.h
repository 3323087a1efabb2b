// The "LuaScript" resource kind: a Lua text carried in a resource package.
#pragma once

#include "Core/Resource/Resource.h"
#include "Core/Base/Types.h"

class LuaScript : public Resource {
public:
    // The full name: package name, ':', resource name.
    explicit LuaScript(const char *full_name);
    ~LuaScript() override;

    // The record body after its 16-byte head: a 32-bit length, then the text.
    bool _load(InStream *stream) override;
    bool _restore() override { return true; }
    bool _unload() override;

    // The text carries no terminating zero of its own; empty when size() is 0.
    const char *text() const { return _text ? _text : ""; }
    u32 size() const { return _size; }

    // The pool of the class "LuaScript"; the script environment registers it.
    static ResourcePoolImpl<LuaScript> *pool();

private:
    char *_text = nullptr;
    u32 _size = 0;
};

template <> LuaScript *ResourcePoolImpl<LuaScript>::Create(const char *full_name);
