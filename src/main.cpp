/*
 * Program entry; run never returns and ends the process itself.
 */
#include "lib/run.h"

int main() { sorelvian::run(); }
