// The report-then-throw path of every precondition check.
#include "Core/Base/Assert.h"

#include <cstring>

namespace {

// Turns a failed check into a report and, where asked, an exception. assert_function_name cuts the
// return type and parameters from a compiler's pretty function text and has substitute fill in
// template arguments. That name goes with file, line and expression to g_reporter, the one
// callback shared here, null until set_assert_reporter installs one. assert_report returns
// afterwards, while assert_throw goes on to throw.
AssertReporter g_reporter = nullptr;

bool is_ident(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Appends text to out, replacing whole identifiers named in the "[with A = x; B = y]"
// list by their values, so reports name the template instance.
void substitute(const char *begin, const char *end, const char *with, const char *with_end, char *out,
                size_t &used, size_t cap) {
    // With the list "T = int", "Array<T>::append" comes out as "Array<int>::append". Matching
    // whole identifiers keeps the T in a name such as Tree untouched.
    const char *p = begin;
    while (p < end && used + 1 < cap) {
        if (is_ident(*p) && (p == begin || !is_ident(p[-1]))) {
            const char *q = p;
            while (q < end && is_ident(*q))
                ++q;
            size_t len = size_t(q - p);
            const char *value = nullptr;
            size_t value_len = 0;
            for (const char *w = with; w && w < with_end;) {
                while (w < with_end && (*w == ' ' || *w == ';'))
                    ++w;
                // An entry is "[type ]KEY = VALUE"; non-type parameters carry their type.
                const char *eq = w;
                while (eq + 3 <= with_end && strncmp(eq, " = ", 3) != 0)
                    ++eq;
                // Text without a further " = " ends the search, so the identifier is copied as it
                // stands.
                if (eq + 3 > with_end)
                    break;
                const char *key_end = eq;
                // The key is read backwards from " = ", so "int N = 4" yields N and not "int N".
                const char *key = key_end;
                while (key > w && is_ident(key[-1]))
                    --key;
                size_t key_len = size_t(key_end - key);
                w = eq + 3;
                const char *val = w;
                int depth = 0;
                // A semicolon inside brackets belongs to the value, so only one at depth zero ends
                // the entry.
                while (w < with_end && !(depth == 0 && *w == ';')) {
                    if (*w == '<' || *w == '(' || *w == '[')
                        ++depth;
                    else if (*w == '>' || *w == ')' || *w == ']')
                        --depth;
                    ++w;
                }
                if (key_len == len && strncmp(key, p, len) == 0) {
                    value = val;
                    value_len = size_t(w - val);
                    break;
                }
            }
            if (!value) {
                value = p;
                value_len = len;
            }
            for (size_t i = 0; i < value_len && used + 1 < cap; ++i)
                out[used++] = value[i];
            p = q;
        } else {
            out[used++] = *p++;
        }
    }
    out[used] = 0;
}

} // namespace

const char *assert_function_name(const char *pretty) {
    static char out[512];
    if (!pretty)
        return "";
    size_t length = strlen(pretty);
    const char *end = pretty + length;
    const char *with = strstr(pretty, " [with ");
    const char *with_end = nullptr;
    if (with) {
        end = with;
        // Skips the seven characters of " [with "; the closing bracket is then left off the end of
        // the list.
        with += 7;
        with_end = pretty + length;
        if (with_end > with && with_end[-1] == ']')
            --with_end;
    }
    // The parameter list is the last top-level "(...)" before any trailing qualifiers.
    const char *close = end;
    // Searching back from the end steps over trailing words such as "const". With no ')' at all,
    // open stays null and the whole text counts as the name.
    while (close > pretty && close[-1] != ')')
        --close;
    const char *open = nullptr;
    if (close > pretty) {
        int depth = 0;
        for (const char *p = close - 1; p >= pretty; --p) {
            if (*p == ')')
                ++depth;
            else if (*p == '(' && --depth == 0) {
                open = p;
                break;
            }
        }
    }
    const char *name_end = open ? open : end;
    // The name starts after the last space outside template brackets (the return type).
    const char *name_begin = pretty;
    int depth = 0;
    // Read from right to left, '>' enters a bracket and '<' leaves it. In "Pair<int, int>
    // Foo::bar" the first space at depth zero stands before "Foo", and the name begins there.
    for (const char *p = name_end - 1; p >= pretty; --p) {
        if (*p == '>')
            ++depth;
        else if (*p == '<')
            --depth;
        else if (*p == ' ' && depth == 0) {
            // "operator new" and friends keep their space.
            if (p - pretty >= 8 && strncmp(p - 8, "operator", 8) == 0)
                continue;
            name_begin = p + 1;
            break;
        }
    }
    // Drops a '*' or '&' of the return type that is written against the name, as in "char *name".
    while (name_begin < name_end && (*name_begin == '*' || *name_begin == '&'))
        ++name_begin;
    size_t used = 0;
    substitute(name_begin, name_end, with, with_end, out, used, sizeof(out));
    return out;
}

AssertReporter set_assert_reporter(AssertReporter reporter) {
    AssertReporter previous = g_reporter;
    g_reporter = reporter;
    return previous;
}

void assert_report(const char *file, int line, const char *function, const char *expression) {
    if (g_reporter)
        g_reporter(file, line, function, expression);
}

void assert_throw(const char *file, int line, const char *function, const char *expression) {
    // The reporter runs before the stack unwinds, so it still sees the failing call.
    if (g_reporter)
        g_reporter(file, line, function, expression);
    // The exception carries bare pointers, so file and expression must outlive the unwinding; the
    // literals that ASSERT passes do.
    throw AssertionFailure{file, line, expression};
}
