/* A VST3 bundle whose factory crashes the process that asks for it. */
#include <stdlib.h>

__attribute__ ((visibility ("default"))) void* GetPluginFactory (void)
{
    abort();
}
