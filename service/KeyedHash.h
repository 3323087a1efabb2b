// Hashes keyed with secrets drawn at random once per run, for keys that come from
// outside (logins, addresses): nobody outside can foresee them, so nobody can
// choose keys that share a hash or a bucket on purpose. The standard library's hash
// of a string has no key and is the same on every machine: keys chosen to fall into
// one bucket would make every look-up in the table walk all of them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

// The hash of the tables whose keys come from outside: SipHash-2-4 under this run's key.
struct KeyedHash {
    size_t operator()(const std::string &text) const;
};

// 16 bytes of a hash of `text` keyed with another secret of this run, for a key
// that stands for the text (BLAKE2b).
std::string keyed_digest(const std::string &text);

// The most keys of a hash table that share one of its buckets: what one look-up may
// walk. For the tests.
template <class Table> size_t longest_bucket(const Table &table) {
    size_t most = 0;
    for (size_t b = 0; b < table.bucket_count(); ++b)
        most = std::max(most, table.bucket_size(b));
    return most;
}
