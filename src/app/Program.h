#pragma once

namespace app {

// What the program sets on its application object before its first window:
// the name, and the icon that every window and box carries (main() adds the
// menu entry's name, which the build gives it).
// Only closing the main window (or a request to end from the system) ends
// the program: not the last box closed while the main window hides behind
// the delay dialog. Window titles are exactly the captions, with nothing
// added to them.
void setUpApplication();

} // namespace app
