// Class shadows: the table of registered class descriptions and the Lua text
// generated for each, with the native functions its wrappers call.
#include "Core/Script/ClassShadow.h"

#include "Core/Base/Convert.h"
#include "Core/Debug/Log.h"
#include "Core/Script/ScriptEnv.h"
#include "Core/Text/AString.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Turns registered class descriptions into Lua tables of wrappers around native functions.
// register_class stores a description; if the environment is ready its shadow is made at once,
// otherwise it waits until _generate_class_shadows walks the table. For each class,
// build_class_shadow_text writes the Lua source, then the natives are registered as globals, then
// the source is run. Both steps take the native's name from shadow_native_name, so a wrapper and
// its global agree.
const ClassInfo *g_classes[ScriptEnv::MaxClasses];
u32 g_class_count = 0;

// Appends formatted text of any length; false when memory ran short.
bool append_format(AString *text, const char *format, ...) PRINTF_LIKE(2, 3);
bool append_format(AString *text, const char *format, ...) {
    va_list args;
    va_start(args, format);
    char small[256];
    // vsnprintf returns the full length even when it cut the text, so this first pass also
    // measures: 300 characters give n = 300, and the text is then formatted again straight into
    // the grown string.
    int n = vsnprintf(small, sizeof(small), format, args);
    va_end(args);
    if (n < 0)
        return false;
    if (u32(n) < sizeof(small))
        return text->append(small, u32(n));
    u32 old = text->length();
    if (!text->reserve(old + u32(n) + 1))
        return false;
    // The first pass used up the argument list, so it has to be started afresh.
    va_start(args, format);
    vsnprintf(text->data() + old, u32(n) + 1, format, args);
    va_end(args);
    text->resize(old + u32(n) + 1);
    return true;
}

// The argument count of a function member: every whole number below it.
int argument_count(f64 number) {
    // Written as a negated test so that NaN also ends up as no arguments.
    if (!(number > 0.0))
        return 0;
    // 2.0 gives 2 arguments and 2.3 gives 3, since a0, a1 and a2 all lie below 2.3.
    f64 count = std::ceil(number);
    return count < 250.0 ? int(count) : 250;
}

// An integer constant, truncated toward zero; what no 32-bit integer holds is clamped.
int constant_value(f64 number) { return clamp_to_i32(number); }

// The seven %s all take the class name and must match the seven arguments in
// build_class_shadow_text. Shadow hands back the same table for the same pointer; the methods are
// copied in when that table is first made, so later additions to _Method do not reach it.
const char ClassBlock[] = "%s = { _Method = {}, _Shadow = {} }\n"
                          "function %s._CreateShadow( cpp_this )\n"
                          "    local shadow = { _cpp_this = cpp_this }\n"
                          "    for name, method in pairs( %s._Method ) do\n"
                          "        shadow[name] = method\n"
                          "    end\n"
                          "    %s._Shadow[cpp_this] = shadow\n"
                          "    return shadow\n"
                          "end\n"
                          "function %s.Shadow( cpp_this )\n"
                          "    local shadow = %s._Shadow[cpp_this]\n"
                          "    if shadow == nil then\n"
                          "        shadow = %s._CreateShadow( cpp_this )\n"
                          "    end\n"
                          "    return shadow\n"
                          "end\n";

// Methods: ",a0 ,a1 "; functions: "a0  ,a1 " (nothing before the first).
bool append_arguments(AString *text, int count, bool method) {
    for (int i = 0; i < count; ++i)
        if (!append_format(text, "%sa%i ", method ? "," : (i ? " ," : ""), i))
            return false;
    return true;
}

} // namespace

bool shadow_native_name(const ClassInfo &info, const ClassMember &member, char (&out)[ShadowNativeNameSize]) {
    // snprintf returns the length it needed, so a cut name shows as a result of 128 or more.
    int n = snprintf(out, sizeof(out), "%s__%s", info.name ? info.name : "", member.name ? member.name : "");
    return n >= 0 && u32(n) < sizeof(out);
}

