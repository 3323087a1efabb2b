// The developer console's command interpreter: a line runs as script text, or as
// an alias command turned into a script call.
#pragma once

#include "Core/Text/AString.h"
#include "Core/Runtime/Component.h"
#include "Core/Containers/DynArray.h"
#include "Core/Base/Types.h"

class Console : public Component {
public:
    struct Alias {
        AString call;   // the script function expression the alias calls
        AString name;   // the alias word
        AString prefix; // optional group word: typed as prefix.name
    };
    enum : u32 { LineSize = 128, KeySize = 64, CallSize = 128 };

    // Made on first use and kept until exit; never registered with Core here.
    static Console *instance();

    Console();
    ~Console() override;

    const char *name() const override { return "Console"; }
    bool on_uninitialize() override;

    // Runs the text as a script expression under the chunk name "console"; true.
    bool exec(const char *text);
    // Looks the first word up as an alias and runs the call it makes.
    bool execute(const char *line);

    // False when memory is short or the name is empty.
    bool add_alias(const char *prefix, const char *name, const char *call);
    u32 alias_count() const { return _aliases.count(); }
    // The text last handed to exec (the console's one-line history).
    const char *last_command() const { return _last.text(); }

private:
    DynArray<Alias> _aliases;
    AString _last;
};
