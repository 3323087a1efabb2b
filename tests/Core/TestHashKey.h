// A key of the test's own for the keyed hash of tables, in place of the one the
// process drew, while it lives; and the names a file would choose to crowd such a
// table, were it to know the hash.
#pragma once

#include "Core/Text/KeyedHash.h"

#include <string>
#include <vector>

class TestHashKey {
public:
    // A key the tests of tables set, so that what a table does is the same at every run.
    static const HashKey Tables;

    explicit TestHashKey(const HashKey &key = Tables);
    ~TestHashKey();
    TestHashKey(const TestHashKey &) = delete;
    TestHashKey &operator=(const TestHashKey &) = delete;

private:
    HashKey _key;
    const HashKey *_before;
};

// Lists of `count` names to give a table of `mask` + 1 slots or buckets, the first
// ordinary, then names whose hash a file knows, below `below` in the bits of `mask`:
// by lookup2, the names' hash on every machine, and by the keyed hash under the key
// of another run.
struct NamesToCrowd {
    const char *what;
    std::vector<std::string> names;
};
std::vector<NamesToCrowd> names_to_crowd(u32 count, u32 mask, u32 below);
