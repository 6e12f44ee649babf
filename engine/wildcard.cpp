// Wildcard matching; see wildcard.h.
#include "engine/wildcard.h"

namespace engine {

namespace {

// A unit as sets compare it: bytes as signed 8-bit values, as they always were; characters by
// their code points.
long order_of(char c) { return static_cast<signed char>(c); }
long order_of(char32_t c) { return long(c); }

// Results of one matching step.
enum Step {
    kMatch = 1,
    kPatternEnded = 2,  // bytes of the name left over
    kNameEnded = 3,     // pattern left over: no later start can match either, so give up
    kSetMissed = 4,
    kByteMissed = 5,
    kMalformed = 6,     // give up
};

template <class Unit>
int match_step(const Unit* n, const Unit* p);

// The pattern is at a '*'.
template <class Unit>
int star_step(const Unit* n, const Unit* p) {
    for (; *p == '*' || *p == '?'; ++p) {
        if (*p == '?') {
            if (*n == '\0') return kNameEnded;
            ++n;
        }
    }
    if (*p == '\0') return kMatch;
    for (; *n != '\0'; ++n) {
        if (*n == *p || *p == '[') {
            int r = match_step(n, p);
            if (r == kMatch || r == kNameEnded || r == kMalformed) return r;
        }
    }
    return kNameEnded;
}

// Matches one set against the unit b. p points at the '['; on success *end is its ']'.
template <class Unit>
int match_set(const Unit* p, Unit b, const Unit** end) {
    const Unit* q = p + 1;
    bool negative = false;
    if (*q == '!' || *q == '^') {
        negative = true;
        ++q;
    }
    if (*q == ']') return kMalformed;
    bool found = false;
    while (*q != ']') {
        if (*q == '\\') ++q;
        if (*q == '\0') return kMalformed;
        const long lo = order_of(*q++);
        long hi = lo;
        if (*q == '-') {
            ++q;
            if (*q == '\0' || *q == ']') return kMalformed;
            if (*q == '\\') {
                ++q;
                if (*q == '\0') return kMalformed;
            }
            hi = order_of(*q++);
        }
        const long at = order_of(b);
        if (lo < hi ? (lo <= at && at <= hi) : (hi <= at && at <= lo)) {
            found = true;
            break;
        }
    }
    if (found == negative) return kSetMissed;
    while (*q != ']') {
        if (*q == '\0') return kMalformed;
        if (*q == '\\') {
            ++q;
            if (*q == '\0') return kMalformed;
        }
        ++q;
    }
    *end = q;
    return kMatch;
}

template <class Unit>
int match_step(const Unit* n, const Unit* p) {
    for (; *p != '\0'; ++p, ++n) {
        if (*n == '\0') return (p[0] == '*' && p[1] == '\0') ? kMatch : kNameEnded;
        switch (*p) {
            case '*': return star_step(n, p);
            case '?': break;
            case '[': {
                const Unit* end = nullptr;
                int r = match_set(p, *n, &end);
                if (r != kMatch) return r;
                p = end;  // the loop steps past the ']' and the name's byte
                break;
            }
            default:
                if (*p != *n) return kByteMissed;
        }
    }
    return *n == '\0' ? kMatch : kPatternEnded;
}

}  // namespace

int wildcard_match(const char* name, const char* pattern) {
    return match_step(name, pattern) == kMatch ? 1 : 0;
}

int wildcard_match(const char32_t* name, const char32_t* pattern) {
    return match_step(name, pattern) == kMatch ? 1 : 0;
}

}  // namespace engine
