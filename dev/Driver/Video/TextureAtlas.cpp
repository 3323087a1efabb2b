// Texture atlases: the IMGS record (name table, pages, image rectangles), lookups
// of images by wildcard pattern, and the atlas resource pool. A record is checked
// against its own size before anything is copied, so a broken one is refused with
// a log line and leaves the atlas empty.
#include "Driver/Video/TextureAtlas.h"

#include "Core/Base/Convert.h"
#include "Core/Text/AString.h"
#include "Core/Base/Assert.h"
#include "Core/Text/Hash.h"
#include "Core/Text/HString.h"
#include "Core/Debug/Log.h"
#include "Core/Resource/ResourceCache.h"
#include "Core/IO/Stream.h"
#include "Core/IO/StreamBytes.h"
#include "Core/Text/StringUtil.h"
#include "D3D9/d3d9.h"
#include "Driver/Video/Render.h"
#include "Driver/Video/Texture.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Turns an IMGS record into texture pages and named images, and finds those images again by exact
// name or by wildcard. _construct empties the atlas, then reads names, pages and images in that
// order, because an image refers to its name and its page by index. A reader that returns false
// makes _construct empty the atlas again, while an image with a bad index or rectangle is merely
// skipped. The pool and the device pointer are shared by all atlases, and set_render must have
// supplied a device before a record with pages is loaded.
const char *const Category = "TextureAtlas";
const u32 PageHeadSize = 12;  // width, height, pixel byte count
const u32 ImageRecordSize = 24; // name index, page index, four floats

ResourcePoolImpl<TextureAtlas> *atlas_pool = nullptr;
Render *atlas_render = nullptr;

// Gives 0 once the cursor has passed `end`. Without the test the unsigned difference would wrap: a
// cursor at 120 and an end of 100 would give 4294967276 bytes left.
u32 left_in(InStream *stream, u32 end) {
    u32 at = stream->cur_pos();
    return at < end ? end - at : 0;
}

// A texture coordinate inside the page: 0..1, which NaN and the infinities are not.
bool on_page(f32 coordinate) { return coordinate >= 0.0f && coordinate <= 1.0f; }

} // namespace

// The pool makes an atlas empty; _load fills it from the stream.
template <> TextureAtlas *ResourcePoolImpl<TextureAtlas>::Create(const char *name) { return new TextureAtlas(name); }

TextureAtlas::TextureAtlas(const char *name)
    : Resource(name), _names(mem_str()), _images(mem_tmp()), _names_by_key(mem_tmp()), _pages(mem_tmp()) {}

TextureAtlas::~TextureAtlas() { _destroy(); }

// Images are deleted through _images alone, since _names_by_key only borrows text from _names.
// Each table is emptied after its objects are deleted, so a repeated call, or the destructor after
// a failed load, frees nothing twice.
void TextureAtlas::_destroy() {
    _names._destroy();
    for (auto &pair : _images)
        delete pair.value;
    _images.clear();
    _names_by_key.clear();
    for (Texture *page : _pages)
        delete page;
    _pages.clear();
}

bool TextureAtlas::_construct(InStream *stream) {
    if (!stream)
        assert_throw("video_TextureAtlas", __LINE__, "TextureAtlas::_construct", "stream");
    _destroy();

    const u32 p = stream->cur_pos();
    u8 head[ResourceCache::RecordHeadSize];
    if (stream->read_bytes(sizeof(head), head) != sizeof(head)) {
        Log::error(Category, "record of \"%s\" is cut short in its head\n", name.text());
        return false;
    }
    if (stream->read_LE_uint32() != Magic)
        return false;
    // The size word counts the bytes after itself, so a record starting at 100 with a size of 60
    // ends at 164. The sum is made in 64 bits, or a huge size would wrap to a small end and pass
    // the test below.
    const u64 end = u64(p) + 4 + stream_bytes::le32(head);
    if (end > stream->size()) {
        Log::error(Category, "record of \"%s\" runs past the end of its package\n", name.text());
        return false;
    }
    const u32 record_end = u32(end);

    if (!_names.construct(*stream) || stream->cur_pos() > record_end) {
        Log::error(Category, "names of \"%s\" do not fit its record\n", name.text());
        _destroy();
        return false;
    }

    const u32 page_count = stream->read_LE_uint32();
    // Every page needs at least its 12-byte head, so an absurd count is refused before any page is
    // read. In 32 bits a count of 0x40000000 times 12 would wrap to 0 and pass.
    if (u64(page_count) * PageHeadSize > left_in(stream, record_end)) {
        Log::error(Category, "%u pages do not fit the record of \"%s\"\n", page_count, name.text());
        _destroy();
        return false;
    }
    for (u32 i = 0; i < page_count; ++i) {
        if (!_read_page(stream, i, record_end)) {
            _destroy();
            return false;
        }
    }

    const u32 image_count = stream->read_LE_uint32();
    if (image_count == 0)
        return true;
    // Image records have a fixed size, so this one test covers them all and _read_image needs no
    // end to check against.
    if (u64(image_count) * ImageRecordSize > left_in(stream, record_end)) {
        Log::error(Category, "%u images do not fit the record of \"%s\"\n", image_count, name.text());
        _destroy();
        return false;
    }
    for (u32 i = 0; i < image_count; ++i) {
        if (!_read_image(stream, i)) {
            _destroy();
            return false;
        }
    }
    return true;
}

