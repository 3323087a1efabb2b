// The native functions every script gets and the Lua text of the built-in
// helpers (containers, vectors, colours, the error handler).
#include "Core/Script/ScriptBuiltins.h"

#include "Core/Base/Assert.h"
#include "Core/Debug/Log.h"
#include "Core/Script/ScriptEnv.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace script_builtins {

namespace {

// Supplies Lua with logging, module loading, pointer and random number functions, and with the
// helper scripts that build on them. The exported tables pair global names with native functions
// and chunk names with Lua text, ready for the script environment to install. Log, Note, Warning
// and Error send their arguments through format_arguments, which fills a buffer of FormatSize
// bytes that is then written raw. The scripts lean on the natives in turn: DUMP prints through
// Log, and the error handler through Error and Log.
const char *const Category = "ScriptEnv";

// An argument check that fails inside a native function: reported like every
// failed check, then raised as a Lua error, because an exception must not unwind
// through the interpreter's frames (its state would be left half-way).
int check_failed(lua_State *L, int line, const char *function, const char *expression) {
    Log::assert_failed(assert_file_name(__FILE__), line, function, expression);
    // luaL_error does not return; the return only gives callers a one-line way out.
    return luaL_error(L, "assertion failed: %s", expression);
}

ScriptEnv *env_of(lua_State *L) {
    void *ud = nullptr;
    // The state was created with the environment as its allocator's user data, so it can be had
    // from the state itself without a global.
    lua_getallocf(L, &ud);
    return static_cast<ScriptEnv *>(ud);
}

// A number truncated toward zero and kept to 32 bits; what no integer can hold is 0.
i32 to_i32(f64 value) {
    // The bounds lie just inside the 64-bit range, so the cast to i64 below is defined. NaN fails
    // both comparisons and gives 0 as well.
    if (!(value > -9.2e18 && value < 9.2e18))
        return 0;
    // Keeps the low 32 bits: 4294967297 becomes 1, and 3000000000 becomes -1294967296, which a
    // cast back to u32 turns into 3000000000 again. That is how the unsigned conversions print
    // values above the signed range.
    return i32(u32(u64(i64(value))));
}

// The log channel a script names: its text, or the value's type when it has none.
const char *channel_at(lua_State *L, int index) {
    int type = lua_type(L, index);
    // A number is accepted because lua_tostring turns it into text, in place on the stack. The
    // pointer stays good while that value remains on the stack.
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
        return lua_tostring(L, index);
    return lua_typename(L, type);
}

// Appends at most what `out` still has room for; the text stays terminated.
struct Appender {
    char *out;
    u32 used;
    void add(const char *text, u32 length) {
        // One byte is held back for the terminating zero, so used never passes FormatSize - 1.
        // With 1020 bytes used, room is 3 and a longer text loses its tail.
        u32 room = FormatSize - 1 - used;
        if (length > room)
            length = room;
        memcpy(out + used, text, length);
        used += length;
        out[used] = 0;
    }
};

// The rand of the platform scaled to 0..32767, the range the scripts count on.
int random_15bit() { return int(i64(rand()) * 32768 / (i64(RAND_MAX) + 1)); }

int native_load_module(lua_State *L) {
    // The last argument is taken as the name, so at least one must be there.
    if (lua_gettop(L) < 1)
        return check_failed(L, __LINE__, "ScriptEnv__load_module", "stack.size() >= 1");
    int type = lua_type(L, -1);
    if (type != LUA_TSTRING) {
        ScriptEnv::dump_call_stack(L);
        Log::error("ScriptStack", "expected string value (%s)\n", lua_typename(L, type));
        // A number is reported but still tried, as lua_tostring can make a name of it; other types
        // have no text and end here.
        if (type != LUA_TNUMBER)
            return 0;
    }
    const char *name = lua_tostring(L, -1);
    ScriptEnv *env = env_of(L);
    // The module runs before this returns, nested inside the calling script. The time load_module
    // measures is not handed to Lua.
    if (env && name)
        env->load_module(name);
    return 0;
}

int native_log(lua_State *L) {
    char text[FormatSize];
    // The format is the first argument here; report starts at the second, because the channel
    // comes first there.
    format_arguments(L, 1, text);
    // The finished text goes through "%s", so a '%' left in it is not read as a conversion.
    Log::raw("%s", text);
    return 0;
}

// Note, Warning and Error: a line of that level under the channel, then the text.
int report(lua_State *L, char level) {
    // A short call is a script mistake (a console typo, say): it stops the script,
    // not the program.
    if (lua_gettop(L) < 2) {
        Log::error(Category, "at least 2 parameters required\n");
        return luaL_error(L, "at least 2 parameters required");
    }
    const char *channel = channel_at(L, 1);
    char text[FormatSize];
    // Formatted before anything is logged, so that the level line and its text follow each other
    // directly.
    format_arguments(L, 2, text);
    if (level == 'i')
        Log::info(channel, "%s", "");
    else if (level == 'W')
        Log::warning(channel, "%s", "");
    else
        Log::error(channel, "%s", "");
    Log::raw("%s", text);
    // Warnings and errors show where the script stands; a note does not. None of the three raises
    // a Lua error, so the script goes on after the call.
    if (level != 'i') {
        Log::raw("  call-stack:\n");
        ScriptEnv::dump_call_stack(L);
    }
    return 0;
}

int native_note(lua_State *L) { return report(L, 'i'); }
int native_warning(lua_State *L) { return report(L, 'W'); }
int native_error(lua_State *L) { return report(L, 'E'); }

int native_is_null_ptr(lua_State *L) {
    if (lua_gettop(L) != 1)
        return check_failed(L, __LINE__, "IsNullPtr", "n == 1");
    // nil and full userdata fail this check too: the question is only allowed for a light pointer,
    // null or not.
    if (lua_type(L, 1) != LUA_TLIGHTUSERDATA)
        return check_failed(L, __LINE__, "IsNullPtr", "type == LUA_TLIGHTUSERDATA");
    lua_pushboolean(L, lua_touserdata(L, 1) == nullptr);
    return 1;
}

// Random and RandomDeviation take two numbers.
int check_two_numbers(lua_State *L, const char *function) {
    // The callers ignore the result, since check_failed leaves by a Lua error: past this function
    // both arguments are known to be numbers. The type test is strict, so a numeric string such as
    // "5" is refused.
    if (lua_gettop(L) != 2)
        return check_failed(L, __LINE__, function, "n == 2");
    if (lua_type(L, 1) != LUA_TNUMBER)
        return check_failed(L, __LINE__, function, "type1 == LUA_TNUMBER");
    if (lua_type(L, 2) != LUA_TNUMBER)
        return check_failed(L, __LINE__, function, "type2 == LUA_TNUMBER");
    return 0;
}

int native_random(lua_State *L) {
    check_two_numbers(L, "Random");
    f64 a = lua_tonumber(L, 1), b = lua_tonumber(L, 2);
    // Both ends can come up: for Random( 10, 20 ) a draw of 0 gives 10 and a draw of 32767 gives
    // 20. With a above b the same formula runs downwards.
    lua_pushnumber(L, a + (b - a) * random_15bit() / 32767.0);
    return 1;
}

int native_random_deviation(lua_State *L) {
    check_two_numbers(L, "RandomDeviation");
    // The sign of the deviation does not matter: center 5 with deviation -2 ranges from 3 to 7.
    f64 center = lua_tonumber(L, 1), deviation = fabs(lua_tonumber(L, 2));
    lua_pushnumber(L, (center - deviation) + 2.0 * deviation * random_15bit() / 32767.0);
    return 1;
}

// Scripts receive nil: the engine offers no clock to them.
int native_cur_time(lua_State *) { return 0; }

} // namespace

