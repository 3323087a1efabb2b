// Texture records ("TEX1": a DDS image, four sampler bytes and the closing tag) and
// DDS files written from a texture. Every level is sized from its dimensions and
// copied row by row when the record's rows and the locked rows differ, so a record
// can never write past a level or read past its own end.
#include "Driver/Video/TextureDX9.h"

#include "Core/Containers/Array.h"
#include "Core/Base/Assert.h"
#include "Core/IO/FileSystem.h"
#include "Core/Debug/Log.h"
#include "Core/Resource/Resource.h"
#include "Core/Resource/ResourceCache.h"
#include "Core/IO/Stream.h"
#include "Core/IO/StreamBytes.h"
#include "Driver/Video/DXT.h"
#include "Driver/Video/RenderDX9.h"
#include "Driver/Video/TextureDDS.h"

#include <cstring>

namespace {

const char *const Category = "TextureDX9";

const u32 Tex1Tag = 0x31584554; // "TEX1"
// Record head, DDS magic and header, sampler bytes and tag: a record without image data.
const u32 Tex1Overhead = 148;

const u32 CubeFaceBits[6] = {DDSCAPS2_CUBEMAP_POSITIVEX, DDSCAPS2_CUBEMAP_NEGATIVEX, DDSCAPS2_CUBEMAP_POSITIVEY,
                             DDSCAPS2_CUBEMAP_NEGATIVEY, DDSCAPS2_CUBEMAP_POSITIVEZ, DDSCAPS2_CUBEMAP_NEGATIVEZ};

bool software_dxt_flag = false;

u32 level_extent(u32 size, u32 level) {
    u32 v = level < 32 ? size >> level : 0;
    return v ? v : 1;
}

// Where the record keeps the levels of one face: row length and row count of each
// level in turn, sized from the dimensions (and for pixels from the header's pitch).
class RecordLevels {
public:
    RecordLevels(const DDSHeader &header, bool blocks)
        : _header(header), _blocks(blocks), _full_pitch(u64(header.width) * 4),
          _given_pitch((header.flags & DDSD_PITCH) && header.pitch_or_linear_size ? header.pitch_or_linear_size
                                                                                   : _full_pitch),
          _pitch(_given_pitch) {}

    // Levels are taken in order from 0, once per face. False when the record's
    // pitch of a level is shorter than the level's row of pixels.
    bool rows_of(u32 level, u64 *row_bytes, u32 *rows) {
        const u32 w = level_extent(_header.width, level), h = level_extent(_header.height, level);
        if (!_blocks) {
            // Unpadded rows follow the level's width; padded ones halve as the format
            // of such records has them.
            if (level == 0)
                _pitch = _given_pitch;
            else
                _pitch = _given_pitch == _full_pitch ? u64(w) * 4 : (_pitch / 2 + 3) & ~u64(3);
            *row_bytes = _pitch;
            *rows = h;
            return _pitch >= u64(w) * 4;
        }
        const u32 fourcc = _header.pixel_format.fourcc;
        *row_bytes = u64(dxt_blocks(w)) * dxt_block_size(fourcc);
        *rows = dxt_blocks(h);
        return true;
    }

