/* A VST3 bundle whose factory never returns. */
#include <unistd.h>

__attribute__ ((visibility ("default"))) void* GetPluginFactory (void)
{
    for (;;)
        pause();
}
