#pragma once
// The window's pictures, compiled into the app library.

#include <QPixmap>
#include <QString>

namespace zemlo::app {

// Indexes into the toolbar's picture list: each command has an enabled and a disabled picture.
namespace toolbar_picture {
inline constexpr int Add = 0, AddDisabled = 17;
inline constexpr int Start = 3, StartDisabled = 13;
inline constexpr int Stop = 4, StopDisabled = 14;
inline constexpr int Pause = 5, PauseDisabled = 15;
inline constexpr int Resume = 6, ResumeDisabled = 16;
inline constexpr int Options = 7;
} // namespace toolbar_picture

// Registers the compiled-in pictures; the library's resources are not linked in otherwise.
// Safe to call more than once.
void initPictures();

// A picture of the toolbar list; a null pixmap for an index the list does not hold.
QPixmap toolbarPicture(int index);
// Any other picture by name ("zemlo", "list_up", ...).
QPixmap picture(const QString& name);

} // namespace zemlo::app
