#include "elevation.h"
void ReadOwnIntegrity() {}
bool ForegroundOutOfReach() { return false; }
bool OutOfReachInFront() { return false; }
void ResetElevation() {}
