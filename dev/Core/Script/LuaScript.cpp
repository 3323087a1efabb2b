// Lua texts from package records, each in a block of its own.
#include "Core/Script/LuaScript.h"

#include "Core/Debug/Log.h"
#include "Core/IO/Stream.h"
#include "Core/IO/StreamBytes.h"
#include "Core/Memory/Memory.h"
#include "Core/Resource/ResourceCache.h"

#include <cstring>
#include <new>

static const char *const Category = "LuaScript";

ResourcePoolImpl<LuaScript> *LuaScript::pool() {
    static ResourcePoolImpl<LuaScript> instance("LuaScript");
    return &instance;
}

template <> LuaScript *ResourcePoolImpl<LuaScript>::Create(const char *full_name) {
    if (!full_name || !strchr(full_name, ':'))
        return nullptr;
    return new (std::nothrow) LuaScript(full_name);
}

LuaScript::LuaScript(const char *full_name) : Resource(full_name) {}

LuaScript::~LuaScript() { _unload(); }

bool LuaScript::_load(InStream *stream) {
    _unload();
    if (!stream)
        return false;
    u8 head[ResourceCache::RecordHeadSize + 4];
    if (stream->read_bytes(sizeof(head), head) != sizeof(head)) {
        Log::error(Category, "record of \"%s\" is cut short in its head\n", name.text());
        return false;
    }
    // The record's size word counts the 12 head bytes after it, the length word
    // and the text: a length reaching past that is refused before anything is read.
    u32 record_size = stream_bytes::le32(head);
    u32 length = stream_bytes::le32(head + ResourceCache::RecordHeadSize);
    u32 room = record_size >= ResourceCache::RecordHeadSize ? record_size - ResourceCache::RecordHeadSize : 0;
    if (record_size < ResourceCache::RecordHeadSize || length > room) {
        Log::error(Category, "record of \"%s\" holds no text of %u bytes (record size %u)\n", name.text(), length,
                   record_size);
        return false;
    }
    // The record's own size is only a claim: the text must be in the stream too.
    if (!ResourceCache::record_holds(stream, length, Category, name.text()))
        return false;
    if (length) {
        _text = static_cast<char *>(mem_std()->alloc(length));
        if (!_text) {
            Log::error(Category, "no memory for \"%s\" (%u bytes)\n", name.text(), length);
            return false;
        }
        if (stream->read_bytes(length, _text) != length) {
            Log::error(Category, "record of \"%s\" is cut short\n", name.text());
            _unload();
            return false;
        }
    }
    _size = length;
    mem_size = length;
    return true;
}

bool LuaScript::_unload() {
    if (_text)
        mem_std()->free(_text);
    _text = nullptr;
    _size = 0;
    mem_size = 0;
    return true;
}
