// Texture images: binding a name to the frames of an atlas, and the dummy frame that
// out-of-range requests get.
#include "Driver/Video/TextureImage.h"

#include "Core/Debug/Log.h"
#include "Core/Text/StringUtil.h"
#include "Driver/Video/Texture.h"
#include "Driver/Video/TextureAtlas.h"

namespace {
// One constant shared by all images. Its null texture makes size() return (0, 0), and a caller
// that reads the texture itself has to test it for null first.
const TextureImage::Frame dummy_frame = {nullptr, 0.0f, 0.0f, 0.0f, 0.0f};
}

Vector2<float> TextureImage::Frame::size() const {
    if (!texture)
        return Vector2<float>(0.0f, 0.0f);
    // The span in page coordinates times the page size: u from 0.25 to 0.5 on a page 256 wide
    // gives 64 pixels. Swapped corners give a negative size.
    return Vector2<float>((u2 - u1) * float(texture->width), (v2 - v1) * float(texture->height));
}

TextureImage::TextureImage() : _frames(mem_tmp()) {}

TextureImage::~TextureImage() {}

u32 TextureImage::construct(const char *name) {
    AString atlas_name, pattern;
    StringUtil::split_extension(name ? name : "", &atlas_name, &pattern);
    // A name lacking either part is refused before anything changes, so the image keeps its
    // earlier frames and name.
    if (atlas_name.is_empty() || pattern.is_empty())
        return 0;
    // Cleared before the lookup, so a missing atlas leaves the image without frames instead of
    // with those of the former name.
    _frames.clear();
    u32 found = 0;
    TextureAtlas *atlas = TextureAtlas::get(atlas_name.text());
    if (atlas)
        found = atlas->get_images(pattern.text(), &_frames);
    else
        Log::error("TextureImage", "tex-atlas \"%s\" not found\n", atlas_name.text());
    // Kept also after a failure, so that reconstruct can try again later.
    _name.set(name);
    return found;
}

void TextureImage::reconstruct() {
    if (_name.is_empty())
        return;
    AString again(_name); // construct overwrites the stored name
    construct(again.text());
}

void TextureImage::assign(const TextureImage &other) {
    if (&other == this)
        return;
    _frames = other._frames;
    _name = other._name;
}

void TextureImage::set_frame(Texture *texture, f32 u1, f32 v1, f32 u2, f32 v2) {
    // Without a name reconstruct() does nothing, so it cannot replace this frame with atlas
    // images.
    _name.set("");
    _frames.clear();
    Frame frame = {texture, u1, v1, u2, v2};
    _frames.append(frame);
}

const TextureImage::Frame &TextureImage::get_frame(u32 index) const {
    // The index is unsigned, so this one test covers every bad value, and an image without frames
    // gets the dummy for any index. A reference into the array holds only until the frames change.
    if (index < _frames.count())
        return _frames[index];
    Log::info("TextureImage", "construct_wildcard : %s \n", _name.text());
    Log::warning("TextureImage", "invalid frame requested (%u/%u),returning dummy\n", index, _frames.count());
    return dummy_frame;
}