// Reads a page head, then copies its pixels straight into a locked texture. The page joins _pages
// only at the end, so a failure after its creation must delete it here.
bool TextureAtlas::_read_page(InStream *stream, u32 index, u32 record_end) {
    const u32 w = stream->read_LE_uint32();
    const u32 h = stream->read_LE_uint32();
    const u32 bytes = stream->read_LE_uint32();
    // Four bytes a pixel: a 256 x 128 page must declare exactly 131072 bytes, and any other figure
    // fails the whole load.
    const u64 want = u64(w) * h * 4;
    if (bytes != want) {
        Log::error(Category, "page %u of \"%s\" holds %u bytes, %ux%u pixels need %llu\n", index, name.text(), bytes,
                   w, h, static_cast<unsigned long long>(want));
        return false;
    }
    if (bytes > left_in(stream, record_end)) {
        Log::error(Category, "page %u of \"%s\" runs past the end of its record\n", index, name.text());
        return false;
    }
    // The device is first needed here, so a record without pages loads even when none is set.
    Render *render = atlas_render;
    if (!render) {
        Log::error(Category, "no video device to hold the pages of \"%s\"\n", name.text());
        return false;
    }
    AString page_name;
    // Page 3 of an atlas named "ui:icons" becomes "ui:icons.tex-03".
    page_name.format("%s.tex-%02u", name.text(), index);
    Texture *page = render->create_texture(page_name.text());
    if (!page)
        return false;
    if (!page->construct_empty(Texture::typePlain, D3DFMT_A8R8G8B8, w, h, 1)) {
        delete page;
        return false;
    }
    u32 pitch = 0;
    u8 *bits = static_cast<u8 *>(page->lock(0, &pitch));
    if (!bits) {
        delete page; // the lock has said why
        return false;
    }
    const u32 row_bytes = w * 4;
    if (pitch == row_bytes) {
        stream->read_bytes(bytes, bits);
    } else {
        // The texture may pad its rows: 100 pixels take 400 bytes, and with a pitch of 512 the
        // second row starts at byte 512 while the stream goes on at byte 400. Were the pitch the
        // smaller one, the rest of each row would be skipped to keep the stream in step.
        const u32 keep = row_bytes < pitch ? row_bytes : pitch;
        for (u32 y = 0; y < h; ++y) {
            stream->read_bytes(keep, bits + size_t(y) * pitch);
            stream->skip(row_bytes - keep);
        }
    }
    page->unlock(0);
    // An append that could not grow the array shows only in the unchanged count; the page would
    // then have no owner.
    const u32 before = _pages.count();
    _pages.append(page);
    if (_pages.count() == before) {
        delete page;
        return false;
    }
    return true;
}

// All six fields are read before any check, so a skipped image leaves the cursor at the next
// record. A skipped image returns true to keep the load going; false means that memory or a table
// insertion failed, and ends it.
bool TextureAtlas::_read_image(InStream *stream, u32 index) {
    const u32 name_index = stream->read_LE_uint32();
    const u32 page_index = stream->read_LE_uint32();
    const f32 u1 = stream->read_LE_float();
    const f32 v1 = stream->read_LE_float();
    const f32 u2 = stream->read_LE_float();
    const f32 v2 = stream->read_LE_float();
    if (name_index >= _names.count()) {
        Log::error(Category, "image %u of \"%s\" names entry %u of %u names, skipped\n", index, name.text(),
                   name_index, _names.count());
        return true;
    }
    const char *image_name = _names[name_index];
    if (page_index >= _pages.count()) {
        Log::error(Category, "image \"%s\" of \"%s\" lies on page %u of %u pages, skipped\n", image_name, name.text(),
                   page_index, _pages.count());
        return true;
    }
    if (!on_page(u1) || !on_page(v1) || !on_page(u2) || !on_page(v2)) {
        Log::error(Category, "image \"%s\" of \"%s\" has the rectangle (%g, %g)-(%g, %g) outside its page, skipped\n",
                   image_name, name.text(), double(u1), double(v1), double(u2), double(v2));
        return true;
    }
    TextureImage *image = new (std::nothrow) TextureImage;
    if (!image)
        return false;
    image->set_frame(_pages[page_index], u1, v1, u2, v2);
    // The same hash keys both tables, which lets get_images go from a matched name to its image,
    // and info from an image to its name.
    const u32 key = hash_string(image_name);
    TextureImage **held = _images.find(key);
    if (held) {
        // A later image of the same name takes the place of the earlier one.
        delete *held;
        *held = image;
    } else if (!_images.insert(key, image)) {
        delete image;
        return false;
    }
    // _images already owns the image here, so a failure does not delete it; _construct then frees
    // it through _destroy.
    return _names_by_key.insert(key, image_name) != nullptr;
}

