// The scripting component. This build carries no script interpreter: the
// component exists so that its callers have one to talk to, and it refuses every
// request to run script text.
#pragma once

#include "Core/Runtime/Component.h"
#include "Core/Base/Types.h"

class ScriptEnv : public Component {
public:
    enum : u32 {
        FlagRawErrors = 1, // errors as raw log lines, no call stack
        FlagListing = 2    // list every executed text with line numbers
    };

    // Made on first use and kept until exit; never registered with Core here.
    static ScriptEnv *instance();

    ScriptEnv();
    ~ScriptEnv() override;

    const char *name() const override { return "ScriptEnv"; }
    // Fails: there is no interpreter to start.
    bool on_initialize(DataNode *node) override;

    void set_flags(u32 flags) { _flags = flags; }
    u32 flags() const { return _flags; }

    // Refused with "not initialized, ignoring ..." while no interpreter runs.
    void exec_expression(const char *text, const char *chunk_name, u32 extra_flags);
    // Elapsed milliseconds, 0 when refused.
    f64 load_module(const char *file_name);

private:
    bool _ready() const;
    u32 _flags;
};
