// Blowfish (64-bit blocks, 16 rounds, keys of 1 to 72 bytes) in ECB mode with optional
// padding of the last block: n bytes get p = 8 - n % 8 bytes of value p.
#include "blowfish.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <string.h>  // explicit_bzero

// The schedule lives in P and S: blowfish_init fills them once from the key, and the block
// functions only read them. The struct also holds key material, which is why blowfish_free wipes
// it whole.
struct blowfish_ctx {
    uint8_t key[72];
    int32_t keyLength;
    int32_t padding;
    uint32_t P[18];
    uint32_t S[4][256];
};

namespace {

#include "blowfish_tables.inc"

constexpr int32_t kMaxKey = 72;
constexpr int32_t kBlock = 8;

// Each byte of x picks one entry from its own box, top byte first. The sums wrap modulo 2^32,
// which the cipher relies on.
inline uint32_t F(const blowfish_ctx* c, uint32_t x) {
    return ((c->S[0][x >> 24] + c->S[1][(x >> 16) & 0xFF]) ^ c->S[2][(x >> 8) & 0xFF]) +
           c->S[3][x & 0xFF];
}

void encrypt_block(const blowfish_ctx* c, uint32_t& left, uint32_t& right) {
    uint32_t l = left, r = right;
    // Two rounds per pass with the roles of l and r exchanged, so no swap is needed inside the
    // loop.
    for (int i = 0; i < 16; i += 2) {
        l ^= c->P[i];
        r ^= F(c, l);
        r ^= c->P[i + 1];
        l ^= F(c, r);
    }
    l ^= c->P[16];
    r ^= c->P[17];
    // The halves leave crossed over. decrypt_block therefore finds in its left half the word that
    // was last mixed with P[17], and can undo the rounds from there.
    left = r;
    right = l;
}

void decrypt_block(const blowfish_ctx* c, uint32_t& left, uint32_t& right) {
    uint32_t l = left, r = right;
    // The same rounds with P taken from 17 down to 0; F itself is never inverted, as xoring its
    // value again cancels it.
    for (int i = 17; i > 1; i -= 2) {
        l ^= c->P[i];
        r ^= F(c, l);
        r ^= c->P[i - 1];
        l ^= F(c, r);
    }
    l ^= c->P[1];
    r ^= c->P[0];
    left = r;
    right = l;
}

// Bytes 01 02 03 04 load as 0x01020304 on any host, so the output does not depend on the machine's
// byte order.
inline uint32_t load_be(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

inline void store_be(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Works in place. A tail shorter than 8 bytes would stay as it is, so both callers make sure that
// length is a multiple of 8.
template <void (*Cipher)(const blowfish_ctx*, uint32_t&, uint32_t&)>
void process_blocks(const blowfish_ctx* c, uint8_t* data, int64_t length) {
    for (int64_t at = 0; at + kBlock <= length; at += kBlock) {
        uint32_t left = load_be(data + at);
        uint32_t right = load_be(data + at + 4);
        Cipher(c, left, right);
        store_be(data + at, left);
        store_be(data + at + 4, right);
    }
}

}  // namespace

extern "C" {

blowfish_ctx* blowfish_init(const uint8_t* key, int32_t keyLength) {
    if (key == nullptr || keyLength < 1 || keyLength > kMaxKey) return nullptr;
    auto* c = static_cast<blowfish_ctx*>(std::malloc(sizeof(blowfish_ctx)));
    if (c == nullptr) return nullptr;
    std::memset(c, 0, sizeof(*c));
    std::memcpy(c->key, key, static_cast<size_t>(keyLength));
    c->keyLength = keyLength;
    c->padding = 0;
    std::memcpy(c->S, kInitialS, sizeof(c->S));
    std::memcpy(c->P, kInitialP, sizeof(c->P));
    // The key cycles over the 72 bytes of P, most significant byte of each word first.
    int32_t k = 0;
    // With the 3-byte key A B C the first word is mixed with ABCA and the second with BCAB, as k
    // runs on from word to word.
    for (auto& word : c->P) {
        uint32_t mix = 0;
        for (int b = 0; b < 4; ++b) {
            mix = mix << 8 | key[k];
            k = (k + 1) % keyLength;
        }
        word ^= mix;
    }
    // The zero block is encrypted again and again, each result replacing the next two words. Later
    // calls already use the replaced words, so the order, P before S, is part of the schedule: 9
    // calls for P and 512 for S.
    uint32_t left = 0, right = 0;
    for (int i = 0; i < 18; i += 2) {
        encrypt_block(c, left, right);
        c->P[i] = left;
        c->P[i + 1] = right;
    }
    for (auto& box : c->S) {
        for (int i = 0; i < 256; i += 2) {
            encrypt_block(c, left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
    return c;
}

void blowfish_set_padding(blowfish_ctx* handle, int32_t enabled) {
    if (handle != nullptr) handle->padding = enabled != 0 ? 1 : 0;
}

int32_t blowfish_encrypt(blowfish_ctx* handle, const uint8_t* inBuffer, int32_t inLength,
                         uint8_t* outBuffer, int32_t outBufferSize) {
    if (handle == nullptr || inBuffer == nullptr || outBuffer == nullptr || inLength <= 0)
        return -1;
    // 64-bit arithmetic: the padded length of a near-INT32_MAX input must not wrap.
    int64_t total = inLength;
    int pad = 0;
    if (handle->padding != 0) {
        // 13 bytes get 3 more, 16 bytes get a whole block of 8. Padding is thus there even on full
        // blocks, and decryption can tell it from data.
        pad = kBlock - inLength % kBlock;
        total += pad;
    } else if (inLength % kBlock != 0) {
        return -1;
    }
    if (total > outBufferSize || total > INT32_MAX) return -1;
    // memmove lets the two buffers overlap, so a caller may encrypt in place.
    std::memmove(outBuffer, inBuffer, static_cast<size_t>(inLength));
    std::memset(outBuffer + inLength, pad, static_cast<size_t>(pad));
    process_blocks<encrypt_block>(handle, outBuffer, total);
    return static_cast<int32_t>(total);
}

int32_t blowfish_decrypt(blowfish_ctx* handle, const uint8_t* inBuffer, int32_t inLength,
                         uint8_t* outBuffer, int32_t outBufferSize) {
    if (handle == nullptr || inBuffer == nullptr || outBuffer == nullptr || inLength < 1 ||
        inLength % kBlock != 0 || outBufferSize < inLength)
        return -1;
    std::memmove(outBuffer, inBuffer, static_cast<size_t>(inLength));
    process_blocks<decrypt_block>(handle, outBuffer, inLength);
    if (handle->padding == 0) return inLength;
    // The last byte gives the padding length: 16 bytes ending in 03 03 03 return 13, and a lone
    // block of eight 08 bytes returns 0. The output buffer must still hold the full inLength, as
    // padding is decrypted there too.
    const uint8_t v = outBuffer[inLength - 1];
    if (v == 0 || v > kBlock) return inLength;
    for (int32_t i = inLength - v; i < inLength; ++i)
        if (outBuffer[i] != v) return inLength;  // padding that does not check out stays
    return inLength - v;
}

void blowfish_free(blowfish_ctx* handle) {
    if (handle == nullptr) return;
    // A plain memset just before free may be optimised away; explicit_bzero is not.
    explicit_bzero(handle, sizeof(*handle));
    std::free(handle);
}

}  // extern "C"
