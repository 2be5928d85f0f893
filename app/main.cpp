#include "app/entry.h"

// The command line is not looked at.
int main() { return halvic::app::runProgram(halvic::app::kShutdownWaitMs); }
