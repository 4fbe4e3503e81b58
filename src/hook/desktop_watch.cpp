#include "desktop_watch.h"
void WatchDesktop() {}
void StartAfresh() {}
void ResetDesktopWatch() {}
