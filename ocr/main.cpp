/*
 * Hands the command line to morvane::run and returns its result as the exit status.
 */
#include "ocr/run.h"

int main(int argc, char** argv) { return morvane::run(argc, argv); }
