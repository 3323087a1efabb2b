// A key of the test's own for the keyed hash of tables, in place of the one the
// process drew, while it lives.
#pragma once

#include "Core/Text/KeyedHash.h"

class TestHashKey {
public:
    explicit TestHashKey(const HashKey &key);
    ~TestHashKey();
    TestHashKey(const TestHashKey &) = delete;
    TestHashKey &operator=(const TestHashKey &) = delete;

private:
    HashKey _key;
    const HashKey *_before;
};
