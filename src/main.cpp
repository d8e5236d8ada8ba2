/*
 * Hands the process's arguments to tevra::cmd::Execute and returns its exit status.
 */
#include "cmd/commands.h"

int main(int argc, char** argv) { return tevra::cmd::Execute(argc, argv); }
