// The registry stand-in: keys and values kept in memory for the life of the process.
#include "Win32/Registry.h"

#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The bytes are kept exactly as given, with no terminator added to strings; the type is stored
// beside them and handed back on a query.
struct Value {
    DWORD type;
    std::vector<BYTE> data;
};

// Shared ownership lets a key outlive its place in the tree: the parent's map and every open
// handle each hold a reference. The deleted flag tells those handles that the key is gone.
struct Key {
    std::map<std::string, std::shared_ptr<Key>> children; // by lower-case name
    std::map<std::string, Value> values;                  // by lower-case name
    bool deleted = false;
};

// The lock guards the whole tree and the handle table, and each public call holds it while it
// touches either. Handle numbers only count up, so a closed one is not given out again for another
// key.
struct Registry {
    std::mutex lock;
    std::shared_ptr<Key> hives[4];
    std::map<uintptr_t, std::shared_ptr<Key>> handles;
    uintptr_t next_handle = 0x1000;

    Registry() {
        for (auto &hive : hives)
            hive = std::make_shared<Key>();
    }
};

Registry &registry() {
    // Built at first use, which the language makes safe even when several threads arrive together.
    static Registry r;
    return r;
}

std::string lower(const char *text) {
    std::string out;
    for (const char *p = text; *p; ++p)
        out += (char)std::tolower((unsigned char)*p);
    return out;
}

// Splits a path at '\\' and '/', dropping empty parts.
std::vector<std::string> split(const char *path) {
    std::vector<std::string> parts;
    std::string part;
    // The terminator is handled like a separator, so the last name is stored before the loop ends.
    // "Software\\Foo//Bar\\" gives software, foo, bar; a null path gives an empty list.
    for (const char *p = path ? path : ""; ; ++p) {
        if (*p == '\\' || *p == '/' || *p == '\0') {
            if (!part.empty())
                parts.push_back(lower(part.c_str()));
            part.clear();
            if (*p == '\0')
                break;
        } else {
            part += *p;
        }
    }
    return parts;
}

// The key behind a handle; null for an unknown one. Caller holds the lock.
std::shared_ptr<Key> resolve(Registry &r, HKEY key) {
    uintptr_t id = (uintptr_t)key;
    // The four predefined roots are recognised by number and have no entry in the handle table.
    // 0x80000002 selects hives[2].
    if (id >= 0x80000000u && id <= 0x80000003u)
        return r.hives[id - 0x80000000u];
    auto it = r.handles.find(id);
    return it == r.handles.end() ? nullptr : it->second;
}

HKEY make_handle(Registry &r, const std::shared_ptr<Key> &key) {
    // Opening the same key twice gives two handles, and each has to be closed on its own.
    uintptr_t id = r.next_handle++;
    r.handles[id] = key;
    return (HKEY)id;
}

LONG open_or_create(HKEY parent, LPCSTR sub_key, bool create, HKEY *result, DWORD *disposition) {
    if (!result)
        return REG_ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    std::shared_ptr<Key> key = resolve(r, parent);
    if (!key)
        return REG_ERROR_INVALID_HANDLE;
    if (key->deleted)
        return REG_ERROR_FILE_NOT_FOUND;
    bool made = false;
    // An empty path skips the loop and yields a second handle to the parent key itself. When
    // creating, every missing name on the way is added, so "a\\b\\c" in an empty tree makes three
    // keys.
    for (const std::string &part : split(sub_key)) {
        auto it = key->children.find(part);
        if (it == key->children.end()) {
            if (!create)
                return REG_ERROR_FILE_NOT_FOUND;
            auto child = std::make_shared<Key>();
            key->children[part] = child;
            key = child;
            made = true;
        } else {
            key = it->second;
        }
    }
    // Reports a new key if at least one name on the path had to be made.
    if (disposition)
        *disposition = made ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = make_handle(r, key);
    return ERROR_SUCCESS;
}

} // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD, REGSAM, HKEY *result) {
    // The options and the access rights are not looked at, so a handle opened for reading can also
    // write.
    return open_or_create(key, sub_key, false, result, nullptr);
}

