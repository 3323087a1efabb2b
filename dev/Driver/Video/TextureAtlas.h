// Texture atlases: A8R8G8B8 texture pages and named rectangles on them, loaded from
// "IMGS" package records into the resource class "TextureAtlas".
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashTab.h"
#include "Core/Containers/NameTable.h"
#include "Core/Resource/Resource.h"
#include "Core/Base/Types.h"
#include "Driver/Video/TextureImage.h"

class InStream;
class Render;
class Texture;

class TextureAtlas : public Resource {
public:
    enum : u32 { Magic = 0x53474D49 }; // "IMGS"

    // The full name ("package:own name"); the atlas starts empty.
    explicit TextureAtlas(const char *name);
    ~TextureAtlas() override;

    void info(int level) override;
    bool _load(InStream *stream) override { return _construct(stream); }
    // The pages live in the managed pool, which a device reset leaves alone.
    bool _restore() override { return true; }
    // Pages and images stay until the atlas goes.
    bool _unload() override { return true; }

    // Reads an IMGS record (the stream at its size word); whatever an earlier load
    // left is discarded first.
    bool _construct(InStream *stream);
    // Empties the atlas: names, images and pages.
    void _destroy();

    // Replaces `img` with the first frame of every image whose name matches the
    // wildcard pattern, in ascending byte order of the names, and returns the number
    // of matching names. With none, `img` is left as it was.
    u32 get_images(const char *pattern, Array<TextureImage::Frame> *img);

    u32 page_count() const { return _pages.count(); }
    Texture *page(u32 i) const { return _pages[i]; }
    u32 image_count() const { return _images.count(); }
    // The image of that exact name, or null.
    TextureImage *find_image(const char *image_name);

    // The loaded atlas of that full name, or null (with the cache's warning).
    static TextureAtlas *get(const char *name);
    // The pool of the class, made and registered with the cache by the video system.
    static void create_pool();
    static void destroy_pool();
    static ResourcePoolImpl<TextureAtlas> *pool();
    // The device every atlas puts its pages on, handed in by the video system that
    // made it; null while there is none. Not owned.
    static void set_render(Render *render);

private:
    bool _read_page(InStream *stream, u32 index, u32 record_end);
    bool _read_image(InStream *stream, u32 index);

    NameTable _names;
    HashTab<TextureImage *> _images;
    HashTab<const char *> _names_by_key;
    Array<Texture *> _pages;
};

template <> TextureAtlas *ResourcePoolImpl<TextureAtlas>::Create(const char *name);
