#include "platform/read_failures.h"

namespace {
thread_local uint32_t t_readFailures = 0;
} // namespace

uint32_t ReadFailuresOfThisThread()
{
    return t_readFailures;
}

void CountReadFailure()
{
    ++t_readFailures;
}
