// Path, command-line and number-formatting helpers, and the '*' wildcard match.
#pragma once

#include "Core/Base/Types.h"

class AString;
template <class T> class Array;

class StringUtil {
public:
    enum { ThousandsBufferSize = 64 };

    // Writes value in groups of three digits ("1'234'567") into dest, which must
    // hold ThousandsBufferSize bytes; returns dest.
    static char *format_thousands(char *dest, i32 value, char separator);

    // Splits at the last '\\' or '/'; a lone leading separator stays with the name.
    static void split_path(const char *path, AString *directory, AString *file_name);
    // Splits at the last '.' of the whole text.
    static void split_extension(const char *name, AString *base, AString *extension);
    // Splits at the first ':'; without one neither output is touched.
    static void split_prefix(const char *text, AString *prefix, AString *rest);
    // Cleans a path in place: blanks, quotes, separators, "." and ".." components.
    static void normalize_path(char *path);
    // "C:\..." or "C:/...".
    static bool is_absolute_path(const char *text);
    // Cuts text in place at the delimiters; returns the number of tokens.
    static u32 tokenize(char *text, const char *delimiters, Array<const char *> *tokens);
    // Cuts a command line in place into words, double quotes grouping blanks.
    // False for an empty quoted word or a missing closing quote.
    static bool split_args(char *text, Array<const char *> *tokens, bool keep_quotes);
};

// True when text matches pattern, in which '*' stands for any run of characters.
bool WildcardMatch(const char *pattern, const char *text);
