// qspace's whole run from a fuzzed command tail, on the target's drive.
#include "tool_run.h"

int qspace_main(int argc, char **argv);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_run::run(qspace_main, data, size);
}