    u64 pitch() const { return _pitch; }

private:
    const DDSHeader &_header;
    bool _blocks;
    u64 _full_pitch, _given_pitch, _pitch;
};

u32 face_count(const DDSHeader &header) {
    if (!header.is_cube())
        return 1;
    u32 n = 0;
    for (u32 bit : CubeFaceBits)
        n += (header.caps2 & bit) ? 1 : 0;
    return n;
}

// Everything the header announces must be in the record before a texture of its
// size is made: a short record is refused with a log line, and a pitch that cannot
// hold its rows or a cube whose faces are not square with it.
bool image_fits(const DDSHeader &header, bool blocks, u64 data_left, const char *name) {
    if (header.width == 0 || header.height == 0) {
        Log::error(Category, "texture \"%s\" of %ux%u has no pixels\n", name, header.width, header.height);
        return false;
    }
    const u32 faces = face_count(header);
    if (header.is_cube() && (faces == 0 || header.width != header.height)) {
        Log::error(Category, "cube texture \"%s\" of %ux%u with %u faces cannot be made\n", name, header.width,
                   header.height, faces);
        return false;
    }
    const u32 levels = header.level_count();
    RecordLevels walk(header, blocks);
    u64 per_face = 0;
    for (u32 level = 0; level < levels; ++level) {
        u64 row_bytes;
        u32 rows;
        if (!walk.rows_of(level, &row_bytes, &rows)) {
            Log::error(Category, "pitch %llu of \"%s\" is shorter than the %u pixels of a row of level %u\n",
                       static_cast<unsigned long long>(walk.pitch()), name, level_extent(header.width, level), level);
            return false;
        }
        per_face += row_bytes * rows;
    }
    const u64 needed = per_face * faces;
    if (needed > data_left) {
        Log::error(Category,
                   "image data of \"%s\" holds %llu bytes; %u level(s) of %ux%u in %u face(s) need %llu\n", name,
                   static_cast<unsigned long long>(data_left), levels, header.width, header.height, faces,
                   static_cast<unsigned long long>(needed));
        return false;
    }
    return true;
}

bool is_32bit_format(u32 format) {
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8B8G8R8;
}

// Moves `rows` rows of `row_bytes` from the stream into `rows_there` rows that lie
// `pitch` apart; what does not fit is passed over.
void copy_rows(InStream *stream, u8 *dest, u32 pitch, u32 rows_there, u64 row_bytes, u32 rows) {
    if (row_bytes == pitch && rows <= rows_there) {
        stream->read_bytes(u32(row_bytes * rows), dest); // the record's rows are the level's rows
        return;
    }
    u32 keep = u32(row_bytes < pitch ? row_bytes : pitch);
    for (u32 r = 0; r < rows; ++r) {
        if (r < rows_there) {
            stream->read_bytes(keep, dest + size_t(r) * pitch);
            if (row_bytes > keep)
                stream->skip(u32(row_bytes - keep));
        } else {
            stream->skip(u32(row_bytes));
        }
    }
}

} // namespace

void TextureDX9::set_software_dxt(bool always) { software_dxt_flag = always; }

bool TextureDX9::_device_takes(u32 fmt) const {
    for (const Texture::FormatInfo &info : _render9->texture_formats())
        if (info.format == fmt)
            return true;
    return false;
}

bool TextureDX9::_load(InStream *stream) {
    ASSERT_AT("video_TextureDX9", __LINE__, stream);
    const u32 p = stream->cur_pos();
    u8 head[ResourceCache::RecordHeadSize];
    if (stream->read_bytes(sizeof(head), head) != sizeof(head)) {
        Log::error(Category, "record of \"%s\" is cut short in its head\n", name.text());
        return false;
    }
    const u32 size = stream_bytes::le32(head);
    const u64 end = u64(p) + 4 + size;
    if (size < Tex1Overhead || end > stream->size()) {
        Log::error(Category, "record of \"%s\" has the size %u, which %s\n", name.text(), size,
                   size < Tex1Overhead ? "cannot hold a DDS header" : "runs past the end of its package");
        return false;
    }

    stream->seek(p + size);
    const u32 tag = stream->read_LE_uint32();
    stream->seek(p + ResourceCache::RecordHeadSize);
    if (tag != Tex1Tag) {
        char text[5];
        stream_bytes::put_le32(reinterpret_cast<u8 *>(text), tag);
        text[4] = 0;
        Log::error(Category, "invalid signature \"%s\", expected \"%s\"\n", text, "TEX1");
        return false;
    }
    if (stream->read_LE_uint32() != DDSMagic) {
        Log::error(Category, "not a valid DDS\n");
        return false;
    }
    DDSHeader header;
    header.read(stream); // the size check above keeps all 124 bytes inside the record
    Resource::unload();

    // The image data ends where the sampler bytes begin.
    const u32 data_end = p + size - 4;
    const u32 data_at = stream->cur_pos();
    const u64 data_left = data_at < data_end ? data_end - data_at : 0;
    const DDSPixelFormat &pf = header.pixel_format;
    bool loaded;
    if (header.has_fourcc()) {
        if (pf.fourcc != FourCC_DXT1 && pf.fourcc != FourCC_DXT3 && pf.fourcc != FourCC_DXT5) {
            Log::error(Category, "unsupported four-CC code (%c%c%c%c)\n", char(pf.fourcc), char(pf.fourcc >> 8),
                       char(pf.fourcc >> 16), char(pf.fourcc >> 24));
            return false;
        }
        if (!image_fits(header, true, data_left, name.text()))
            return false;
        loaded = _load_dxt(stream, header, data_end);
    } else {
        if (pf.rgb_bit_count != 32) {
            Log::error(Category, "unsupported bpp (%u), aborting load\n", pf.rgb_bit_count);
            return false;
        }
        if (!image_fits(header, false, data_left, name.text()))
            return false;
        loaded = _load_argb(stream, header, data_end);
    }
    if (!loaded) {
        _unload();
        return false;
    }

    if (_tex9)
        _tex9->PreLoad();
    if (stream->cur_pos() != data_end)
        Log::warning(Category, "\"%s\": %u bytes of image data not used\n", name.text(),
                     stream->cur_pos() < data_end ? data_end - stream->cur_pos() : 0);
    stream->seek(data_end);
    address_u = stream->read_uint8();
    address_v = stream->read_uint8();
    min_filter = mag_filter = stream->read_uint8();
    mip_filter = stream->read_uint8();
    return true;
}