bool build_class_shadow_text(const ClassInfo &info, AString *text) {
    const char *k = info.name ? info.name : "";
    text->clear();
    text->reserve(ShadowTextRoom);
    bool ok = append_format(text, ClassBlock, k, k, k, k, k, k, k);
    // A failed append ends the loop through ok, and a null member list gives just the class block.
    for (const ClassMember *m = info.members; ok && m && m->kind != ClassMember::End; ++m) {
        char native[ShadowNativeNameSize];
        const char *member = m->name ? m->name : "";
        switch (m->kind) {
        case ClassMember::Constant:
            ok = append_format(text, "%s.%s = %i\n", k, member, constant_value(m->number));
            break;
        case ClassMember::Method:
        case ClassMember::Function:
        case ClassMember::FunctionAlt: {
            if (!shadow_native_name(info, *m, native)) {
                // A cut name would call some other global.
                Log::error(k, "native name of \"%s\" is longer than %u characters\n", member,
                           u32(ShadowNativeNameSize - 1));
                return false;
            }
            int count = argument_count(m->number);
            bool method = m->kind == ClassMember::Method;
            // Class "Unit", method "Move", 2 arguments: "Unit._Method.Move = function( self ,a0
            // ,a1 )", then "return Unit__Move( self._cpp_this ,a0 ,a1 )". A function leaves out
            // both self and the pointer.
            const char *head = method ? "%s._Method.%s = function( self " : "%s.%s = function(";
            const char *call = method ? ")\n    return %s( self._cpp_this " : ")\n    return %s(";
            ok = append_format(text, head, k, member) && append_arguments(text, count, method) &&
                 append_format(text, call, native) && append_arguments(text, count, method) &&
                 append_format(text, ")\nend\n");
            break;
        }
        default:
            break;
        }
    }
    if (!ok)
        Log::error(k, "no memory for the shadow's text\n");
    return ok;
}

bool ScriptEnv::register_class(const ClassInfo *info) {
    if (!info || !info->name || !*info->name)
        return false;
    if (g_class_count >= MaxClasses) {
        Log::error("ScriptEnv", "class table is full (%u), \"%s\" gets no shadow\n", u32(MaxClasses), info->name);
        return false;
    }
    // Only the pointer is kept, so the description must stay alive while it is registered.
    g_classes[g_class_count++] = info;
    ScriptEnv *env = instance();
    if (env && env->_ready)
        env->_generate_class_shadow(info);
    return true;
}

void ScriptEnv::unregister_class(const ClassInfo *info) {
    for (u32 i = 0; i < g_class_count; ++i) {
        if (g_classes[i] == info) {
            // Closes the gap and keeps the order of the rest. The Lua table already generated for
            // the class is not touched.
            memmove(&g_classes[i], &g_classes[i + 1], (g_class_count - i - 1) * sizeof(g_classes[0]));
            --g_class_count;
            return;
        }
    }
}

u32 ScriptEnv::class_count() { return g_class_count; }

void ScriptEnv::_generate_class_shadows() {
    for (u32 i = 0; i < g_class_count; ++i)
        _generate_class_shadow(g_classes[i]);
}

void ScriptEnv::_generate_class_shadow(const ClassInfo *info) {
    if (!info)
        return;
    const char *k = info->name ? info->name : "";
    Log::info(k, "creating shadow ");
    AString text;
    // Without a complete text none of the class's natives are registered either.
    if (!build_class_shadow_text(*info, &text))
        return;
    for (const ClassMember *m = info->members; m && m->kind != ClassMember::End; ++m) {
        char native[ShadowNativeNameSize];
        if (m->kind >= ClassMember::Method && m->kind <= ClassMember::FunctionAlt && shadow_native_name(*info, *m, native))
            register_script_function(native, m->function);
        Log::raw(".");
    }
    exec_expression(text.text(), k, 0);
    Log::raw(" done\n");
}
