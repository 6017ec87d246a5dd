// Replaceable pieces of start-up and quitting, so unit tests can run the one-shot threads
// and the worker-thread starts without sleeping or spawning. The program never changes them.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "config/config.h"
#include "sim/loop.h"

namespace zubi::app::seams {

// How the one-shot threads wait (first run, ready fallback, quitting).
extern std::function<void(std::chrono::milliseconds)> sleep_for;
// Starts a detached one-shot thread running `body`; an error text when it cannot.
extern std::function<std::optional<std::string>(std::function<void()> body)> start_oneshot;
// Start the "zubi-sim" and "zubi-hold" threads; an error text when they cannot.
extern std::function<std::optional<std::string>(sim::SimReceiver rx, config::Mood mood)> start_sim;
extern std::function<std::optional<std::string>()> start_hold;

// Puts the program's own versions back, those of the shared floor (state/seams.h) too.
void restore_defaults();

}  // namespace zubi::app::seams
