// The front end of the configuration readers: opens the file, picks the reader
// by the first two bytes, and the one-call LoadConfig.
#include "Core/Config/DataParser.h"

#include "Core/Config/ConfigFiles.h"
#include "Core/Config/DataText.h"
#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Core/IO/Stream.h"

static const char *const Category = "DataParser";

DataParser::DataParser() : _open_blocks(0), _largest(0) {}

DataParser::~DataParser() {}

bool DataParser::parse_text(const char *text, u32 size, const char *file_name, DataTree *tree) {
    if (!tree) {
        Log::error(Category, "no tree to parse \"%s\" into\n", file_name ? file_name : "");
        return false;
    }
    _open_blocks = 0;
    // The size is tested first so that a shorter text is never indexed. Only the very first bytes
    // count: a blank before "<?" sends the text to the CFG reader.
    if (size >= FirstBytesXml && text[0] == '<' && text[1] == '?') {
        const bool read = _xml.parse_text(text, size, file_name, tree);
        // Copied before returning, whether the read succeeded or failed, so the count belongs to
        // the reader just used.
        _open_blocks = _xml.open_blocks();
        return read;
    }
    const bool read = _cfg.parse_text(text, size, file_name, tree);
    _open_blocks = _cfg.open_blocks();
    return read;
}

bool DataParser::_within_largest(InStream *stream, const char *name) const {
    const u32 size = stream->size(), at = stream->cur_pos();
    // A position past the end gives 0 here, where the unsigned subtraction would wrap. With size
    // 100, position 40 and a bound of 50, 60 bytes remain and the stream is refused.
    const u32 bytes = at < size ? size - at : 0;
    if (!_largest || bytes <= _largest)
        return true;
    Log::error(Category, "\"%s\" is larger than %u bytes: not read\n", name, _largest);
    return false;
}

bool DataParser::parse_stream(InStream *stream, DataTree *tree) {
    _open_blocks = 0;
    // A null stream skips the size check and is logged by read_for_parse.
    if (stream && !_within_largest(stream, "stream"))
        return false;
    Array<char> text(mem_tmp());
    if (!data_text::read_for_parse(stream, tree, "stream", Category, &text))
        return false;
    // The array ends with a NUL that is not part of the text, so an empty stream has count 1 and
    // size 0.
    return parse_text(text.data(), text.count() - 1, "stream", tree);
}

bool DataParser::parse(const char *path, DataTree *tree) {
    _open_blocks = 0;
    if (!tree) {
        Log::error(Category, "no tree to parse \"%s\" into\n", path ? path : "");
        return false;
    }
    InStream *stream = config_files::open_input(path);
    if (!stream) {
        Log::error(Category, "failed to open config file \"%s\" for reading\n", path ? path : "");
        return false;
    }
    if (!_within_largest(stream, path)) {
        config_files::close(stream);
        return false;
    }
    Array<char> text(mem_tmp());
    bool read = data_text::read_all(stream, &text);
    // Closed before the result is checked, so both outcomes release the stream; the text is
    // already in memory.
    config_files::close(stream);
    if (!read) {
        Log::error(Category, "out of memory reading \"%s\"\n", path);
        return false;
    }
    return parse_text(text.data(), text.count() - 1, path, tree);
}

bool LoadConfig(const char *path, DataTree *tree) {
    // Unlike parse(), this refuses a null tree without logging.
    if (!tree)
        return false;
    static DataParser parser; // one for the whole run
    return parser.parse(path, tree);
}