LONG RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD, LPSTR, DWORD, REGSAM, void *, HKEY *result,
                     DWORD *disposition) {
    return open_or_create(key, sub_key, true, result, disposition);
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD *, DWORD *type, BYTE *data, DWORD *size) {
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    std::shared_ptr<Key> k = resolve(r, key);
    if (!k)
        return REG_ERROR_INVALID_HANDLE;
    if (data && !size)
        return REG_ERROR_INVALID_PARAMETER;
    // A deleted key takes the same way out as a missing value. A null name means the unnamed
    // value, stored under the empty string.
    auto it = k->deleted ? k->values.end() : k->values.find(lower(name ? name : ""));
    if (it == k->values.end())
        return REG_ERROR_FILE_NOT_FOUND;
    const Value &v = it->second;
    if (type)
        *type = v.type;
    DWORD needed = (DWORD)v.data.size();
    if (data) {
        // Nothing is copied in part: for a value of 4 bytes and *size at 2, the buffer stays
        // untouched and *size becomes 4. The type has already been filled in by then.
        if (*size < needed) {
            *size = needed;
            return REG_ERROR_MORE_DATA;
        }
        if (needed)
            std::memcpy(data, v.data.data(), needed);
    }
    if (size)
        *size = needed;
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE *data, DWORD size) {
    if (size && !data)
        return REG_ERROR_INVALID_PARAMETER;
    // Guarantees that a stored REG_DWORD holds exactly four bytes.
    if (type == REG_DWORD && size != 4)
        return REG_ERROR_INVALID_PARAMETER;
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    std::shared_ptr<Key> k = resolve(r, key);
    if (!k)
        return REG_ERROR_INVALID_HANDLE;
    if (k->deleted)
        return REG_ERROR_FILE_NOT_FOUND;
    // Makes the value if it is new; otherwise both its type and its data are replaced.
    Value &v = k->values[lower(name ? name : "")];
    v.type = type;
    v.data.assign(data, data + size);
    return ERROR_SUCCESS;
}

LONG RegDeleteKeyA(HKEY key, LPCSTR sub_key) {
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    std::shared_ptr<Key> parent = resolve(r, key);
    if (!parent)
        return REG_ERROR_INVALID_HANDLE;
    std::vector<std::string> parts = split(sub_key);
    // An empty path would name the handle's own key, which has no parent at hand to remove it
    // from, so this also keeps the roots from being deleted.
    if (parts.empty())
        return REG_ERROR_INVALID_PARAMETER;
    // Stops one name early, because the entry is erased from the parent's map: for "a\\b\\c" it
    // walks to b and leaves c for the lookup below.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        auto it = parent->children.find(parts[i]);
        if (it == parent->children.end())
            return REG_ERROR_FILE_NOT_FOUND;
        parent = it->second;
    }
    auto it = parent->children.find(parts.back());
    if (it == parent->children.end())
        return REG_ERROR_FILE_NOT_FOUND;
    if (!it->second->children.empty())
        return REG_ERROR_ACCESS_DENIED; // the key still has subkeys
    // Marked before the erase, which may drop the last reference and free the key. Open handles
    // keep it alive and see the mark.
    it->second->deleted = true;
    parent->children.erase(it);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    uintptr_t id = (uintptr_t)key;
    // Closing a root succeeds and changes nothing, so it stays usable.
    if (id >= 0x80000000u && id <= 0x80000003u)
        return ERROR_SUCCESS;
    // erase returns the number of entries removed, so closing a handle twice fails the second
    // time. The key itself is freed only if it was deleted and this was its last reference.
    return r.handles.erase(id) ? ERROR_SUCCESS : REG_ERROR_INVALID_HANDLE;
}
