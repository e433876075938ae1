/* A VST3 bundle that writes a megabyte to stderr when asked for its factory and then works: it
   forwards to the test instrument kept at Contents/Resources/<same name>.so in its bundle. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdbool.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* Keeps the symbol in the dynamic table even when the build hides symbols by default, so a host's
   dlsym can find it. */
#define EXPORTED __attribute__ ((visibility ("default")))

/* Shared by all three exports and kept open once loaded. It stays NULL after a failed load, so the
   next openInstrument call tries again. */
static void* instrument = NULL;

static void* openInstrument (void)
{
    Dl_info own;
    char path[PATH_MAX];
    const char* name;
    char* slash;

    if (instrument != NULL)
        return instrument;

    /* Any address inside this object names its file; ISO C has no cast from a function's. */
    if (dladdr (&instrument, &own) == 0 || own.dli_fname == NULL)
        return NULL;

    /* <bundle>/Contents/<arch>-linux/<name>.so -> <bundle>/Contents/Resources/<name>.so */
    name = strrchr (own.dli_fname, '/');

    /* snprintf returns the length it wanted to write, so a result of sizeof (path) or more means
       the copy was cut short. */
    if (name == NULL || snprintf (path, sizeof (path), "%s", own.dli_fname) >= (int) sizeof (path))
        return NULL;

    /* name points into own.dli_fname, not into path, so cutting path here leaves the "/<name>.so"
       that is appended below intact. */
    path[name - own.dli_fname] = '\0';
    slash = strrchr (path, '/');

    if (slash == NULL)
        return NULL;

    *slash = '\0';

    if (strlen (path) + strlen ("/Resources") + strlen (name) + 1 > sizeof (path))
        return NULL;

    strcat (path, "/Resources");
    strcat (path, name);
    instrument = dlopen (path, RTLD_NOW | RTLD_LOCAL);
    return instrument;
}

static void writeMegabyteToStderr (void)
{
    static char line[64];
    size_t written = 0;
    const size_t total = 1024 * 1024;

    memset (line, 'x', sizeof (line) - 1);
    line[sizeof (line) - 1] = '\n';

    while (written < total)
    {
        /* A megabyte is exactly 16384 lines of 64 bytes, so a shorter last chunk arises only after
           a partial write. */
        size_t chunk = total - written < sizeof (line) ? total - written : sizeof (line);
        ssize_t n = write (STDERR_FILENO, line, chunk);

        if (n < 0 && errno == EINTR)
            continue;

        /* Any other error ends the output quietly, and GetPluginFactory still goes on to forward. */
        if (n <= 0)
            return;

        written += (size_t) n;
    }
}

EXPORTED bool ModuleEntry (void* handle)
{
    void* target = openInstrument();
    bool (*entry) (void*);

    (void) handle;

    if (target == NULL)
        return false;

    *(void**) (&entry) = dlsym (target, "ModuleEntry");
    /* The instrument gets its own library handle, not the forwarder's. A missing ModuleEntry
       counts as success. */
    return entry == NULL || entry (target);
}

EXPORTED bool ModuleExit (void)
{
    bool (*leave) (void);

    /* Reads the cached handle instead of calling openInstrument, so leaving does not load an
       instrument that was not in use. */
    if (instrument == NULL)
        return true;

    *(void**) (&leave) = dlsym (instrument, "ModuleExit");
    return leave == NULL || leave();
}

EXPORTED void* GetPluginFactory (void)
{
    void* target;
    void* (*factory) (void);

    writeMegabyteToStderr();
    target = openInstrument();

    if (target == NULL)
        return NULL;

    *(void**) (&factory) = dlsym (target, "GetPluginFactory");
    return factory != NULL ? factory() : NULL;
}
