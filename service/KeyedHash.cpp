// The run's secrets, drawn once, and the hashes keyed with them.
#include "KeyedHash.h"

#include <sodium.h>

#include <cstdint>
#include <cstring>

namespace {

struct Secrets {
    unsigned char table[crypto_shorthash_KEYBYTES];
    unsigned char digest[crypto_generichash_KEYBYTES];
};

const Secrets &secrets() {
    // The first caller draws both keys; threads that arrive meanwhile wait for it, so tables
    // hashed from several threads all see the same finished keys.
    static const Secrets drawn = [] {
        Secrets s;
        randombytes_buf(&s, sizeof(s));
        return s;
    }();
    return drawn;
}

} // namespace

size_t KeyedHash::operator()(const std::string &text) const {
    unsigned char out[crypto_shorthash_BYTES];
    crypto_shorthash(out, reinterpret_cast<const unsigned char *>(text.data()), text.size(), secrets().table);
    uint64_t h;
    // The hash is 8 bytes, exactly what `h` holds; copying them avoids a misaligned read.
    memcpy(&h, out, sizeof(h));
    return size_t(h);
}

std::string keyed_digest(const std::string &text) {
    unsigned char out[16];
    crypto_generichash(out, sizeof(out), reinterpret_cast<const unsigned char *>(text.data()), text.size(),
                       secrets().digest, sizeof(secrets().digest));
    // The length is passed because the digest is raw bytes: a zero among them must not end the
    // string early.
    return std::string(reinterpret_cast<const char *>(out), sizeof(out));
}
