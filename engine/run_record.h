// The record of one engine run, and the engine's side of its link to the host.
#pragma once

#include "engine/host.h"

namespace engine {

// One run's state. engine::run creates it, set-up fills it, teardown empties it.
struct Run {
    explicit Run(Host& h) : host(h) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    Host& host;  // serves this run only
};

// What only the engine may change in a host: which run it serves and what that run read.
struct HostLink {
    static void begin(Host& host, const Run& run) {
        host.run_ = &run;
        host.comment_length_ = 0;
    }
    static void end(Host& host) { host.run_ = nullptr; }
    static void set_comment_length(Host& host, std::uint16_t length) { host.comment_length_ = length; }
};

}  // namespace engine
