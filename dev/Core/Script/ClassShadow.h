// Class descriptions: what an engine class shows to Lua. The script environment
// turns each registered description into a global Lua table of wrappers (the
// class shadow) that hands out one Lua table per engine object.
#pragma once

#include "Core/Base/Types.h"

#include <lua.hpp>

class AString;

struct ClassMember {
    enum Kind : int {
        End = 0,
        Method = 1,     // called on an object: the native gets the object's pointer first
        Function = 2,   // static function
        FunctionAlt = 3, // static function as well (same wrapper)
        Constant = 4    // integer constant
    };
    int kind;
    const char *name;
    f64 number;            // argument count for kinds 1 to 3, the value for kind 4
    lua_CFunction function; // behind kinds 1 to 3
};

struct ClassInfo {
    const char *name;
    const ClassMember *members; // ended by a member of kind End; may be null
};

// The Lua text of a class shadow. False (an error logged) when a native name
// would not fit or memory ran short.
bool build_class_shadow_text(const ClassInfo &info, AString *text);

// The Lua global of a member's native function: "<class>__<member>". False when it
// would be longer than ShadowNativeNameSize - 1 characters.
enum : u32 { ShadowNativeNameSize = 128, ShadowTextRoom = 32768 };
bool shadow_native_name(const ClassInfo &info, const ClassMember &member, char (&out)[ShadowNativeNameSize]);