// The atlas keeps ownership of the result, and a later load or _destroy deletes it.
TextureImage *TextureAtlas::find_image(const char *image_name) {
    TextureImage **held = _images.find(hash_string(image_name ? image_name : ""));
    return held ? *held : nullptr;
}

// Matching names are gathered and sorted before their frames are fetched, so the result does not
// depend on the order in which the table is walked.
u32 TextureAtlas::get_images(const char *pattern, Array<TextureImage::Frame> *img) {
    if (!img)
        assert_throw("video_TextureAtlas", __LINE__, "TextureAtlas::get_images", "img");
    if (!pattern)
        pattern = "";
    Array<const char *> matched(mem_tmp());
    for (const auto &pair : _names_by_key)
        if (WildcardMatch(pattern, pair.value))
            matched.append(pair.value);
    if (matched.count() == 0)
        return 0;
    // strcmp orders by bytes taken as unsigned, a name before its own continuations.
    std::sort(matched.begin(), matched.end(), [](const char *a, const char *b) { return strcmp(a, b) < 0; });
    img->clear();
    for (const char *image_name : matched) {
        TextureImage **image = _images.find(hash_string(image_name));
        if (image)
            img->append((*image)->get_frame(0));
        else
            Log::error(Category, "image \"%s\" not found in \"%s\"\n", image_name, name.text());
    }
    // The result counts names, not frames: three matches of which one is missing from _images
    // leave two frames in `img` and return 3.
    return matched.count();
}

void TextureAtlas::info(int level) {
    (void)level;
    Log::print("  %s\n", name.text());
    Log::print("    tex pages:\n");
    for (u32 i = 0; i < _pages.count(); ++i)
        Log::print("      [%02u] \"%s\" %ux%u\n", i, _pages[i]->name.text(), u32(_pages[i]->width),
                   u32(_pages[i]->height));
    Log::print("        images:\n");
    // Numbers the lines as the table is walked; it is not the image's index in the record.
    u32 n = 0;
    for (const auto &pair : _images) {
        const char *const *image_name = _names_by_key.find(pair.key);
        const TextureImage::Frame &frame = pair.value->get_frame(0);
        Vector2<float> size = frame.size();
        Log::print("          [%02u] \"%s\" %ux%u\n", n++, image_name ? *image_name : "", u32(clamp_to_i32(size.x)),
                   u32(clamp_to_i32(size.y)));
    }
}

TextureAtlas *TextureAtlas::get(const char *name) {
    static HString class_name("TextureAtlas");
    HString full_name(name ? name : "");
    return static_cast<TextureAtlas *>(ResourceCache::Instance()->get_resource(&class_name, &full_name));
}

ResourcePoolImpl<TextureAtlas> *TextureAtlas::pool() { return atlas_pool; }

void TextureAtlas::set_render(Render *render) { atlas_render = render; }

void TextureAtlas::create_pool() {
    if (!atlas_pool)
        atlas_pool = new ResourcePoolImpl<TextureAtlas>("TextureAtlas");
    ResourceCache *cache = ResourceCache::Instance();
    // Registered once, however often the video system comes up.
    if (cache->find_pool(atlas_pool->class_id()->hash()) != atlas_pool)
        cache->register_pool(atlas_pool);
}

// The cache must drop its pointer before the pool is deleted. Resetting atlas_pool makes a second
// call return at once and lets create_pool build a new pool.
void TextureAtlas::destroy_pool() {
    if (!atlas_pool)
        return;
    ResourceCache *cache = ResourceCache::Instance();
    if (cache->find_pool(atlas_pool->class_id()->hash()) == atlas_pool)
        cache->unregister_pool(atlas_pool);
    delete atlas_pool;
    atlas_pool = nullptr;
}
