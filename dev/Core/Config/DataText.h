// Text rules shared by the configuration readers and writers: how an untyped value
// gets its type, character classes, and where over-long texts may be cut.
#pragma once

#include "Core/Base/Types.h"

class DataTree;
class InStream;
template <class T> class Array;

namespace data_text {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_alnum(char c) { return is_digit(c) || is_letter(c); }

// The value of an untyped entry: the bool words ("true"/"yes", "false"/"no", and
// with xml_words also "OK"/"FAILED", in any case), digits with an optional sign
// and at most one '.', or else a text.
enum ValueKind { KindText, KindNumber, KindBool };
ValueKind classify(const char *value, bool xml_words, f32 *number, bool *flag);

// The length of `text` without a UTF-8 sequence left incomplete at its end, so a
// text cut at a byte count stays valid.
u32 utf8_complete(const char *text, u32 length);

// Everything from the stream's position to its end, with a NUL after it and a
// leading UTF-8 byte-order mark dropped. False when no memory could be had.
bool read_all(InStream *stream, Array<char> *out);

// Where every parse starts: `tree` emptied to its root alone, which becomes the one
// entry of `stack`. False when that could not be made.
bool start_tree(DataTree *tree, Array<u32> *stack);

// The front of every parse of a stream: read_all, with a missing stream or tree and a
// failed read logged under `category` (the read naming `name`). False after the log.
bool read_for_parse(InStream *stream, const DataTree *tree, const char *name, const char *category, Array<char> *out);

} // namespace data_text
