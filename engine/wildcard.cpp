// Wildcard matching; see wildcard.h.
#include "engine/wildcard.h"

namespace engine {

namespace {

// Results of one matching step.
enum Step {
    kMatch = 1,
    kPatternEnded = 2,  // bytes of the name left over
    kNameEnded = 3,     // pattern left over: no later start can match either, so give up
    kSetMissed = 4,
    kByteMissed = 5,
    kMalformed = 6,     // give up
};

int match_step(const char* n, const char* p);

// The pattern is at a '*'.
int star_step(const char* n, const char* p) {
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

// Matches one set against the byte b. p points at the '['; on success *end is its ']'.
int match_set(const char* p, signed char b, const char** end) {
    const char* q = p + 1;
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
        signed char lo = static_cast<signed char>(*q++);
        signed char hi = lo;
        if (*q == '-') {
            ++q;
            if (*q == '\0' || *q == ']') return kMalformed;
            if (*q == '\\') {
                ++q;
                if (*q == '\0') return kMalformed;
            }
            hi = static_cast<signed char>(*q++);
        }
        if (lo < hi ? (lo <= b && b <= hi) : (hi <= b && b <= lo)) {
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

int match_step(const char* n, const char* p) {
    for (; *p != '\0'; ++p, ++n) {
        if (*n == '\0') return (p[0] == '*' && p[1] == '\0') ? kMatch : kNameEnded;
        switch (*p) {
            case '*': return star_step(n, p);
            case '?': break;
            case '[': {
                const char* end = nullptr;
                int r = match_set(p, static_cast<signed char>(*n), &end);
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

}  // namespace engine
