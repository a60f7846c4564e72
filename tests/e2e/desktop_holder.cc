// Holds the desktop of the tests' Wine session; wine_session.sh starts it.
// Wine's explorer serves the desktop while a program holds it and quits a
// second after the last one has gone. The next program that needs it (the
// installers, and the test program that links msi.dll) would start it anew,
// wait for it, and hand it that test's output, which CTest then waits on
// until explorer quits. Held from the start, the explorer that the session
// started on /dev/null stays up for the whole run.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

int main() {
  GetDesktopWindow();
  // Ends by itself, should the session's stop never come.
  constexpr DWORD kHour = 60 * 60 * 1000;
  Sleep(kHour);
}
