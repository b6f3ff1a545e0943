#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace vq::detail {

// A sum of floats kept exactly: every finite float is an integer multiple of
// 2^-149, held here as a 256-bit two's complement count of that unit. Levels
// within +-99999999 times counts up to 2^31 stay far inside it. Sums in any
// order agree to the bit, and toDouble rounds once, to nearest.
class ExactSum
{
public:
    // + v: its 24 bits of mantissa land in at most two words, and the
    // carry (or borrow) runs on from there.
    void add(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        const uint32_t exponent = (bits >> 23) & 0xff;
        if (exponent == 0xff)
            return; // not a level
        const uint64_t mantissa = (bits & 0x7fffff) | (exponent ? 0x800000 : 0);
        const int shift = exponent ? int(exponent) - 1 : 0;
        const int word = shift >> 6, bit = shift & 63;
        if (mantissa == 0 || word > 2) {
            addTimes(v, 1);
            return;
        }
        const uint64_t lo = mantissa << bit, hi = bit ? mantissa >> (64 - bit) : 0;
        if (!(bits >> 31)) {
            unsigned long long out;
            bool carry = __builtin_uaddll_overflow(m_w[word], lo, &out);
            m_w[word] = out;
            carry = __builtin_uaddll_overflow(m_w[word + 1], hi + carry, &out); // hi < 2^24
            m_w[word + 1] = out;
            for (int i = word + 2; carry && i < 4; ++i)
                carry = ++m_w[i] == 0;
        } else {
            unsigned long long out;
            bool borrow = __builtin_usubll_overflow(m_w[word], lo, &out);
            m_w[word] = out;
            borrow = __builtin_usubll_overflow(m_w[word + 1], hi + borrow, &out);
            m_w[word + 1] = out;
            for (int i = word + 2; borrow && i < 4; ++i)
                borrow = m_w[i]-- == 0;
        }
    }

    // + v * times.
    void addTimes(float v, uint64_t times) { addScaled(v, times, false); }
    // - v * times.
    void subtractTimes(float v, uint64_t times) { addScaled(v, times, true); }

    void add(const ExactSum& other)
    {
        unsigned __int128 carry = 0;
        for (int i = 0; i < 4; ++i) {
            carry += (unsigned __int128)m_w[i] + other.m_w[i];
            m_w[i] = uint64_t(carry);
            carry >>= 64;
        }
    }

    void subtract(const ExactSum& other)
    {
        ExactSum negated = other;
        negated.negate();
        add(negated);
    }

    // The sum rounded to the nearest double (ties to even).
    double toDouble() const
    {
        uint64_t w[4];
        std::memcpy(w, m_w, sizeof w);
        const bool negative = w[3] >> 63;
        if (negative)
            negateWords(w);
        int top = 3;
        while (top >= 0 && w[top] == 0)
            --top;
        if (top < 0)
            return 0.0;
        const int high = 64 * top + 63 - __builtin_clzll(w[top]);
        double magnitude;
        if (high < 64) {
            magnitude = std::ldexp(double(w[0]), -149);
        } else {
            // The top 64 bits, the lowest of them set when any bit below is:
            // the conversion then rounds as the whole number would.
            const int shift = high - 63;
            const int word = shift >> 6, bit = shift & 63;
            uint64_t head = w[word] >> bit;
            if (bit)
                head |= w[word + 1] << (64 - bit);
            bool sticky = bit && (w[word] & ((uint64_t(1) << bit) - 1));
            for (int i = 0; i < word; ++i)
                sticky = sticky || w[i];
            magnitude = std::ldexp(double(head | uint64_t(sticky)), shift - 149);
        }
        return negative ? -magnitude : magnitude;
    }

private:
    static void negateWords(uint64_t* w)
    {
        unsigned __int128 carry = 1;
        for (int i = 0; i < 4; ++i) {
            carry += uint64_t(~w[i]);
            w[i] = uint64_t(carry);
            carry >>= 64;
        }
    }

    void negate() { negateWords(m_w); }

    void addScaled(float v, uint64_t times, bool subtract)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        const uint32_t exponent = (bits >> 23) & 0xff;
        uint32_t mantissa = bits & 0x7fffff;
        if (exponent == 0xff || times == 0)
            return; // not a level
        int shift = 0;
        if (exponent) {
            mantissa |= 0x800000;
            shift = int(exponent) - 1;
        }
        if (mantissa == 0)
            return;
        const unsigned __int128 magnitude = (unsigned __int128)mantissa * times;
        const uint64_t lo = uint64_t(magnitude), hi = uint64_t(magnitude >> 64);
        uint64_t t[7] = {};
        const int word = shift >> 6, bit = shift & 63;
        t[word] = lo << bit;
        t[word + 1] = bit ? (hi << bit) | (lo >> (64 - bit)) : hi;
        t[word + 2] = bit ? hi >> (64 - bit) : 0;
        ExactSum term;
        std::memcpy(term.m_w, t, sizeof term.m_w);
        if (subtract != bool(bits >> 31))
            term.negate();
        add(term);
    }

    uint64_t m_w[4] = {};
};

} // namespace vq::detail
