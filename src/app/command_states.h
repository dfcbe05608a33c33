#pragma once
// Which commands each situation of the window switches on and off, as one table. The window
// applies a row with one function; nothing else decides what is enabled.

#include <array>

namespace zemlo::app {

enum class Situation {
    StartUp,
    FileAdded,
    RowRemoved,
    ListCleared,
    Started,
    Paused,
    Resumed,
    Stopping,      // the stop was asked for; the engine is still ending its workers
    Stopped,       // the engine has ended them
    BatchComplete,
};
inline constexpr int SituationCount = 10;

// A group is a toolbar or list button with the menu items of the same command.
enum class CommandGroup { Add, Remove, Clear, Rename, Start, Stop, Pause, Resume, Settings, Move };
inline constexpr int CommandGroupCount = 10;

enum class Switch : char {
    Keep,     // as it was
    On,
    Off,
    OnIfRows, // on while the list has rows
};

struct SituationCommands {
    std::array<Switch, CommandGroupCount> groups;
    bool showPause; // "暂停" takes the shared place again
};

const SituationCommands& commandsIn(Situation situation);

// What a command that was `before` becomes under `change`.
constexpr bool switched(Switch change, bool before, bool rowsRemain)
{
    switch (change) {
    case Switch::Keep: return before;
    case Switch::On: return true;
    case Switch::Off: return false;
    case Switch::OnIfRows: return rowsRemain;
    }
    return before;
}

} // namespace zemlo::app
