#include "app/command_states.h"

#include <cstddef>

namespace zemlo::app {

namespace {

constexpr Switch K = Switch::Keep;
constexpr Switch I = Switch::On;
constexpr Switch O = Switch::Off;
constexpr Switch R = Switch::OnIfRows;

// Once nothing runs, every row can be removed, renamed or cleared again: a failed row must not
// wait for the next add to be taken out on its own.
// clang-format off
constexpr std::array<SituationCommands, SituationCount> kTable{{
    //  Add Remove Clear Rename Start Stop Pause Resume Settings Move   show 暂停
    {{{ I,  O,     O,    O,     O,    O,   O,    O,     I,       I }}, true},  // StartUp
    {{{ K,  I,     I,    I,     I,    K,   K,    K,     K,       K }}, false}, // FileAdded
    {{{ K,  R,     R,    R,     R,    K,   K,    K,     K,       K }}, false}, // RowRemoved
    {{{ I,  O,     O,    O,     O,    K,   K,    K,     K,       K }}, false}, // ListCleared
    {{{ O,  O,     O,    O,     O,    I,   I,    O,     O,       O }}, false}, // Started
    {{{ K,  K,     K,     K,    K,    K,   O,    I,     K,       K }}, false}, // Paused
    {{{ K,  K,     K,     K,    K,    K,   I,    O,     K,       K }}, false}, // Resumed
    {{{ K,  K,     K,     K,    I,    O,   O,    O,     I,       K }}, false}, // Stopping
    {{{ I,  R,     R,     R,    K,    K,   K,    O,     K,       I }}, true},  // Stopped
    {{{ I,  R,     R,     R,    R,    O,   O,    O,     I,       I }}, true},  // BatchComplete
}};
// clang-format on

} // namespace

const SituationCommands& commandsIn(Situation situation)
{
    return kTable[static_cast<std::size_t>(situation)];
}

} // namespace zemlo::app