// With the format alone the text is written as it is. Otherwise every '%' takes
// the next value and looks only at the letter after it: X, i, x (32-bit integer,
// truncated), u (unsigned), f (floating point) take a number or a boolean (as 0),
// s a string only. The text from the previous conversion up to this one is
// formatted with the value; a value of the wrong type or another letter drops
// that piece. "%%", a '%' at the very end, or running out of values stops the
// scan; the rest of the format follows as it stands.
void format_arguments(lua_State *L, int first, char *out) {
    // Set before the early return, so the caller gets a valid empty text even when there is no
    // format.
    out[0] = 0;
    Appender text{out, 0};
    int last = lua_gettop(L);
    if (first > last)
        return;
    int format_type = lua_type(L, first);
    const char *format;
    char type_text[64];
    if (format_type == LUA_TSTRING || format_type == LUA_TNUMBER) {
        format = lua_tostring(L, first);
    } else {
        // A format that is no text shows its type instead, for example "<nil>" or "<table>".
        snprintf(type_text, sizeof(type_text), "<%s>", lua_typename(L, format_type));
        format = type_text;
    }
    char fmt[FormatSize];
    // Works on a copy cut to 1023 characters, so each piece taken from it, with its zero, fits the
    // buffers below.
    snprintf(fmt, sizeof(fmt), "%s", format);
    u32 length = u32(strlen(fmt));
    // A sole argument is not scanned, so a text that holds '%' can be logged as it stands.
    if (first == last) {
        text.add(fmt, length);
        return;
    }

    // Trace of "%i of %s\n" with 3 and "x": the first piece is "%i", the second " of %s" and the
    // "\n" left over is added after the loop, giving "3 of x\n".
    u32 piece_start = 0;
    int value = first + 1;
    for (u32 at = 0; at < length; ++at) {
        if (fmt[at] != '%')
            continue;
        // At the last character this reads the terminating zero, which the next test treats as the
        // end of the scan.
        char letter = fmt[at + 1];
        if (letter == 0 || letter == '%' || value > last)
            break;
        // The piece holds exactly one conversion, its last two characters.
        char piece[FormatSize];
        // From the end of the previous conversion up to and including this letter. An earlier '%'
        // either closed a piece or stopped the scan, so snprintf finds a single conversion in it
        // and needs a single value.
        u32 piece_length = at + 2 - piece_start;
        memcpy(piece, fmt + piece_start, piece_length);
        piece[piece_length] = 0;
        piece_start = at + 2;
        int type = lua_type(L, value);
        bool numeric = type == LUA_TNUMBER || type == LUA_TBOOLEAN;
        char formatted[FormatSize];
        // Stays -1 when the letter or the value's type does not fit, and then the piece is dropped
        // with the plain text before its '%'.
        int n = -1;
        switch (letter) {
        case 'i':
            if (numeric)
                n = snprintf(formatted, sizeof(formatted), piece, to_i32(lua_tonumber(L, value)));
            break;
        case 'X':
        case 'x':
        case 'u':
            if (numeric)
                n = snprintf(formatted, sizeof(formatted), piece, u32(to_i32(lua_tonumber(L, value))));
            // The value passes through the 32-bit conversion first, so -1 with %x prints ffffffff.
            break;
        case 'f':
            if (numeric)
                n = snprintf(formatted, sizeof(formatted), piece, f64(lua_tonumber(L, value)));
            break;
        case 's':
            if (type == LUA_TSTRING)
                n = snprintf(formatted, sizeof(formatted), piece, lua_tostring(L, value));
            break;
        // Widths and precisions end up here as well: in "%5i" the letter is '5', so "%5" is
        // dropped, its value is used up and the "i" stays as plain text.
        default:
            break;
        }
        if (n > 0)
            text.add(formatted, u32(n) < sizeof(formatted) ? u32(n) : u32(sizeof(formatted) - 1));
        // The value counts as used even when its piece was dropped, which keeps later values
        // matched to their conversions.
        ++value;
        // Skips the letter, so the scan goes on right at piece_start.
        ++at;
    }
    if (piece_start < length)
        text.add(fmt + piece_start, length - piece_start);
}

