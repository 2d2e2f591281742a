// The door's entry point.
#include "main.h"
#include "proc.h"

int main(int argc, char** argv) { return vantrel::doorMain(vantrel::programArgs(argc, argv)); }