bool TextureDX9::_load_dxt(InStream *stream, const DDSHeader &header, u32 data_end) {
    const u32 fourcc = header.pixel_format.fourcc;
    const u32 t = header.is_cube() ? u32(typeCube) : u32(typePlain);
    const u64 first = dxt_level_bytes(fourcc, level_extent(header.width, 0), level_extent(header.height, 0));
    if ((header.flags & DDSD_LINEARSIZE) && header.pitch_or_linear_size && header.pitch_or_linear_size != first)
        Log::warning(Category, "\"%s\": linear size %u does not fit %ux%u, reading the %llu bytes the size needs\n",
                     name.text(), header.pitch_or_linear_size, header.width, header.height,
                     static_cast<unsigned long long>(first));
    const bool decode = software_dxt_flag || !_device_takes(fourcc);
    if (!construct_empty(t, decode ? u32(D3DFMT_A8R8G8B8) : fourcc, header.width, header.height,
                         header.level_count()))
        return false;
    return _read_levels(stream, header, data_end, decode ? LevelBlocksDecoded : LevelBlocks);
}

bool TextureDX9::_load_argb(InStream *stream, const DDSHeader &header, u32 data_end) {
    const u32 t = header.is_cube() ? u32(typeCube) : u32(typePlain);
    if (!construct_empty(t, D3DFMT_A8R8G8B8, header.width, header.height, header.level_count()))
        return false;
    return _read_levels(stream, header, data_end, LevelPixels);
}

bool TextureDX9::_read_levels(InStream *stream, const DDSHeader &header, u32 data_end, LevelKind kind) {
    const bool cube = type == typeCube;
    const u32 fourcc = header.pixel_format.fourcc;
    const u32 file_levels = header.level_count();
    // A device without mip-mapped cubes, or a chain shorter than the record's, holds fewer.
    const u32 held = level_count();
    const u32 load_levels = file_levels < held ? file_levels : held;

    for (u32 face = 0; face < (cube ? 6u : 1u); ++face) {
        if (cube && !(header.caps2 & CubeFaceBits[face]))
            continue;
        RecordLevels walk(header, kind != LevelPixels);
        for (u32 level = 0; level < file_levels; ++level) {
            const u32 w = level_extent(header.width, level), h = level_extent(header.height, level);
            u64 row_bytes;
            u32 rows;
            if (!walk.rows_of(level, &row_bytes, &rows))
                return false; // refused before the texture was made
            const u64 bytes = row_bytes * rows;
            const u32 at = stream->cur_pos();
            const u64 left = at < data_end ? data_end - at : 0;
            if (level >= load_levels) {
                // Levels the texture does not hold are passed over, so the next face
                // starts where it should.
                if (bytes > left)
                    break;
                stream->skip(u32(bytes));
                continue;
            }
            if (bytes > left) {
                Log::error(Category, "image data of \"%s\" ends inside level %u (%llu bytes needed, %llu left)\n",
                           name.text(), level, static_cast<unsigned long long>(bytes),
                           static_cast<unsigned long long>(left));
                return false;
            }
            u32 locked_pitch = 0;
            u8 *bits = static_cast<u8 *>(_lock_level(cube, face, level, &locked_pitch));
            if (!bits) {
                stream->skip(u32(bytes)); // the lock has said why; the level stays empty
                continue;
            }
            u32 dw = 0, dh = 0;
            _level_size(level, &dw, &dh);
            if (kind == LevelBlocks) {
                copy_rows(stream, bits, locked_pitch, dh ? dxt_blocks(dh) : 0, row_bytes, rows);
            } else if (kind == LevelPixels) {
                copy_rows(stream, bits, locked_pitch, dh, row_bytes, rows);
            } else {
                Array<u8> blocks(mem_tmp());
                Array<u32> pixels(mem_tmp());
                if (!blocks.resize(u32(bytes)) || !pixels.resize(w * h)) {
                    Log::error(Category, "no memory to decode level %u of \"%s\"\n", level, name.text());
                    stream->skip(u32(bytes));
                } else {
                    stream->read_bytes(u32(bytes), blocks.data());
                    decode_dxt_blocks(fourcc, blocks.data(), u32(bytes), w, h, pixels.data(), w);
                    u32 copy_w = (w < dw ? w : dw) * 4;
                    if (copy_w > locked_pitch)
                        copy_w = locked_pitch;
                    for (u32 y = 0; y < h && y < dh; ++y)
                        memcpy(bits + size_t(y) * locked_pitch, pixels.data() + size_t(y) * w, copy_w);
                }
            }
            _unlock_level(cube, face, level);
        }
    }
    return true;
}

