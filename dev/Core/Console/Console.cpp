// Console commands: script text as it is, or aliases turned into calls.
#include "Core/Console/Console.h"

#include "Core/Containers/Array.h"
#include "Core/Debug/Log.h"
#include "Core/Script/ScriptEnv.h"
#include "Core/Text/StringUtil.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

// Turns a typed line into a script expression and passes it to ScriptEnv. add_alias fills the
// alias table, which execute scans from the start for the line's first word; the call it builds
// goes through exec, which also takes raw script text. Since exec stores its text in _last,
// last_command gives the built call after an alias command, not the typed line.
Console *Console::instance() {
    static Console *console = new (std::nothrow) Console;
    return console;
}

Console::Console() {}

Console::~Console() {}

bool Console::on_uninitialize() {
    _aliases.clear();
    return true;
}

bool Console::exec(const char *text) {
    _last.set(text ? text : "");
    ScriptEnv *env = ScriptEnv::instance();
    // The result is true even without a script environment, so it does not tell whether the script
    // ran.
    if (env)
        env->exec_expression(text ? text : "", "console", ScriptEnv::FlagRawErrors);
    return true;
}

bool Console::add_alias(const char *prefix, const char *name, const char *call) {
    if (!name || !*name)
        return false;
    Alias alias;
    if (!alias.name.set(name) || !alias.prefix.set(prefix ? prefix : "") || !alias.call.set(call ? call : ""))
        return false;
    return _aliases.append(alias) != nullptr;
}

bool Console::execute(const char *line) {
    char buffer[LineSize];
    snprintf(buffer, sizeof(buffer), "%s", line ? line : "");
    Array<const char *> words(mem_tmp());
    // A broken quote still leaves the words before it; they are used as they are.
    StringUtil::split_args(buffer, &words, true);
    if (words.count() == 0)
        return false;
    const char *first = words[0];
    for (u32 i = 0; i < _aliases.count(); ++i) {
        const Alias &alias = _aliases[i];
        char key[KeySize];
        if (!alias.prefix.is_empty())
            snprintf(key, sizeof(key), "%s.%s", alias.prefix.text(), alias.name.text());
        else
            snprintf(key, sizeof(key), "%s", alias.name.text());
        // Case is ignored, and a prefixed alias matches only in its full form: prefix "gfx" with
        // name "fog" answers to "GFX.Fog" but not to "fog".
        if (strcasecmp(key, first) != 0)
            continue;
        char call[CallSize];
        int used = snprintf(call, sizeof(call), "%s( ", alias.call.text());
        // snprintf returns the length it wanted, so used can pass the buffer's end; testing it
        // first keeps the size subtraction from wrapping. Call "f" with words a and b grows from
        // "f( " to "f( a, b )".
        for (u32 w = 1; used >= 0 && u32(used) < sizeof(call) && w < words.count(); ++w)
            used += snprintf(call + used, sizeof(call) - u32(used), "%s%s", words[w],
                             w + 1 < words.count() ? ", " : " ");
        if (used >= 0 && u32(used) < sizeof(call))
            used += snprintf(call + used, sizeof(call) - u32(used), ")");
        if (used < 0 || u32(used) >= sizeof(call)) {
            // A cut call would run something else than what was typed.
            Log::warning("Console", "command for alias \"%s\" too long, ignored\n", first);
            return false;
        }
        return exec(call);
    }
    Log::warning("Console", "no command for alias \"%s\" found\n", first);
    return false;
}