// DUMP and __trace_call_stack call these by their global names, so renaming an entry means
// changing the Lua texts too.
const Native LogNatives[5] = {
    {"ScriptEnv__load_module", native_load_module},
    {"Log", native_log},
    {"Note", native_note},
    {"Warning", native_warning},
    {"Error", native_error},
};

const Native PointerNatives[1] = {{"IsNullPtr", native_is_null_ptr}};

const Native RandomNatives[3] = {
    {"Random", native_random},
    {"RandomDeviation", native_random_deviation},
    {"CurTime", native_cur_time},
};

// The wrapper looks up ScriptEnv__load_module when it is called, and passes no result on.
const Script ShadowScript = {"ScriptEnv shadow creating", R"lua(
ScriptEnv = {}
function ScriptEnv.load_module( name )
    ScriptEnv__load_module( name )
end
)lua"};

// copy_of notes a copy before it fills it, so a table that contains itself finds its own copy and
// the recursion ends; keys are carried over uncopied. release clears each slot before it descends,
// which ends cycles the same way, and also empties tables that are still in use elsewhere. DUMP
// marks only the tables on the current path: one reached twice side by side is printed twice, one
// inside itself as "{...}". It gives Log a single joined string, so '%' in a value is not taken as
// a conversion.
const Script LanguageHelpers = {"language helpers creating", R"lua(
-- A deep copy: every table inside is copied once, so shared and cyclic parts
-- keep their shape; metatables are shared, not copied.
function copy_of( value, copies )
    if type( value ) ~= "table" then
        return value
    end
    copies = copies or {}
    if copies[value] ~= nil then
        return copies[value]
    end
    local copy = {}
    copies[value] = copy
    for k, v in pairs( value ) do
        copy[k] = copy_of( v, copies )
    end
    local meta = getmetatable( value )
    if type( meta ) == "table" then
        setmetatable( copy, meta )
    end
    return copy
end

-- Empties a table, releasing every value it held.
function release( value )
    if type( value ) == "table" then
        for k, v in pairs( value ) do
            value[k] = nil
            release( v )
        end
    end
end

-- The engine object behind a shadow.
function proxy( value )
    if type( value ) == "table" then
        return value._cpp_this
    end
    return nil
end

-- Writes a value through Log: a table between braces, one entry a line, four
-- spaces a level; a nested table as its key and " =", then its own braces.
function DUMP( value, indent, open )
    indent = indent or 0
    local pad = string.rep( "    ", indent )
    if type( value ) ~= "table" then
        Log( pad .. tostring( value ) .. "\n" )
        return
    end
    open = open or {}
    if open[value] then
        Log( pad .. "{...}\n" )
        return
    end
    open[value] = true
    Log( pad .. "{\n" )
    for k, v in pairs( value ) do
        if type( v ) == "table" then
            Log( pad .. "    " .. tostring( k ) .. " =\n" )
            DUMP( v, indent + 1, open )
        else
            Log( pad .. "    " .. tostring( k ) .. " = " .. tostring( v ) .. "\n" )
        end
    end
    Log( pad .. "}\n" )
    open[value] = nil
end
)lua"};