bool TextureDX9::save(const char *path) {
    ASSERT_AT("video_TextureDX9", __LINE__, _basetex9);
    FileSystem *fs = FileSystem::Instance();
    OutStream *out = fs->open_output(path);
    if (!out)
        return false;

    const bool cube = type == typeCube;
    const bool blocks = is_dxt_fourcc(format);
    const u32 levels = level_count();
    DDSHeader header;
    header.size = DDSHeaderSize;
    header.flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT;
    header.height = u32(height);
    header.width = u32(width);
    header.mip_map_count = levels;
    header.caps = levels ? u32(DDSCAPS_COMPLEX | DDSCAPS_MIPMAP | DDSCAPS_TEXTURE) : u32(DDSCAPS_TEXTURE);
    if (cube)
        header.caps2 = DDSCAPS2_CUBEMAP | DDSCAPS2_CUBEMAP_ALLFACES;
    header.pixel_format.size = 32;
    if (blocks) {
        header.pixel_format.flags = DDPF_FOURCC;
        header.pixel_format.fourcc = format;
    } else if (format == D3DFMT_A8R8G8B8) {
        header.pixel_format.flags = DDPF_ALPHAPIXELS | DDPF_RGB;
        header.pixel_format.rgb_bit_count = 32;
        header.pixel_format.r_mask = 0x00FF0000;
        header.pixel_format.g_mask = 0x0000FF00;
        header.pixel_format.b_mask = 0x000000FF;
        header.pixel_format.a_mask = 0xFF000000;
    }

    bool ok = out->write_LE_uint32(DDSMagic) != 0;
    bool header_written = false;
    for (u32 face = 0; face < (cube ? 6u : 1u); ++face) {
        for (u32 level = 0; level < levels; ++level) {
            u32 pitch = 0;
            const u8 *bits = static_cast<const u8 *>(_lock_level(cube, face, level, &pitch));
            if (!bits) {
                fs->close(out);
                return false;
            }
            u32 w = 0, h = 0;
            _level_size(level, &w, &h);
            // Rows are written without padding, so the pitch in the header holds for
            // every level a reader sizes from the dimensions.
            u32 rows = blocks ? dxt_blocks(h) : h;
            u32 row_bytes = blocks ? dxt_blocks(w) * dxt_block_size(format) : is_32bit_format(format) ? w * 4 : pitch;
            if (row_bytes > pitch)
                row_bytes = pitch;
            if (!header_written) {
                if (blocks) {
                    header.flags |= DDSD_LINEARSIZE;
                    header.pitch_or_linear_size = row_bytes * rows;
                } else {
                    header.flags |= DDSD_PITCH;
                    header.pitch_or_linear_size = row_bytes;
                }
                ok = header.write(out) && ok;
                header_written = true;
            }
            if (row_bytes == pitch) {
                ok = out->write_bytes(bits, row_bytes * rows) != 0 && ok;
            } else {
                for (u32 r = 0; r < rows; ++r)
                    ok = out->write_bytes(bits + size_t(r) * pitch, row_bytes) != 0 && ok;
            }
            _unlock_level(cube, face, level);
        }
    }
    fs->close(out);
    return ok;
}
