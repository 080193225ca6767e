// Signals held back for a scope: from construction until release() or the
// end of its life, the given signals wait; one that came meanwhile is
// handled as soon as they are let through again.
#pragma once

#include <signal.h>

#include <span>

class signals_held {
public:
    explicit signals_held(std::span<const int> signals)
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : signals)
            sigaddset(&set, sig);
        ::sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~signals_held() { release(); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

    // The mask from before, for a wait that lets the signals through.
    const sigset_t& previous() const { return previous_; }

    void release()
    {
        if (held_)
            ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
        held_ = false;
    }

private:
    sigset_t previous_;
    bool held_ = true;
};