// The second script replaces the global Vector2f of the first, and functions look it up when
// called. cVector keeps its items apart in _items, so number keys reach the metamethods and get
// range-checked on writing; new items go in through push_back. Erasing position 1 of 4 moves items
// 2 and 3 down and clears slot 3. __trace_call_stack starts at level 2, past getinfo and itself,
// and must return the message for the caller to receive it. rgb( "#102030" ) is 16 + 32 * 256 + 48
// * 65536 = 3153936; a malformed text gives 0, as "#000000" does.
const Script BaseTypeScripts[4] = {
    {"basetype helpers creating", R"lua(
function Vector2i( x, y )
    return { x = x, y = y }
end

cRect2D = {}
cRect2D.__index = cRect2D
function cRect2D.width( self )
    return self.right - self.left
end
function cRect2D.height( self )
    return self.bottom - self.top
end
function Rect2D( left, top, right, bottom )
    return setmetatable( { left = left, top = top, right = right, bottom = bottom }, cRect2D )
end

-- The error handler of every text the environment runs: reports the message
-- with the stack above the failing function and hands the message back.
local getinfo = debug.getinfo
function __trace_call_stack( message )
    Error( "script", "%s\n", tostring( message ) )
    local level = 2
    while true do
        local info = getinfo( level, "nSl" )
        if info == nil then
            break
        end
        local namewhat = info.namewhat
        if namewhat == nil or namewhat == "" then
            namewhat = "<name-what>"
        end
        Log( "[%s,%s]  %s in %s, line %i\n", info.what or "<what>", namewhat, info.name or "<name>",
             info.source or "<no-source>", info.currentline or 0 )
        level = level + 1
    end
    return message
end

if cVector2f == nil then
    cVector2f = {}
    cVector2f.__index = cVector2f
    cVector2f.__add = function( a, b )
        return Vector2f( a.x + b.x, a.y + b.y )
    end
    cVector2f.__sub = function( a, b )
        return Vector2f( a.x - b.x, a.y - b.y )
    end
    function Vector2f( x, y )
        return setmetatable( { x = x, y = y }, cVector2f )
    end
end

-- A list indexed from 0.
cVector = {}
cVector.__index = function( self, key )
    if type( key ) == "number" then
        return rawget( self, "_items" )[key]
    end
    return cVector[key]
end
cVector.__newindex = function( self, key, value )
    if type( key ) ~= "number" then
        rawset( self, key, value )
    elseif key >= 0 and key < rawget( self, "_count" ) then
        rawget( self, "_items" )[key] = value
    else
        error( "Vector index " .. key .. " out of range", 2 )
    end
end
function cVector.push_back( self, item )
    self._items[self._count] = item
    self._count = self._count + 1
end
-- The position of the first equal item, or nil.
function cVector.find( self, item )
    for i = 0, self._count - 1 do
        if self._items[i] == item then
            return i
        end
    end
    return nil
end
-- Takes the item out, closing up behind it; returns it.
function cVector.erase( self, pos )
    if pos < 0 or pos >= self._count then
        return nil
    end
    local items = self._items
    local item = items[pos]
    for i = pos, self._count - 2 do
        items[i] = items[i + 1]
    end
    items[self._count - 1] = nil
    self._count = self._count - 1
    return item
end
function cVector.release( self, pos )
    release( self:erase( pos ) )
end
function cVector.clear( self )
    self._items = {}
    self._count = 0
end
function cVector.size( self )
    return self._count
end
function cVector.Destruct( self )
    for i = 0, self._count - 1 do
        release( self._items[i] )
    end
    self:clear()
end
function Vector()
    return setmetatable( { _items = {}, _count = 0 }, cVector )
end

if cSize2i == nil then
    cSize2i = {}
    cSize2i.__index = cSize2i
    cSize2i.__add = function( a, b )
        return Size2i( a.w + b.w, a.h + b.h )
    end
    cSize2i.__sub = function( a, b )
        return Size2i( a.w - b.w, a.h - b.h )
    end
    function Size2i( w, h )
        return setmetatable( { w = w, h = h }, cSize2i )
    end
end

__hex = {}
for i = 0, 9 do
    __hex[tostring( i )] = i
end
for i = 0, 5 do
    __hex[string.char( 97 + i )] = 10 + i
    __hex[string.char( 65 + i )] = 10 + i
end

local function hex_pair( text, at )
    return __hex[string.sub( text, at, at )] * 16 + __hex[string.sub( text, at + 1, at + 1 )]
end

-- "#RRGGBB" as the number 0xBBGGRR.
function rgb( text )
    if type( text ) ~= "string" or string.find( text, "^#%x%x%x%x%x%x$" ) == nil then
        Error( "ScriptEnv", "invalid RGB spec (%s)\n", tostring( text ) )
        return 0
    end
    return hex_pair( text, 2 ) + hex_pair( text, 4 ) * 256 + hex_pair( text, 6 ) * 65536
end

-- "#RRGGBBAA" as the number 0xAABBGGRR.
function rgba( text )
    if type( text ) ~= "string" or string.find( text, "^#%x%x%x%x%x%x%x%x$" ) == nil then
        Error( "ScriptEnv", "invalid RGBA spec (%s)\n", tostring( text ) )
        return 0
    end
    return hex_pair( text, 2 ) + hex_pair( text, 4 ) * 256 + hex_pair( text, 6 ) * 65536 +
           hex_pair( text, 8 ) * 16777216
end
)lua"},
    {"Vector2f", R"lua(
_Vector2f = {}
_Vector2f.__index = _Vector2f
_Vector2f.__add = function( a, b )
    return Vector2f( a.x + b.x, a.y + b.y )
end
_Vector2f.__sub = function( a, b )
    return Vector2f( a.x - b.x, a.y - b.y )
end
function _Vector2f.Distance( a, b )
    local dx, dy = b.x - a.x, b.y - a.y
    return math.sqrt( dx * dx + dy * dy )
end
function _Vector2f.DotProduct( a, b )
    return a.x * b.x + a.y * b.y
end
function _Vector2f.Normalized( v )
    local length = math.sqrt( v.x * v.x + v.y * v.y )
    if length < 0.00001 then
        length = 1.0
    end
    return Vector2f( v.x / length, v.y / length )
end
function Vector2f( x, y )
    return setmetatable( { x = x, y = y }, _Vector2f )
end
)lua"},
    {"Vector3f", R"lua(
_Vector3f = {}
_Vector3f.__index = _Vector3f
_Vector3f.__add = function( a, b )
    return Vector3f( a.x + b.x, a.y + b.y, a.z + b.z )
end
_Vector3f.__sub = function( a, b )
    return Vector3f( a.x - b.x, a.y - b.y, a.z - b.z )
end
function Vector3f( x, y, z )
    return setmetatable( { x = x, y = y, z = z }, _Vector3f )
end
)lua"},
    {"Color4f", R"lua(
function Color4f( r, g, b )
    return { r = r, g = g, b = b, a = 1 }
end
)lua"},
};

} // namespace script_builtins
